// The base of the handlers for event packages that an account subscribes to
// about itself (waiting voicemail, the watchers of its presence): it sends
// the SUBSCRIBEs, follows the stack's callbacks, retries failed
// subscriptions on a local timer and hands the package's work to the subclass.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/timer.h"
#include "core/timer_queue.h"
#include "sip_usage/app_dialog_set.h"
#include "sip_usage/client_subscription_handler.h"
#include "sip_usage/handles.h"
#include "sip_usage/name_addr.h"

class ApplEventQueue;
namespace sipusage {
class UsageManager;
class UserProfile;
}  // namespace sipusage

// Built and destroyed on the GUI thread. The stack's callbacks, OnTimer and
// the retry timers run on the SIP thread; StartSubscription and
// StopSubscription also run on the GUI thread (the subclasses' add and
// remove operations), where they change the record's state under
// m_subMutex and leave the stack's work to the SIP thread. Locks, in this
// order: m_timerMutex (the timer queue), m_subMutex (every record's state,
// handle and retry delay), then the subclass's map mutex. Both are
// recursive: a subclass may stop a record from inside a callback.
class SipClientSubHelper : public sipusage::ClientSubscriptionHandler {
public:
    // The first wait of a local retry; it doubles with every failure.
    static constexpr int kFirstRetrySeconds = 10;
    // A server that keeps failing is asked again once a minute, no less often.
    static constexpr int kMaxRetrySeconds = 60;

    // One subscription of one account, shared by the subclass's map, the
    // dialog set of its current SUBSCRIBE and a pending retry timer. Its
    // fields belong to the helper and are read and written under m_subMutex.
    class ClientSub {
    public:
        enum State {
            Subscribing = 0,      // a SUBSCRIBE went out; no stack subscription yet
            NewSubscription = 1,  // the stack made the subscription (first NOTIFY)
            Subscribed = 2,       // established
            Resubscribing = 3,    // a refresh failed and the stack retries it
            LocalRetry = 4,       // the stack's subscription is gone; a timer subscribes anew
            Terminating = 5,      // the owner asked to stop; the next callback ends it
        };

        ClientSub(uint64_t userId, std::shared_ptr<sipusage::UserProfile> profile)
            : m_dwUserId(userId), m_Profile(std::move(profile))
        {
        }
        ClientSub(const ClientSub&) = delete;
        ClientSub& operator=(const ClientSub&) = delete;
        virtual ~ClientSub() = default;

        // Whom the SUBSCRIBE goes to.
        virtual sipusage::NameAddr GetTarget() const = 0;
        // The subscription's duration asked for, in seconds.
        virtual int GetExpires() const = 0;

        uint64_t GetUserId() const { return m_dwUserId; }
        const std::shared_ptr<sipusage::UserProfile>& GetProfile() const { return m_Profile; }
        // Snapshots for tests and logs, which may read them from any thread;
        // the helper changes them under its lock.
        int GetState() const { return m_State; }
        int GetRetryInterval() const { return m_nRetryInterval; }
        sipusage::ClientSubscriptionHandle GetHandle() const { return m_Handle; }

    private:
        friend class SipClientSubHelper;
        std::atomic<int> m_State{Subscribing};
        const uint64_t m_dwUserId;
        const std::shared_ptr<sipusage::UserProfile> m_Profile;
        sipusage::ClientSubscriptionHandle m_Handle;  // empty while the stack holds no subscription
        std::atomic<int> m_nRetryInterval{kFirstRetrySeconds};
    };

    // The dialog set of one SUBSCRIBE: the callbacks find their record
    // through it, and the requests of the dialog take the account's profile
    // (the one the base dialog set is built with).
    class DialogSet : public sipusage::AppDialogSet {
    public:
        explicit DialogSet(std::shared_ptr<ClientSub> sub);
        const std::shared_ptr<ClientSub>& GetSub() const { return m_sub; }

    private:
        const std::shared_ptr<ClientSub> m_sub;
    };

    // Sends a new SUBSCRIBE for its record when it fires, unless the record
    // left its local retry meanwhile.
    class RetryTimer : public vlm::Timer {
    public:
        RetryTimer(double expiryMs, SipClientSubHelper& helper, std::shared_ptr<ClientSub> sub)
            : Timer(expiryMs), m_helper(helper), m_sub(std::move(sub))
        {
        }
        void Fire(double nowMs) override;

    private:
        SipClientSubHelper& m_helper;
        std::shared_ptr<ClientSub> m_sub;
    };

    explicit SipClientSubHelper(ApplEventQueue& queue);
    SipClientSubHelper(const SipClientSubHelper&) = delete;
    SipClientSubHelper& operator=(const SipClientSubHelper&) = delete;
    ~SipClientSubHelper() override;

