// A registration of one address of record: REGISTER, refresh before expiry,
// removal of our bindings, and the retry delays the handler chooses.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sip_usage/base_usage.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_timer.h"
#include "sip_usage/transport_tuple.h"

struct sip_keepalive;

namespace sipusage {

class ClientTransaction;
class DigestAuth;

// See BaseUsage for threads. m_snapshotMutex guards the snapshot fields that
// the getters read on other threads.
class ClientRegistration : public BaseUsage {
public:
    static std::shared_ptr<ClientRegistration> Create(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                                      std::shared_ptr<AppDialogSet> dialogSet);
    ~ClientRegistration() override;

    // Any thread. Sends a REGISTER now; `expires` -1 keeps the current expiry.
    // Ignored while a REGISTER is outstanding.
    void requestRefresh(int expires = -1);
    // Removes our Contact (expires 0); onRemoved reports the answer. With
    // `stopRegisteringWhenDone` the registration ends then, otherwise it stays
    // without bindings until requestRefresh. Asked while a REGISTER is
    // outstanding, the removal follows its answer.
    void removeMyBindings(bool stopRegisteringWhenDone = false);
    // Removes every binding of the address of record (Contact: *).
    void removeAll(bool stopRegisteringWhenDone = false);
    // Ends the registration without sending anything; the bindings expire.
    void stopRegistering();
    // removeMyBindings(true).
    void end();

    // Any thread: what the last 2xx said.
    std::vector<NameAddr> myContacts() const;   // our bindings the registrar listed
    std::vector<NameAddr> allContacts() const;  // every binding it listed
    uint32_t getExpires() const;                // seconds granted to our binding
    std::string getCallId() const;
    TransportTuple getFlow() const;  // where the last 2xx came from

private:
    enum class State { Idle, Adding, Registered, Refreshing, Removing, RetryWait, Unbound };

    ClientRegistration(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                       std::shared_ptr<AppDialogSet> dialogSet);
    void sendInitialRequest(const SipMessage& request) override;
    void dialogSetEnded() override;
    void shutdownUsage() override;
    void releaseResources() override;

    void SendRegister(uint32_t expires, bool removeMine, bool removeAll);
    void OnResponse(const SipMessage& response);
    void OnSuccess(const SipMessage& response);
    void OnRemovalAnswered(const SipMessage& response);
    void OnFailure(const SipMessage& response);
    void ScheduleRefresh(uint32_t granted);
    void StartKeepAlive(const SipMessage& response);
    void StopKeepAlive();
    void ScheduleDatagramKeepAlive(int seconds);
    void SendDatagramKeepAlive();
    void DoRemove(bool all, bool stop);
    static void OnKeepAliveError(int err, void* arg);

    std::unique_ptr<DigestAuth> m_auth;
    std::unique_ptr<ClientTransaction> m_transaction;
    SipMessage m_template;  // the REGISTER as the application made it
    NameAddr m_contact;     // our Contact as last sent
    uint32_t m_cseq = 0;
    uint32_t m_requestedExpires = 0;
    State m_state = State::Idle;
    bool m_removalQueued = false;
    bool m_removalAll = false;
    bool m_stopWhenRemoved = false;
    bool m_abandoned = false;
    bool m_intervalRaised = false;
    SipTimer m_refreshTimer;
    SipTimer m_retryTimer;
    struct sip_keepalive* m_keepAlive = nullptr;
    TransportTuple m_keepAliveFlow;
    SipTimer m_datagramKeepAliveTimer;  // CRLF pings to the registrar of a UDP flow

    mutable std::mutex m_snapshotMutex;
    std::vector<NameAddr> m_myContacts;
    std::vector<NameAddr> m_allContacts;
    uint32_t m_grantedExpires = 0;
    std::string m_callId;
    TransportTuple m_flow;
};

}  // namespace sipusage
