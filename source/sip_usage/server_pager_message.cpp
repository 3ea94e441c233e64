// A pager-mode MESSAGE that arrived.
#include "sip_usage/server_pager_message.h"

#include "core/log.h"
#include "sip_usage/server_pager_message_handler.h"
#include "sip_usage/server_transaction.h"
#include "sip_usage/usage_manager.h"

namespace sipusage {

// Carries one incoming MESSAGE from its transaction to a handler and back to a single answer.
// dispatch starts the answer timer and then gives the handler a handle and the request; reject,
// like the inherited accept and send, ends in respond, which answers and terminates the usage.
// Create puts the object in a shared_ptr before dispatch can run, because both the timer and the
// handle are built from shared_from_this.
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
    : ServerRequestUsage(manager, std::move(profile), std::move(dialogSet), std::move(transaction))
{
}

ServerPagerMessage::~ServerPagerMessage() = default;

void ServerPagerMessage::dispatch(ServerPagerMessageHandler* handler)
{
    // Started before the handler is called, so that an answer given from within the callback
    // already has a timer for releaseResources to cancel.
    StartAnswerTimer([](const SipMessage&) { KQ_WARNING("ServerPagerMessage: MESSAGE not answered; 500 sent"); });
    handler->onMessageArrived(
        ServerPagerMessageHandle(std::static_pointer_cast<ServerPagerMessage>(shared_from_this())), getRequest());
}

void ServerPagerMessage::reject(int statusCode)
{
    runOnSipThread<ServerPagerMessage>(
        [statusCode](ServerPagerMessage& self) { self.respond(SipMessage::MakeResponse(statusCode, "")); });
}

}  // namespace sipusage
