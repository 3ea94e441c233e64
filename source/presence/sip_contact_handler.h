// Presence subscriptions to contacts, the instant messages exchanged with
// them and the is-composing indications of both sides.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base_exception.h"
#include "core/timer.h"
#include "core/timer_queue.h"
#include "presence/stack_job_timers.h"
#include "presence/stack_jobs.h"
#include "presence/sip_contact.h"
#include "sip_usage/app_dialog_set.h"
#include "sip_usage/client_pager_message_handler.h"
#include "sip_usage/client_subscription_handler.h"
#include "sip_usage/message_body.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/server_pager_message_handler.h"

class ApplEventQueue;
namespace resip {
class IsComposingContents;
}
namespace sipusage {
class UsageManager;
class UserProfile;
}  // namespace sipusage

// Built and destroyed on the GUI thread. AddContact, RefreshContact,
// RemoveContact, SendMessage and SetMessageComposingState run on the GUI
// thread; the stack's callbacks, OnTimer and the timers on the SIP thread.
// Locks, in this order: m_timerMutex (the timer queue), m_mutex (the three
// maps and every record). Work for the stack is collected under the locks
// and handed to the SIP thread after they are released, so that no
// callback the stack makes meanwhile can meet a lock of ours.
class SipContactHandler : public sipusage::ClientSubscriptionHandler,
                          public sipusage::ServerPagerMessageHandler,
                          public sipusage::ClientPagerMessageHandler,
                          public StackJobTimers {
public:
    // How long a peer counts as typing after its "active" indication when
    // nothing else arrives (RFC 3994 section 3.1 suggests 120 s).
    static constexpr double kIdleTimeoutMs = 120000.0;
    // The refresh interval written into our own indications.
    static constexpr int kComposingRefreshSeconds = 120;
    // The event package of the subscriptions.
    static const std::string& GetEventType();

    // The dialog set of one SUBSCRIBE: the callbacks find their record
    // through it, and its requests take the account's profile (the one the
    // base dialog set is built with).
    class DialogSet : public sipusage::AppDialogSet {
    public:
        DialogSet(std::shared_ptr<sipusage::UserProfile> profile, uint64_t account, uint64_t contact);
        uint64_t GetAccount() const { return m_account; }
        uint64_t GetContact() const { return m_contact; }

    private:
        const uint64_t m_account;
        const uint64_t m_contact;
    };

    // Subscribes anew for its contact when it fires, unless the record left
    // its local retry meanwhile.
    class RetryTimer : public vlm::Timer {
    public:
        RetryTimer(double expiryMs, SipContactHandler& handler, uint64_t contact)
            : Timer(expiryMs), m_handler(handler), m_contact(contact)
        {
        }
        void Fire(double nowMs) override;

    private:
        SipContactHandler& m_handler;
        const uint64_t m_contact;
    };

    // Ends a peer's typing state when nothing followed its "active".
    class IsComposingRecvTimer : public vlm::Timer {
    public:
        IsComposingRecvTimer(double expiryMs, SipContactHandler& handler, uint64_t contact)
            : Timer(expiryMs), m_handler(handler), m_contact(contact)
        {
        }
        void Fire(double nowMs) override;

    private:
        SipContactHandler& m_handler;
        const uint64_t m_contact;
    };

    // A snapshot of a record, for tests and logs.
    struct ContactInfo {
        uint64_t account = 0;
        int subscriptionState = 0;
        int pagerState = 0;
        int retryDelay = 0;
        size_t pending = 0;
        std::string note;
        bool remoteComposing = false;
        bool localComposing = false;
    };

    explicit SipContactHandler(ApplEventQueue& queue);
    SipContactHandler(const SipContactHandler&) = delete;
    SipContactHandler& operator=(const SipContactHandler&) = delete;
    // Deletes the pending timers and the records without touching the stack.
    ~SipContactHandler() override;

    // Set once before the SIP thread drives the handler.
    void SetOwner(sipusage::UsageManager* owner) { m_dum = owner; }
    sipusage::UsageManager* GetOwner() const { return m_dum; }
    ApplEventQueue& EventQueue() const { return m_queue; }
    // The wall clock (milliseconds) timers are set by; it must be the clock
    // OnTimer is called with. Default: TimeUtils::CurrentTimeMs.
    void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }
    // The account a profile the stack chose for a request belongs to; -1
    // (all bits) for none. Default: none.
    void SetAccountOf(std::function<uint64_t(const sipusage::UserProfile*)> accountOf)
    {
        m_accountOf = std::move(accountOf);
    }
    // The telephony cause of a failed page's status code.
    void SetStatusToCause(std::function<int(int)> statusToCause) { m_statusToCause = std::move(statusToCause); }
    // Where engine errors of the SIP thread go (an is-composing body that
    // does not read). Default: the log only.
    void SetErrorSink(std::function<void(const BaseException&)> sink) { m_errorSink = std::move(sink); }

    // Starts watching `address` through the account; 0, with the new handle
    // in `contact`.
    int AddContact(uint64_t account, std::shared_ptr<sipusage::UserProfile> profile, const sipusage::NameAddr& address,
                   uint64_t& contact, int expiry);
    // 0 when the handle names a record, -2 when not.
    int RefreshContact(uint64_t contact);
    int RemoveContact(uint64_t contact);
    void RemoveAll();
    // Queues a text/plain message; 0 with its id in `message`, -2 when the
    // handle names no record or the contact's pager is closed.
    int SendMessage(uint64_t contact, int length, const char* text, uint64_t& message);
    // Queues an is-composing indication when the state changed; 0, else -2.
    int SetMessageComposingState(uint64_t contact, int state);

    // A copy of the record's fields; false when the handle names none.
    bool GetContactInfo(uint64_t contact, ContactInfo& info) const;
    size_t ContactCount() const;
    // The dialog set of the record's latest SUBSCRIBE (tests), or null.
    std::shared_ptr<DialogSet> GetDialogSet(uint64_t contact) const;

    // The stack's callbacks (SIP thread).
    void onUpdatePending(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage& notify,
                         bool outOfOrder) override;
    void onUpdateActive(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage& notify,
                        bool outOfOrder) override;
    void onUpdateExtension(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage& notify,
                           bool outOfOrder) override;
    int onRequestRetry(sipusage::ClientSubscriptionHandle handle, int retrySeconds,
                       const sipusage::SipMessage& response) override;
    void onTerminated(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage* message) override;
    void onNewSubscription(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage& notify) override;
    void onMessageArrived(sipusage::ServerPagerMessageHandle handle, const sipusage::SipMessage& message) override;
    void onSuccess(sipusage::ClientPagerMessageHandle handle, const sipusage::SipMessage& response) override;
    void onFailure(sipusage::ClientPagerMessageHandle handle, const sipusage::SipMessage& response,
                   const sipusage::MessageBody& body) override;

    // Timer firings (SIP thread, m_timerMutex held).
    void onLocalRetry(uint64_t contact);
    void onIsComposingRecvTimeout(uint64_t contact);

