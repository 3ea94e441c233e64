// A pager-mode MESSAGE that arrived, until it is answered.
#pragma once

#include <memory>

#include "sip_usage/base_usage.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_timer.h"

namespace sipusage {

class ServerPagerMessageHandler;
class ServerTransaction;

// See BaseUsage for threads. The usage ends with its response.
class ServerPagerMessage : public BaseUsage {
public:
    static std::shared_ptr<ServerPagerMessage> Create(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                                      std::shared_ptr<AppDialogSet> dialogSet,
                                                      std::unique_ptr<ServerTransaction> transaction);
    ~ServerPagerMessage() override;

    // Any thread.
    void accept(int statusCode = 200);
    void reject(int statusCode);
    void send(const SipMessage& response);
    const SipMessage& getRequest() const { return *m_request; }

    // SIP thread: hands the MESSAGE to `handler` and waits at most 30 s for an answer.
    void dispatch(ServerPagerMessageHandler* handler);

private:
    ServerPagerMessage(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                       std::shared_ptr<AppDialogSet> dialogSet, std::unique_ptr<ServerTransaction> transaction);
    void respond(const SipMessage& response);
    void releaseResources() override;

    std::unique_ptr<ServerTransaction> m_transaction;
    std::shared_ptr<const SipMessage> m_request;
    SipTimer m_answerTimer;
};

}  // namespace sipusage
