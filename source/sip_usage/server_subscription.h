// A subscription others hold on us: the answer to their SUBSCRIBE (or
// REFER), the NOTIFYs we send with the state and documents, refreshes,
// expiry, and the final NOTIFY with its reason.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "sip_usage/base_usage.h"
#include "sip_usage/dialog_id.h"
#include "sip_usage/handles.h"
#include "sip_usage/message_body.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/sip_timer.h"

namespace sipusage {

class ClientTransaction;
class DigestAuth;
class Dialog;
class ServerSubscriptionHandler;
class ServerTransaction;

// See BaseUsage for threads. m_snapshotMutex guards the snapshot fields.
class ServerSubscription : public BaseUsage {
public:
    // Why a subscription ends, as written in Subscription-State (RFC 6665);
    // the numbers are fixed.
    enum TerminateReason { Deactivated = 0, Probation = 1, Rejected = 2, Timeout = 3, Giveup = 4,
                           NoResource = 5, Unknown = 6 };

    static std::shared_ptr<ServerSubscription> Create(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                                      std::shared_ptr<AppDialogSet> dialogSet,
                                                      std::unique_ptr<ServerTransaction> subscribe);
    // A new SUBSCRIBE received inside `dialog` (an INVITE dialog): its subscription shares that dialog.
    static std::shared_ptr<ServerSubscription> CreateInDialog(UsageManager& manager,
                                                              std::shared_ptr<UserProfile> profile,
                                                              std::shared_ptr<AppDialogSet> dialogSet,
                                                              std::shared_ptr<Dialog> dialog,
                                                              std::unique_ptr<ServerTransaction> subscribe);
    // The subscription a REFER received in `dialog` implies; `refer` is the
    // REFER's transaction, answered by accept or reject.
    static std::shared_ptr<ServerSubscription> CreateImplied(UsageManager& manager,
                                                             std::shared_ptr<UserProfile> profile,
                                                             std::shared_ptr<AppDialogSet> dialogSet,
                                                             std::shared_ptr<Dialog> dialog,
                                                             std::unique_ptr<ServerTransaction> refer);
    ~ServerSubscription() override;

    // Any thread. Answers the SUBSCRIBE (or REFER) with a 2xx; the state is
    // active from then on. For a REFER a first NOTIFY "100 Trying" follows.
    void accept(int statusCode = 200);
    // Refuses it; the subscription ends (without onTerminated).
    void reject(int statusCode);
    // A NOTIFY with the current state and no body.
    void neutralNotify();
    // A NOTIFY with the current state and `body`.
    void update(const MessageBody& body);
    // The final NOTIFY (terminated, with `reason` and optionally `body`);
    // onTerminated follows when it is answered.
    void end(TerminateReason reason = Deactivated, const MessageBody& body = MessageBody());

    // Any thread.
    const std::string& getEventType() const { return m_event; }
    NameAddr getSubscriber() const;  // From of the SUBSCRIBE or REFER
    DialogId getDialogId() const;

    // SIP thread: tells the handler of a new SUBSCRIBE.
    void start();

    static const char* ReasonName(TerminateReason reason);

private:
    enum class State { Offered, Pending, Active, Ending };
    struct Notify {
        MessageBody body;
        bool terminal = false;
        TerminateReason reason = Deactivated;
    };

    ServerSubscription(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                       std::shared_ptr<AppDialogSet> dialogSet, const std::string& event);
    void dispatchInDialog(std::unique_ptr<ServerTransaction> transaction) override;
    bool takesRequest(const SipMessage& request) const override;
    void dialogSetEnded() override { DoEnd(Deactivated, MessageBody()); }
    void shutdownUsage() override { DoEnd(Deactivated, MessageBody()); }
    void releaseResources() override;

    ServerSubscriptionHandler* Handler() const;
    ServerSubscriptionHandle Self();
    // The subscription lives in `dialog` from now: our contact and the
    // subscriber come from it and from the request being answered.
    void AttachDialog(std::shared_ptr<Dialog> dialog);
    void DoAccept(int statusCode);
    void DoEnd(TerminateReason reason, const MessageBody& body);
    void QueueNotify(Notify notify);
    void SendNextNotify();
    void OnNotifyResponse(const SipMessage& response);
    void OnRefresh(std::unique_ptr<ServerTransaction> transaction);
    void StartExpiry(uint32_t seconds);
    void Ended(bool tell);
    std::string StateText(const Notify& notify) const;
    uint32_t Remaining() const;

    const std::string m_event;
    std::string m_id;
    bool m_refer = false;
    State m_state = State::Offered;
    std::shared_ptr<Dialog> m_dialog;
    std::unique_ptr<ServerTransaction> m_request;  // the SUBSCRIBE or REFER until answered
    std::unique_ptr<DigestAuth> m_auth;
    std::unique_ptr<ClientTransaction> m_notify;
    std::deque<Notify> m_notifies;
    uint32_t m_expires = 0;
    uint64_t m_expiresAt = 0;  // milliseconds on the steady clock
    SipTimer m_expiryTimer;
    SipTimer m_answerTimer;
    NameAddr m_localContact;

    mutable std::mutex m_snapshotMutex;
    NameAddr m_subscriber;
    DialogId m_dialogId;
};

}  // namespace sipusage
