// A publication of ours: PUBLISH with a body, refreshes with SIP-If-Match
// before expiry, updates, a fresh PUBLISH after 412, a longer expiry after
// 423, and removal with Expires 0.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sip_usage/base_usage.h"
#include "sip_usage/handles.h"
#include "sip_usage/message_body.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_timer.h"

namespace sipusage {

class ClientPublicationHandler;
class ClientTransaction;
class DigestAuth;

// See BaseUsage for threads. m_snapshotMutex guards the snapshot fields.
class ClientPublication : public BaseUsage {
public:
    static std::shared_ptr<ClientPublication> Create(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                                     std::shared_ptr<AppDialogSet> dialogSet,
                                                     const std::string& event);
    ~ClientPublication() override;

    // Any thread. Publishes a new body (after the PUBLISH that is out, when one is).
    void update(const MessageBody& body);
    // Refreshes now; `expires` -1 keeps the current expiry.
    void refresh(int expires = -1);
    // Removes the publication (Expires 0); onRemove follows.
    void end();

    // Any thread.
    const std::string& getEventType() const { return m_event; }
    std::string getEtag() const;
    uint32_t getExpires() const;

private:
    enum class State { Idle, Publishing, Published, RetryWait, Removing };

    ClientPublication(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                      std::shared_ptr<AppDialogSet> dialogSet, const std::string& event);
    void sendInitialRequest(const SipMessage& request) override;
    void dialogSetEnded() override { DoEnd(); }
    void shutdownUsage() override { terminate(); }
    void releaseResources() override;

    ClientPublicationHandler* Handler() const;
    ClientPublicationHandle Self();
    void Send(bool withBody, bool conditional, uint32_t expires);
    void OnResponse(const SipMessage& response);
    void ScheduleRefresh(uint32_t granted);
    void DoEnd();
    void Finish(bool removed, const SipMessage& response);

    const std::string m_event;
    State m_state = State::Idle;
    SipMessage m_template;
    MessageBody m_body;
    MessageBody m_pendingBody;
    bool m_havePendingBody = false;
    bool m_endRequested = false;
    bool m_lastHadBody = true;
    bool m_freshTried = false;
    bool m_intervalRaised = false;
    uint32_t m_cseq = 0;
    uint32_t m_requestedExpires = 0;
    std::string m_etag;
    std::unique_ptr<DigestAuth> m_auth;
    std::unique_ptr<ClientTransaction> m_transaction;
    SipTimer m_refreshTimer;
    SipTimer m_retryTimer;

    mutable std::mutex m_snapshotMutex;
    std::string m_snapshotEtag;
    uint32_t m_grantedExpires = 0;
};

}  // namespace sipusage
