// Presence publication (PUBLISH, RFC 3903) of the accounts: one PIDF
// publication per account, updated when its status changes, retried after
// failures and withdrawn on request.
#pragma once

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
#include "presence/stack_job_timers.h"
#include "presence/stack_jobs.h"
#include "sip_usage/app_dialog_set.h"
#include "sip_usage/client_publication_handler.h"
#include "sip_usage/handles.h"
#include "sip_usage/message_body.h"

class ApplEventQueue;
namespace sipusage {
class UsageManager;
class UserProfile;
}  // namespace sipusage

// Built and destroyed on the GUI thread. Add, Remove and RemoveAll run on
// the GUI thread; the stack's callbacks, OnTimer and the retry timers on the
// SIP thread. Locks, in this order: m_timerMutex (the timer queue and the
// timers' stack work), m_mutex (the table and every publication's fields).
// Work for the stack is collected under the locks and handed to the SIP
// thread after they are released.
class SipPublisher : public sipusage::ClientPublicationHandler, public StackJobTimers {
public:
    // The event package published.
    static constexpr const char* s_EventType = "presence";
    // The first wait after a failure; it doubles with every further one.
    static constexpr int kFirstRetrySeconds = 2;
    // A server that keeps failing is asked again twice a minute, no less often.
    static constexpr int kMaxRetrySeconds = 30;
    // A withdrawal that times out is sent once more, then given up.
    static constexpr int kExpireRetries = 2;

    enum State {
        Created = 0,
        Publishing = 1,
        Published = 2,
        Updating = 3,
        RetryingAfterTimeout = 4,
        WaitingLocalRetry = 5,
        RemovalRetrying = 6,
        RemovalPending = 7,
        Expiring = 8,
    };

    // One account's publication, shared by the table, the dialog sets of the
    // publications it started and a pending retry timer. Its fields are read
    // and written under the publisher's m_mutex.
    class Publication {
    public:
        Publication(uint64_t userId, std::shared_ptr<sipusage::UserProfile> profile, int expires)
            : m_dwUserId(userId), m_Profile(std::move(profile)), m_nExpires(expires)
        {
        }
        virtual ~Publication() = default;

        const uint64_t m_dwUserId;
        const std::shared_ptr<sipusage::UserProfile> m_Profile;
        int m_State = Created;
        int m_nStatus = 0;
        std::string m_Note;
        const int m_nExpires;
        bool m_bUpdatePending = false;
        sipusage::ClientPublicationHandle m_Handle;
        int m_nRetryInterval = kFirstRetrySeconds;
        int m_nExpireRetries = kExpireRetries;
    };

    // The dialog set of one new publication: the callbacks find their
    // record through it, and its requests take the account's profile (the
    // one the base dialog set is built with).
    class DialogSet : public sipusage::AppDialogSet {
    public:
        explicit DialogSet(std::shared_ptr<Publication> publication);
        const std::shared_ptr<Publication>& GetPublication() const { return m_publication; }

    private:
        const std::shared_ptr<Publication> m_publication;
    };

    // Publishes anew when it fires, unless the record was withdrawn meanwhile.
    class RetryTimer : public vlm::Timer {
    public:
        RetryTimer(double expiryMs, SipPublisher& publisher, std::shared_ptr<Publication> publication)
            : Timer(expiryMs), m_publisher(publisher), m_publication(std::move(publication))
        {
        }
        void Fire(double nowMs) override;

    private:
        SipPublisher& m_publisher;
        std::shared_ptr<Publication> m_publication;
    };

    explicit SipPublisher(ApplEventQueue& queue);
    SipPublisher(const SipPublisher&) = delete;
    SipPublisher& operator=(const SipPublisher&) = delete;
    // Withdraws what is listed, then drops the pending timers unfired.
    ~SipPublisher() override;

    // Set once before the SIP thread drives the publisher.
    void SetOwner(sipusage::UsageManager* owner) { m_dum = owner; }
    sipusage::UsageManager* GetOwner() const { return m_dum; }
    ApplEventQueue& EventQueue() const { return m_queue; }
    // The wall clock (milliseconds) retry timers are set by; it must be the
    // clock OnTimer is called with. Default: TimeUtils::CurrentTimeMs.
    void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }

    // 0 when a new publication was started, 1 when the existing one was
    // updated, scheduled for update or left unchanged, -2 when its state
    // takes no update.
    int Add(uint64_t accountId, std::shared_ptr<sipusage::UserProfile> profile, int status, const std::string& note,
            int expires);
    // 0 when the withdrawal was started or scheduled, -2 when nothing is
    // listed for the account or its record cannot be withdrawn.
    int Remove(uint64_t accountId);
    int RemoveAll();

    // The listed record of an account, or null (tests and logs).
    std::shared_ptr<Publication> Find(uint64_t accountId) const;
    // The PIDF document published for a record, as sent.
    static sipusage::MessageBody BuildBody(const Publication& publication);

    // The stack's callbacks (SIP thread).
    void onSuccess(sipusage::ClientPublicationHandle handle, const sipusage::SipMessage& response) override;
    void onRemove(sipusage::ClientPublicationHandle handle, const sipusage::SipMessage& response) override;
    void onFailure(sipusage::ClientPublicationHandle handle, const sipusage::SipMessage& response) override;
    int onRequestRetry(sipusage::ClientPublicationHandle handle, int retrySeconds,
                       const sipusage::SipMessage& response) override;
    // A retry timer fired (SIP thread, m_timerMutex held).
    void onLocalRetry(std::shared_ptr<Publication> publication);

private:
    using Jobs = StackJobs;

    // Under m_mutex.
    void Publish(const std::shared_ptr<Publication>& publication, Jobs& jobs);
    void SendUpdate(Publication& publication, Jobs& jobs);
    int Withdraw(Publication& publication, Jobs& jobs);
    static void EndPublication(const sipusage::ClientPublicationHandle& handle, Jobs& jobs);
    static int NextRetryInterval(Publication& publication);
    void RunJobs(Jobs& jobs) const override;
    double Now() const;

    ApplEventQueue& m_queue;
    sipusage::UsageManager* m_dum = nullptr;
    std::function<double()> m_clock;

    mutable std::mutex m_mutex;
    std::map<uint64_t, std::shared_ptr<Publication>> m_publications;
};
