// A request from outside a dialog that the application answers once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sip_usage/base_usage.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_timer.h"

namespace sipusage {

class ServerTransaction;

// See BaseUsage for threads. The usage ends with its response.
class ServerRequestUsage : public BaseUsage {
public:
    // A request the handler has not answered by then gets 500, so the peer's
    // transaction does not run into its own timeout.
    static constexpr uint64_t kAnswerTimeoutMs = 30000;

    ~ServerRequestUsage() override;

    // Any thread.
    void accept(int statusCode = 200);
    // A response with the status, headers and body of `response`.
    void send(const SipMessage& response);

    // The request (a copy that stays valid on any thread).
    const SipMessage& getRequest() const { return *m_request; }

protected:
    ServerRequestUsage(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                       std::shared_ptr<AppDialogSet> dialogSet, std::unique_ptr<ServerTransaction> transaction);

    // SIP thread: when the request is still unanswered after
    // kAnswerTimeoutMs, `warn` is told of it and 500 goes out.
    void StartAnswerTimer(std::function<void(const SipMessage& request)> warn);
    // SIP thread: the one answer; the usage ends with it.
    void respond(const SipMessage& response);
    void releaseResources() override;

private:
    std::unique_ptr<ServerTransaction> m_transaction;
    std::shared_ptr<const SipMessage> m_request;
    SipTimer m_answerTimer;
};

}  // namespace sipusage
