// A pager-mode MESSAGE that arrived.
#include "sip_usage/server_pager_message.h"

#include "core/log.h"
#include "sip_usage/server_pager_message_handler.h"
#include "sip_usage/server_transaction.h"
#include "sip_usage/usage_manager.h"

namespace sipusage {

namespace {

// A MESSAGE the handler has not answered by then gets 500.
constexpr uint64_t kAnswerTimeoutMs = 30000;

}  // namespace

std::shared_ptr<ServerPagerMessage> ServerPagerMessage::Create(UsageManager& manager,
                                                               std::shared_ptr<UserProfile> profile,
                                                               std::shared_ptr<AppDialogSet> dialogSet,
                                                               std::unique_ptr<ServerTransaction> transaction)
{
    return std::shared_ptr<ServerPagerMessage>(
        new ServerPagerMessage(manager, std::move(profile), std::move(dialogSet), std::move(transaction)));
}

ServerPagerMessage::ServerPagerMessage(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                       std::shared_ptr<AppDialogSet> dialogSet,
                                       std::unique_ptr<ServerTransaction> transaction)
    : BaseUsage(manager, std::move(profile), std::move(dialogSet)), m_transaction(std::move(transaction)),
      m_request(m_transaction->RequestPtr())
{
}

ServerPagerMessage::~ServerPagerMessage() = default;

void ServerPagerMessage::dispatch(ServerPagerMessageHandler* handler)
{
    std::weak_ptr<ServerPagerMessage> weak = std::static_pointer_cast<ServerPagerMessage>(shared_from_this());
    m_answerTimer.Start(kAnswerTimeoutMs, [weak] {
        if (auto self = weak.lock()) {
            KQ_WARNING("ServerPagerMessage: MESSAGE not answered; 500 sent");
            self->respond(SipMessage::MakeResponse(500, "Server Internal Error"));
        }
    });
    handler->onMessageArrived(
        ServerPagerMessageHandle(std::static_pointer_cast<ServerPagerMessage>(shared_from_this())), *m_request);
}

void ServerPagerMessage::accept(int statusCode)
{
    runOnSipThread<ServerPagerMessage>(
        [statusCode](ServerPagerMessage& self) { self.respond(SipMessage::MakeResponse(statusCode, "")); });
}

void ServerPagerMessage::reject(int statusCode)
{
    runOnSipThread<ServerPagerMessage>(
        [statusCode](ServerPagerMessage& self) { self.respond(SipMessage::MakeResponse(statusCode, "")); });
}

void ServerPagerMessage::send(const SipMessage& response)
{
    runOnSipThread<ServerPagerMessage>([response](ServerPagerMessage& self) { self.respond(response); });
}

void ServerPagerMessage::respond(const SipMessage& response)
{
    if (!m_transaction)
        return;
    m_transaction->Respond(response);
    terminate();
}

void ServerPagerMessage::releaseResources()
{
    m_answerTimer.Cancel();
    m_transaction.reset();
}

}  // namespace sipusage
