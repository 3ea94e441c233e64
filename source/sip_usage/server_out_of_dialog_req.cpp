// A request outside any dialog that a handler answers.
#include "sip_usage/server_out_of_dialog_req.h"

#include "core/log.h"
#include "sip_usage/out_of_dialog_handler.h"
#include "sip_usage/server_transaction.h"
#include "sip_usage/usage_manager.h"

namespace sipusage {

namespace {

// A handler that has not answered by then gets its request answered 500, so
// the peer's transaction does not run into its own timeout.
constexpr uint64_t kAnswerTimeoutMs = 30000;

}  // namespace

void OutOfDialogHandler::onReceivedRequest(ServerOutOfDialogReqHandle handle, const SipMessage& request)
{
    if (request.Method() == "OPTIONS")
        handle->answerOptions();
    else
        handle->reject(405);
}

std::shared_ptr<ServerOutOfDialogReq> ServerOutOfDialogReq::Create(UsageManager& manager,
                                                                   std::shared_ptr<UserProfile> profile,
                                                                   std::shared_ptr<AppDialogSet> dialogSet,
                                                                   std::unique_ptr<ServerTransaction> transaction)
{
    return std::shared_ptr<ServerOutOfDialogReq>(
        new ServerOutOfDialogReq(manager, std::move(profile), std::move(dialogSet), std::move(transaction)));
}

ServerOutOfDialogReq::ServerOutOfDialogReq(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                           std::shared_ptr<AppDialogSet> dialogSet,
                                           std::unique_ptr<ServerTransaction> transaction)
    : BaseUsage(manager, std::move(profile), std::move(dialogSet)), m_transaction(std::move(transaction)),
      m_request(m_transaction->RequestPtr())
{
}

ServerOutOfDialogReq::~ServerOutOfDialogReq() = default;

void ServerOutOfDialogReq::dispatch(OutOfDialogHandler* handler)
{
    std::weak_ptr<ServerOutOfDialogReq> weak = std::static_pointer_cast<ServerOutOfDialogReq>(shared_from_this());
    m_answerTimer.Start(kAnswerTimeoutMs, [weak] {
        if (auto self = weak.lock()) {
            KQ_WARNING("ServerOutOfDialogReq: no answer to " << self->m_request->Brief() << "; 500 sent");
            self->respond(SipMessage::MakeResponse(500, "Server Internal Error"));
        }
    });
    handler->onReceivedRequest(ServerOutOfDialogReqHandle(std::static_pointer_cast<ServerOutOfDialogReq>(
                                   shared_from_this())),
                               *m_request);
}

void ServerOutOfDialogReq::accept(int statusCode)
{
    runOnSipThread<ServerOutOfDialogReq>(
        [statusCode](ServerOutOfDialogReq& self) { self.respond(SipMessage::MakeResponse(statusCode, "")); });
}

void ServerOutOfDialogReq::reject(int statusCode)
{
    runOnSipThread<ServerOutOfDialogReq>([statusCode](ServerOutOfDialogReq& self) {
        SipMessage response = SipMessage::MakeResponse(statusCode, "");
        if (statusCode == 405)
            response.AddHeader("Allow", *self.getManager().MakeOptionsAnswer().Header("Allow"));
        self.respond(response);
    });
}

void ServerOutOfDialogReq::answerOptions()
{
    runOnSipThread<ServerOutOfDialogReq>(
        [](ServerOutOfDialogReq& self) { self.respond(self.getManager().MakeOptionsAnswer()); });
}

void ServerOutOfDialogReq::send(const SipMessage& response)
{
    runOnSipThread<ServerOutOfDialogReq>([response](ServerOutOfDialogReq& self) { self.respond(response); });
}

void ServerOutOfDialogReq::respond(const SipMessage& response)
{
    if (!m_transaction)
        return;
    m_transaction->Respond(response);
    terminate();
}

void ServerOutOfDialogReq::releaseResources()
{
    m_answerTimer.Cancel();
    // A request still unanswered gets 500 from the transaction.
    m_transaction.reset();
}

}  // namespace sipusage
