// A request outside any dialog that a handler answers.
#include "sip_usage/server_out_of_dialog_req.h"

#include "core/log.h"
#include "sip_usage/out_of_dialog_handler.h"
#include "sip_usage/server_transaction.h"
#include "sip_usage/usage_manager.h"

namespace sipusage {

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
    : ServerRequestUsage(manager, std::move(profile), std::move(dialogSet), std::move(transaction))
{
}

ServerOutOfDialogReq::~ServerOutOfDialogReq() = default;

void ServerOutOfDialogReq::dispatch(OutOfDialogHandler* handler)
{
    StartAnswerTimer([](const SipMessage& request) {
        KQ_WARNING("ServerOutOfDialogReq: no answer to " << request.Brief() << "; 500 sent");
    });
    handler->onReceivedRequest(ServerOutOfDialogReqHandle(std::static_pointer_cast<ServerOutOfDialogReq>(
                                   shared_from_this())),
                               getRequest());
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

}  // namespace sipusage