    // The usage manager the subscriptions go through; set once, after the
    // stack is built and before any subscription is added.
    void SetOwner(sipusage::UsageManager* dum) { m_dum = dum; }
    sipusage::UsageManager* GetOwner() const { return m_dum; }
    // The wall clock (milliseconds) that retry timers are set by; it must be
    // the clock OnTimer is called with. Default: TimeUtils::CurrentTimeMs.
    // Set before the SIP thread drives the helper.
    void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }

    // The event package ("message-summary", "presence.winfo").
    virtual const std::string& GetEventType() const = 0;
    // The body types every SUBSCRIBE names in its Accept header.
    const std::vector<std::string>& GetAcceptedTypes() const { return m_acceptedTypes; }

    // Sends a new SUBSCRIBE for the record in a new dialog set.
    void StartSubscription(std::shared_ptr<ClientSub> sub);
    // Asks for the end of the record's subscription, by its state.
    void StopSubscription(std::shared_ptr<ClientSub> sub);
    // Makes a SUBSCRIBE for `event` to `target` in `dialogSet`, names the
    // `accepted` body types in its Accept header (after those it has), puts
    // a transport the target names on the Request-URI, and sends it. Any thread.
    static void SendSubscribe(sipusage::UsageManager& dum, const sipusage::NameAddr& target,
                              const std::shared_ptr<sipusage::UserProfile>& profile, const std::string& event,
                              int expires, std::shared_ptr<sipusage::AppDialogSet> dialogSet,
                              const std::vector<std::string>& accepted);
    // Ends the stack's subscription behind `handle` when it still exists.
    static void EndStackSubscription(const sipusage::ClientSubscriptionHandle& handle, const char* where);
    // Fires every retry timer due at `nowMs` (wall-clock milliseconds);
    // returns how many fired. SIP thread, when a timer is due.
    size_t OnTimer(double nowMs);
    // The expiry of the next timer on the handler's clock; nothing when none
    // is queued. Any thread.
    std::optional<double> NextTimerMs() const;
    // Runs whenever a timer is queued (under the timer lock, on whatever
    // thread queued it): the driver of OnTimer looks again at NextTimerMs.
    // Set before the SIP thread drives the handler.
    void SetTimerWake(std::function<void()> wake);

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

protected:
    ApplEventQueue& EventQueue() const { return m_queue; }
    // The subclass's constructor names the body type of its package.
    void AddAcceptedType(const std::string& type) { m_acceptedTypes.push_back(type); }

    // The package's work, on the SIP thread under m_subMutex (and
    // m_timerMutex for retries and terminations); StopSubscription may be
    // called from them.
    // An active NOTIFY to read.
    virtual void OnRealUpdate(std::shared_ptr<ClientSub> sub, const sipusage::SipMessage& notify,
                              bool outOfOrder) = 0;
    // The subscription went into a retry.
    virtual void OnRealRetry(std::shared_ptr<ClientSub> sub) = 0;
    // The subscription ended for good; `flag` is false when the server
    // rejected us (403, or the reason "rejected").
    virtual void OnRealTerminated(std::shared_ptr<ClientSub> sub, bool flag) = 0;

    // A subclass's records, one per account, guarded by the subclass's map
    // mutex. Remove and Add may replace an account's record while callbacks
    // for the old one are still on their way: those must leave the new one be.
    using AccountSubs = std::map<uint64_t, std::shared_ptr<ClientSub>>;
    // A retry of a record that is no longer the account's is given up.
    void GiveUpUnlessCurrent(AccountSubs& subs, std::mutex& mutex, const std::shared_ptr<ClientSub>& sub);
    // The end of a record takes it out of the map, unless it was replaced.
    static void ForgetIfCurrent(AccountSubs& subs, std::mutex& mutex, const std::shared_ptr<ClientSub>& sub);

private:
    // The record of a callback's subscription; null (after the log line of
    // `texts`) for a dialog set of someone else or one without record.
    struct CallbackTexts {
        const char* foreign;
        const char* record;
        const char* lost;
    };
    std::shared_ptr<ClientSub> FindSub(const sipusage::ClientSubscriptionHandle& handle,
                                       const CallbackTexts& texts) const;
    void LogOpening(const char* opening, const sipusage::ClientSubscriptionHandle& handle) const;
    // Under m_timerMutex and m_subMutex.
    void LocalRetry(const std::shared_ptr<ClientSub>& sub);
    void OnLocalRetry(const std::shared_ptr<ClientSub>& sub);
    double Now() const;

    ApplEventQueue& m_queue;
    sipusage::UsageManager* m_dum = nullptr;
    std::recursive_mutex m_subMutex;
    vlm::TimerQueue m_timers;
    mutable std::recursive_mutex m_timerMutex;
    std::vector<std::string> m_acceptedTypes;
    std::function<double()> m_clock;
};
