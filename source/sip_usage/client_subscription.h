// A subscription of ours to an event package: SUBSCRIBE, the NOTIFYs that
// carry its state, refresh before expiry, retries the handler times, and
// unsubscribing; also the subscription a REFER of ours implies.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sip_usage/base_usage.h"
#include "sip_usage/dialog_id.h"
#include "sip_usage/handles.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_timer.h"

namespace sipusage {

class ClientSubscriptionHandler;
class ClientTransaction;
class DigestAuth;
class Dialog;
class ServerTransaction;

// See BaseUsage for threads. m_snapshotMutex guards the snapshot fields.
class ClientSubscription : public BaseUsage {
public:
    static std::shared_ptr<ClientSubscription> Create(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                                      std::shared_ptr<AppDialogSet> dialogSet,
                                                      const std::string& event);
    // The subscription a REFER we sent in `dialog` implies (event "refer",
    // id = the REFER's CSeq); no SUBSCRIBE goes out for it.
    static std::shared_ptr<ClientSubscription> CreateImplied(UsageManager& manager,
                                                             std::shared_ptr<UserProfile> profile,
                                                             std::shared_ptr<AppDialogSet> dialogSet,
                                                             std::shared_ptr<Dialog> dialog, const std::string& id);
    ~ClientSubscription() override;

    // Any thread. Answers the NOTIFY of the last update.
    void acceptUpdate(int statusCode = 200, const std::string& reason = std::string());
    void rejectUpdate(int statusCode = 400, const std::string& reason = std::string());
    // Sends a refreshing SUBSCRIBE now; `expires` -1 keeps the current expiry.
    void requestRefresh(int expires = -1);
    // Unsubscribes (Expires 0); onTerminated follows with the last NOTIFY.
    void end();

    // Any thread.
    const std::string& getEventType() const { return m_event; }
    std::string getCallId() const;
    DialogId getDialogId() const;

private:
    friend class InviteSession;
    enum class State { Idle, Subscribing, Established, RetryWait, Unsubscribing };

    ClientSubscription(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                       std::shared_ptr<AppDialogSet> dialogSet, const std::string& event);
    void sendInitialRequest(const SipMessage& request) override;
    void dispatchInDialog(std::unique_ptr<ServerTransaction> transaction) override;
    bool takesRequest(const SipMessage& request) const override;
    void dialogSetEnded() override { DoEnd(); }
    void shutdownUsage() override { DoEnd(); }
    void releaseResources() override;

    ClientSubscriptionHandler* Handler() const;
    ClientSubscriptionHandle Self();
    std::unique_ptr<ClientTransaction> MakeTransaction();
    void SendSubscribe(uint32_t expires);
    void OnResponse(const SipMessage& response);
    void OnNotify(std::unique_ptr<ServerTransaction> transaction);
    void Answer(int statusCode, const std::string& reason);
    void ScheduleRefresh(uint32_t expires);
    void Ended(const SipMessage* message);
    void DoEnd();
    void SetDialog(std::shared_ptr<Dialog> dialog);

    const std::string m_event;
    std::string m_id;  // the Event "id" parameter, empty when none
    bool m_implied = false;
    State m_state = State::Idle;
    SipMessage m_template;  // the SUBSCRIBE as made
    uint32_t m_cseq = 0;
    uint32_t m_requestedExpires = 0;
    bool m_endRequested = false;
    bool m_sawNotify = false;
    bool m_got2xx = false;
    bool m_intervalRaised = false;
    std::shared_ptr<Dialog> m_dialog;
    std::unique_ptr<DigestAuth> m_auth;
    std::unique_ptr<ClientTransaction> m_transaction;
    std::unique_ptr<ServerTransaction> m_pendingNotify;
    SipTimer m_refreshTimer;
    SipTimer m_retryTimer;
    SipTimer m_notifyTimer;
    SipTimer m_answerTimer;

    mutable std::mutex m_snapshotMutex;
    std::string m_callId;
    DialogId m_dialogId;
};

}  // namespace sipusage
