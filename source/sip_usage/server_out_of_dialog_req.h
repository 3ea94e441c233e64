// A request outside any dialog that a handler answers (OPTIONS, an
// unsolicited NOTIFY, MESSAGE without a pager handler, ...).
#pragma once

#include <memory>

#include "sip_usage/base_usage.h"
#include "sip_usage/handles.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_timer.h"

namespace sipusage {

class OutOfDialogHandler;
class ServerTransaction;

// See BaseUsage for threads. The usage ends with its response.
class ServerOutOfDialogReq : public BaseUsage {
public:
    static std::shared_ptr<ServerOutOfDialogReq> Create(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                                        std::shared_ptr<AppDialogSet> dialogSet,
                                                        std::unique_ptr<ServerTransaction> transaction);
    ~ServerOutOfDialogReq() override;

    // Any thread.
    void accept(int statusCode = 200);
    void reject(int statusCode);
    // The standard answer to OPTIONS: 200 with Allow, Accept, Allow-Events, Supported.
    void answerOptions();
    // A response with the status, headers and body of `response`.
    void send(const SipMessage& response);

    // The request (a copy that stays valid on any thread).
    const SipMessage& getRequest() const { return *m_request; }

    // SIP thread: hands the request to `handler` and waits at most 30 s for an answer.
    void dispatch(OutOfDialogHandler* handler);

private:
    ServerOutOfDialogReq(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                         std::shared_ptr<AppDialogSet> dialogSet, std::unique_ptr<ServerTransaction> transaction);
    void respond(const SipMessage& response);
    void releaseResources() override;

    std::unique_ptr<ServerTransaction> m_transaction;
    std::shared_ptr<const SipMessage> m_request;
    SipTimer m_answerTimer;
};

}  // namespace sipusage
