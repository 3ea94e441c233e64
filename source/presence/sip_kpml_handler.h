// The "kpml" event package: peers subscribe to the keys the user presses during a call, and each match of
// their digit patterns (or the expiry of their interdigit timer) goes to them in a NOTIFY.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "presence/kpml_handler.h"
#include "presence/kpml_process.h"
#include "presence/kpml_request_contents.h"
#include "sip_usage/dialog_id.h"
#include "sip_usage/handles.h"
#include "sip_usage/server_subscription_handler.h"
#include "sip_usage/sip_uri.h"

class ApplEventQueue;
namespace sipusage {
class UsageManager;
}

// Built on the GUI thread before the SIP thread runs; the stack's callbacks, OnTimer, RemoveCall and the AddCall
// calls of session callbacks run on the SIP thread, KeyPress and the AddCall of a new INVITE on the thread of the
// engine table. m_mutex guards the three maps, every call's requests and every collector; a call's own mutex
// guards only its key buffer and is taken inside m_mutex. Lock order: the SIP manager's calls lock, m_mutex,
// a call's mutex. Reports are posted to the SIP thread, never sent under the lock.
class SipKpmlHandler : public sipusage::ServerSubscriptionHandler {
public:
    // One subscription: its request, its collector, and the reports it posts.
    class KpmlReq : public KpmlHandler {
    public:
        KpmlReq(SipKpmlHandler& handler, sipusage::ServerSubscriptionHandle subscription,
                const KpmlRequestContents& request, double nowMs);
        KpmlProcess& Collector() { return m_collector; }
        const KpmlProcess& Collector() const { return m_collector; }
        const KpmlRequestContents& Request() const { return m_request; }

        void OnMatch(const std::string& digits, const std::string& tag) override;
        void OnTimerExpired(const std::optional<std::string>& tag) override;

    private:
        std::string CallIdOf() const;

        SipKpmlHandler& m_handler;
        sipusage::ServerSubscriptionHandle m_subscription;
        KpmlRequestContents m_request;
        KpmlProcess m_collector;
    };

    // A call that may be subscribed to.
    class KpmlCall {
    public:
        KpmlCall(uint64_t handle, sipusage::DialogId dialog, sipusage::SipUri remote)
            : m_handle(handle), m_dialog(std::move(dialog)), m_remote(std::move(remote))
        {
        }
        virtual ~KpmlCall() = default;

        uint64_t Handle() const { return m_handle; }
        const sipusage::DialogId& Dialog() const { return m_dialog; }
        void SetDialog(const sipusage::DialogId& dialog) { m_dialog = dialog; }
        // Who the call is with: only they may subscribe to its keys.
        const sipusage::SipUri& Remote() const { return m_remote; }
        void SetRemote(const sipusage::SipUri& remote) { m_remote = remote; }
        std::map<uint64_t, std::shared_ptr<KpmlReq>>& Requests() { return m_requests; }
        const std::map<uint64_t, std::shared_ptr<KpmlReq>>& Requests() const { return m_requests; }
        // A key while nobody subscribes: kept for the first subscription.
        void KeyPress(char key, double nowMs);
        bool TakeBufferedKeys(std::string& keys);

    private:
        const uint64_t m_handle;
        sipusage::DialogId m_dialog;
        sipusage::SipUri m_remote;
        std::map<uint64_t, std::shared_ptr<KpmlReq>> m_requests;  // by subscription handle id
        std::mutex m_mutex;
        std::string m_keys;
    };

    explicit SipKpmlHandler(ApplEventQueue& queue);
    SipKpmlHandler(const SipKpmlHandler&) = delete;
    SipKpmlHandler& operator=(const SipKpmlHandler&) = delete;
    ~SipKpmlHandler() override;

    void SetOwner(sipusage::UsageManager* owner) { m_owner = owner; }
    sipusage::UsageManager* GetOwner() const { return m_owner; }
    ApplEventQueue& EventQueue() const { return m_queue; }
    // The clock of key presses; OnTimer is given its time by the caller, from the same clock.
    void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }

    // The call's INVITE dialog, as it is now; `remote` is the URI of the party the call is with.
    void AddCall(uint64_t handle, const sipusage::DialogId& dialog, const sipusage::SipUri& remote);
    // Ends the call's subscriptions with 481; they go when the stack reports their end.
    void RemoveCall(uint64_t handle);
    // One key pressed on a call (any thread); the removal of the last key arrives as the byte 8.
    void KeyPress(uint64_t handle, char key);
    void OnTimer(double nowMs);
    // When OnTimer, called at `nowMs` or later, may next report something; nothing when no collector waits.
    std::optional<double> NextDueMs(double nowMs) const;
    // Runs when a collector starts waiting (a new subscription, a key press): the driver of OnTimer looks again
    // at NextDueMs. It must not call back into the handler. Set before the SIP thread drives the handler.
    void SetWake(std::function<void()> wake) { m_wake = std::move(wake); }

    void onNewSubscription(sipusage::ServerSubscriptionHandle handle, const sipusage::SipMessage& subscribe) override;
    void onTerminated(sipusage::ServerSubscriptionHandle handle) override;

    // The call of a dialog (m_mutex held): exact, then with the tags exchanged, then the first with the call-id
    // whose tags contain each given one.
    std::shared_ptr<KpmlCall> FindDialog(const std::string& callId, const std::string& localTag,
                                         const std::string& remoteTag) const;

    // Tests: what the handler holds.
    size_t CallCount() const;
    size_t SubscriptionCount() const;

private:
    using Job = std::function<void(sipusage::ServerSubscription&)>;
    // m_mutex for one operation; what the operation posted runs once it is released.
    class PostingLock {
    public:
        explicit PostingLock(SipKpmlHandler& handler) : m_handler(handler), m_lock(handler.m_mutex) {}
        ~PostingLock()
        {
            m_lock.unlock();
            m_handler.RunPosted();
        }
        PostingLock(const PostingLock&) = delete;
        PostingLock& operator=(const PostingLock&) = delete;

    private:
        SipKpmlHandler& m_handler;
        std::unique_lock<std::mutex> m_lock;
    };

    double Now() const;
    // Queues work on a subscription (m_mutex held); RunPosted runs the queue once m_mutex is released, so
    // that nothing the stack does while sending can come back into the handler under its own lock.
    void Post(sipusage::ServerSubscriptionHandle handle, Job job);
    void RunPosted();
    // Ends a subscription that is not served, on the SIP thread, with a report that says why.
    void Refuse(sipusage::ServerSubscriptionHandle handle, int code, const char* text);
    std::shared_ptr<KpmlCall> FindCallFor(sipusage::ServerSubscriptionHandle handle,
                                          const sipusage::SipMessage& subscribe) const;

    ApplEventQueue& m_queue;
    sipusage::UsageManager* m_owner = nullptr;
    std::function<double()> m_clock;
    std::function<void()> m_wake;
    mutable std::mutex m_mutex;
    std::map<uint64_t, std::shared_ptr<KpmlCall>> m_calls;
    std::map<uint64_t, std::pair<sipusage::ServerSubscriptionHandle, std::shared_ptr<KpmlCall>>> m_subscriptions;
    std::map<sipusage::DialogId, std::shared_ptr<KpmlCall>> m_dialogs;
    std::vector<std::pair<sipusage::ServerSubscriptionHandle, Job>> m_posted;
};