private:
    using Jobs = StackJobs;

    // All under m_mutex; stack work goes into `jobs`.
    void Subscribe(SipContact& record, Jobs& jobs);
    // True when the record was deleted (its maps' entries with it).
    bool RemoveContact(SipContact& record, Jobs& jobs);
    void ClosePager(SipContact& record, Jobs& jobs);
    int SendPage(SipContact& record, const sipusage::MessageBody& body, uint64_t messageId, Jobs& jobs);
    void DeleteRecord(uint64_t contact);
    void OnPagerResult(const sipusage::ClientPagerMessageHandle& handle, bool failed, int status);
    void OnPageLost(uint64_t contact, uint64_t messageId);
    SipContact* FindRecord(uint64_t contact) const;
    // The record of a subscription callback, after the log lines of `texts`; null when none.
    struct CallbackTexts {
        const char* name;
        const char* foreign;
        const char* stale;
    };
    SipContact* FindSubscriptionRecord(const sipusage::ClientSubscriptionHandle& handle, const CallbackTexts& texts,
                                       std::shared_ptr<DialogSet>& dialogSet);
    void EndSubscription(const sipusage::ClientSubscriptionHandle& handle, Jobs& jobs) const;
    void RunJobs(Jobs& jobs) const override;
    // The receive steps of an is-composing indication, under both locks;
    // true when the indication was consumed.
    bool ReceiveComposing(SipContact& record, const resip::IsComposingContents& indication,
                          const sipusage::NameAddr& from);
    void PostIdleReport(SipContact& record);
    void AddTimer(vlm::Timer* timer);
    double Now() const;

    ApplEventQueue& m_queue;
    sipusage::UsageManager* m_dum = nullptr;
    std::function<double()> m_clock;
    std::function<uint64_t(const sipusage::UserProfile*)> m_accountOf;
    std::function<int(int)> m_statusToCause;
    std::function<void(const BaseException&)> m_errorSink;

    mutable std::mutex m_mutex;
    std::map<uint64_t, std::unique_ptr<SipContact>> m_contacts;
    std::map<const DialogSet*, SipContact*> m_dialogSets;
    std::map<uint64_t, SipContact*> m_pagers;  // key: the pager usage's id
};
