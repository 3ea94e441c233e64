// A request from outside a dialog that the application answers once.
#include "sip_usage/server_request_usage.h"

#include <utility>

#include "sip_usage/server_transaction.h"

namespace sipusage {

// Holds a server transaction until one answer has gone out. accept, send and the answer timer meet
// in respond on the SIP thread; after releaseResources has dropped the transaction, a further
// answer does nothing. The constructor reads the request through m_transaction, not the moved-from
// parameter, which relies on m_transaction being declared before m_request.
ServerRequestUsage::ServerRequestUsage(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                       std::shared_ptr<AppDialogSet> dialogSet,
                                       std::unique_ptr<ServerTransaction> transaction)
    : BaseUsage(manager, std::move(profile), std::move(dialogSet)), m_transaction(std::move(transaction)),
      m_request(m_transaction->RequestPtr())
{
}

ServerRequestUsage::~ServerRequestUsage() = default;

void ServerRequestUsage::StartAnswerTimer(std::function<void(const SipMessage& request)> warn)
{
    // The timer is a member, so a shared_ptr in its callback would make the usage keep itself
    // alive until the timer fires.
    std::weak_ptr<ServerRequestUsage> weak = std::static_pointer_cast<ServerRequestUsage>(shared_from_this());
    m_answerTimer.Start(kAnswerTimeoutMs, [weak, warn = std::move(warn)] {
        if (auto self = weak.lock()) {
            warn(*self->m_request);
            self->respond(SipMessage::MakeResponse(500, "Server Internal Error"));
        }
    });
}

void ServerRequestUsage::accept(int statusCode)
{
    runOnSipThread<ServerRequestUsage>(
        [statusCode](ServerRequestUsage& self) { self.respond(SipMessage::MakeResponse(statusCode, "")); });
}

void ServerRequestUsage::send(const SipMessage& response)
{
    // The response is captured by value: the caller's reference may be gone when the SIP thread
    // runs this.
    runOnSipThread<ServerRequestUsage>([response](ServerRequestUsage& self) { self.respond(response); });
}

void ServerRequestUsage::respond(const SipMessage& response)
{
    if (!m_transaction)
        return;
    m_transaction->Respond(response);
    terminate();
}

void ServerRequestUsage::releaseResources()
{
    m_answerTimer.Cancel();
    // A request still unanswered gets 500 from the transaction.
    m_transaction.reset();
}

}  // namespace sipusage
