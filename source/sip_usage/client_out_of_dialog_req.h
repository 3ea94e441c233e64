// A request of ours outside any dialog (OPTIONS, a NOTIFY of our own, ...)
// and its final answer.
#pragma once

#include <memory>

#include "sip_usage/base_usage.h"
#include "sip_usage/sip_message.h"

namespace sipusage {

class ClientTransaction;
class DigestAuth;

// See BaseUsage for threads. The usage ends with the final response.
class ClientOutOfDialogReq : public BaseUsage {
public:
    static std::shared_ptr<ClientOutOfDialogReq> Create(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                                        std::shared_ptr<AppDialogSet> dialogSet);
    ~ClientOutOfDialogReq() override;

    // Any thread: abandons the request.
    void end();

private:
    ClientOutOfDialogReq(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                         std::shared_ptr<AppDialogSet> dialogSet);
    void sendInitialRequest(const SipMessage& request) override;
    void onResponse(const SipMessage& response);
    void releaseResources() override;

    std::unique_ptr<DigestAuth> m_auth;
    std::unique_ptr<ClientTransaction> m_transaction;
    std::string m_method;
};

}  // namespace sipusage
