// Pager-mode MESSAGEs (RFC 3428) to one target: pages queue and go out one
// at a time, so their results come back in order.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "sip_usage/base_usage.h"
#include "sip_usage/message_body.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/sip_message.h"

namespace sipusage {

class ClientTransaction;
class DigestAuth;

// See BaseUsage for threads. m_mutex guards m_queuedCount for the getter.
class ClientPagerMessage : public BaseUsage {
public:
    static std::shared_ptr<ClientPagerMessage> Create(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                                      std::shared_ptr<AppDialogSet> dialogSet, const NameAddr& target);
    ~ClientPagerMessage() override;

    // Any thread. Queues one page; it goes when the pages before it are answered.
    void page(const MessageBody& body);
    // Drops the pages not yet answered (no results for them) and ends the usage.
    void end();
    // Pages given and not yet answered.
    size_t msgQueued() const;

    // SIP thread: the manager made the usage.
    void start(const SipMessage& request);

private:
    ClientPagerMessage(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                       std::shared_ptr<AppDialogSet> dialogSet, const NameAddr& target);
    void releaseResources() override;
    void SendNext();
    void OnResponse(const SipMessage& response);

    NameAddr m_target;
    SipMessage m_template;
    std::deque<MessageBody> m_pages;
    bool m_sending = false;
    uint32_t m_cseq = 0;
    std::unique_ptr<DigestAuth> m_auth;
    std::unique_ptr<ClientTransaction> m_transaction;
    mutable std::mutex m_mutex;
    size_t m_queuedCount = 0;
};

}  // namespace sipusage
