// Presence publication of the accounts.
#include "presence/sip_publisher.h"

#include <algorithm>

#include "core/appl_event_queue.h"
#include "core/log.h"
#include "core/time_utils.h"
#include "presence/pidf_contents.h"
#include "presence/publication_failed_event.h"
#include "presence/publication_retrying_event.h"
#include "presence/publication_succeeded_event.h"
#include "sip_usage/client_publication.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

using sipusage::ClientPublicationHandle;
using sipusage::SipMessage;

namespace {

// Keeps one publication record per account and drives it through a state machine fed from two
// sides. Add and Remove change the record and its state under m_mutex; the stack's callbacks find
// that record through the dialog set, not the table, so a withdrawn record still gets its answers.
// Stack work is gathered into jobs while locks are held and run after they are released. A failure
// that may pass queues a RetryTimer, whose firing publishes anew, while a timeout is answered with
// a wait in seconds. Each success sends the update that was held back, if there is one.
std::string AorOf(const std::shared_ptr<sipusage::UserProfile>& profile)
{
    return profile ? profile->getDefaultFrom().ToString() : std::string("(no profile)");
}

// The publication behind a callback's handle, or null when the dialog set
// is none of ours.
std::shared_ptr<SipPublisher::Publication> PublicationOf(const ClientPublicationHandle& handle,
                                                         std::shared_ptr<sipusage::UserProfile>& profile)
{
    std::shared_ptr<sipusage::ClientPublication> usage = handle.lock();
    // The profile is filled in even when the dialog set turns out to be foreign, so the callers'
    // log lines can still name the account.
    profile = usage ? usage->getUserProfile() : nullptr;
    auto dialogSet = usage ? std::dynamic_pointer_cast<SipPublisher::DialogSet>(usage->getAppDialogSet()) : nullptr;
    return dialogSet ? dialogSet->GetPublication() : nullptr;
}

// These codes end the publication for good: onFailure unlists the record and starts no timer. Any
// other code, for example 500 or 503, leads to a local retry.
bool IsFinalFailure(int code)
{
    return code == 401 || code == 403 || code == 405 || code == 407 || code == 489 || code == 501;
}

}  // namespace

// The base is initialised before m_publication, so the profile is read from the argument before
// the argument is moved from. The dialog set then shares ownership of the record, which keeps it
// alive for late callbacks after Remove has erased it from the table.
SipPublisher::DialogSet::DialogSet(std::shared_ptr<Publication> publication)
    : AppDialogSet(publication ? publication->m_Profile : nullptr), m_publication(std::move(publication))
{
}

// Runs inside OnTimer with m_timerMutex held, so nothing reached from here may lock that mutex
// again.
void SipPublisher::RetryTimer::Fire(double nowMs)
{
    (void)nowMs;
    m_publisher.onLocalRetry(m_publication);
}

SipPublisher::SipPublisher(ApplEventQueue& queue) : m_queue(queue) {}

SipPublisher::~SipPublisher()
{
    // The withdrawal jobs carry handles and no pointer to this publisher, so they do not depend on
    // its members when they run.
    RemoveAll();
}

double SipPublisher::Now() const
{
    return m_clock ? m_clock() : TimeUtils::CurrentTimeMs();
}

void SipPublisher::RunJobs(Jobs& jobs) const
{
    jobs.Run(m_dum, "SipPublisher");
}

sipusage::MessageBody SipPublisher::BuildBody(const Publication& publication)
{
    // The presentity is the account's address of record, without the
    // parameters its From carries; the tuple is named after its user.
    sipusage::SipUri aor;
    if (publication.m_Profile)
        aor = publication.m_Profile->getDefaultFrom().Uri();
    // An account without a profile, or whose From has no scheme, gets an empty entity instead of a
    // lone colon.
    std::string entity = aor.Scheme().empty() ? std::string() : aor.Scheme() + ":" + aor.Aor();
    // Status 1 is the one value passed on as true; any other status gives false, and the note goes
    // along in both cases.
    PidfContents document(entity, aor.User(), publication.m_nStatus == 1, publication.m_Note);
    return sipusage::MessageBody{PidfContents::StaticType(), document.Encode()};
}

int SipPublisher::NextRetryInterval(Publication& publication)
{
    // Returns the current wait and stores the next one, so successive calls give 2, 4, 8, 16, 30,
    // 30 seconds. onSuccess puts the record back to the first value.
    int interval = publication.m_nRetryInterval;
    publication.m_nRetryInterval = std::min(2 * interval, kMaxRetrySeconds);
    return interval;
}

void SipPublisher::Publish(const std::shared_ptr<Publication>& publication, Jobs& jobs)
{
    // Each new publication gets its own dialog set, including a retry of the same record, since
    // the callbacks reach the record through it.
    auto dialogSet = std::make_shared<DialogSet>(publication);
    sipusage::MessageBody body = BuildBody(*publication);
    std::shared_ptr<sipusage::UserProfile> profile = publication->m_Profile;
    int expires = publication->m_nExpires;
    sipusage::UsageManager* dum = m_dum;
    // Everything the job needs is copied now, under m_mutex. It runs later without that lock and
    // must not read the record's fields.
    jobs.Add([dum, dialogSet, body, profile, expires] {
        sipusage::NameAddr target = profile ? profile->getDefaultFrom() : sipusage::NameAddr();
        // The clamp comes before the cast: an expiry of -1 would otherwise turn into 4294967295
        // seconds.
        std::shared_ptr<SipMessage> request = dum->makePublication(
            target, profile, body, s_EventType, static_cast<uint32_t>(std::max(0, expires)), dialogSet);
        dum->send(request);
    });
}

void SipPublisher::SendUpdate(Publication& publication, Jobs& jobs)
{
    // The state changes before the request leaves, so an Add that comes before the answer sets the
    // pending flag instead of sending a second update alongside the first.
    publication.m_State = Updating;
    sipusage::MessageBody body = BuildBody(publication);
    ClientPublicationHandle handle = publication.m_Handle;
    jobs.Add([handle, body] {
        // The usage may have gone or ended between collecting the job and running it; the update
        // is then skipped.
        std::shared_ptr<sipusage::ClientPublication> usage = handle.lock();
        if (usage && !usage->isTerminated())
            usage->update(body);
    });
}

void SipPublisher::EndPublication(const ClientPublicationHandle& handle, Jobs& jobs)
{
    jobs.Add([handle] {
        std::shared_ptr<sipusage::ClientPublication> usage = handle.lock();
        if (usage && !usage->isTerminated())
            usage->end();
    });
}

int SipPublisher::Add(uint64_t accountId, std::shared_ptr<sipusage::UserProfile> profile, int status,
                      const std::string& note, int expires)
{
    KQ_DEBUG("Add: userId= " << accountId << " aor = " << AorOf(profile));
    Jobs jobs;
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_publications.find(accountId);
        if (it == m_publications.end()) {
            KQ_DEBUG("Add: creating new publication");
            // The profile and expiry count only here. An Add for a listed account ignores both,
            // because the record holds them as constants; changing them takes a Remove followed by
            // an Add.
            auto publication = std::make_shared<Publication>(accountId, std::move(profile), expires);
            publication->m_nStatus = status;
            publication->m_Note = note;
            publication->m_State = Publishing;
            m_publications[accountId] = publication;
            Publish(publication, jobs);
            result = 0;
        } else {
            KQ_DEBUG("Add: updating user status");
            Publication& publication = *it->second;
            // The comparison is with the last requested status, which may not have been sent yet.
            // Repeating a request that is still pending therefore changes nothing, and its pending
            // flag stays set.
            if (status == publication.m_nStatus && note == publication.m_Note) {
                KQ_DEBUG("Add: status has not changed; relying on internal refresh -- publish not sent");
                return 1;
            }
            publication.m_nStatus = status;
            publication.m_Note = note;
            switch (publication.m_State) {
                case Created:
                case Publishing:
                case Updating:
                case RetryingAfterTimeout:
                    KQ_DEBUG("Add: scheduling update");
                    // A request is under way, so the new values wait in the record. One flag
                    // covers several changes: going through statuses 2 and 3 during the first
                    // publish leads to a single update with 3.
                    publication.m_bUpdatePending = true;
                    result = 1;
                    break;
                // No flag is needed here, because onLocalRetry builds its document from the
                // record's current status and note.
                case WaitingLocalRetry:
                    KQ_DEBUG("Add: updating status for the next local retry");
                    result = 1;
                    break;
                case Published:
                    KQ_DEBUG("Add: updating now");
                    if (publication.m_Handle.isValid()) {
                        SendUpdate(publication, jobs);
                        result = 1;
                    } else {
                        KQ_DEBUG("Add: publication in inconsistent state (published without a handle)");
                        result = -2;
                    }
                    break;
                default:
                    KQ_DEBUG("Add: publication is in invalid state");
                    result = -2;
                    break;
            }
        }
    }
    // On the SIP thread a job runs at once and the stack may call back into this class, which
    // would block on m_mutex if it were still held.
    RunJobs(jobs);
    return result;
}

// Needs m_mutex held, and leaves unlisting the record to the caller.
int SipPublisher::Withdraw(Publication& publication, Jobs& jobs)
{
    KQ_DEBUG("Remove: aor= " << AorOf(publication.m_Profile));
    switch (publication.m_State) {
        case Published:
            KQ_DEBUG("Remove: expiring publication");
            publication.m_State = Expiring;
            EndPublication(publication.m_Handle, jobs);
            return 0;
        case WaitingLocalRetry:
            KQ_DEBUG("Remove: marking local retry for removal");
            // The queued timer is not cancelled. It keeps the record alive until it fires, and
            // onLocalRetry then drops it as unlisted.
            publication.m_State = RemovalPending;
            return 0;
        case Publishing:
        case Updating:
        case RetryingAfterTimeout:
            KQ_DEBUG("Remove: marking publication-in-process for removal");
            // Nothing is sent while a request is in flight; its outcome finishes the removal.
            // onSuccess ends the publication, onRequestRetry refuses another attempt and onFailure
            // ignores the error.
            publication.m_State = RemovalPending;
            return 0;
        default:
            KQ_DEBUG("Remove: invalid state");
            return -2;
    }
}

int SipPublisher::Remove(uint64_t accountId)
{
    KQ_DEBUG("Remove: user= " << accountId);
    Jobs jobs;
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_publications.find(accountId);
        if (it == m_publications.end()) {
            KQ_DEBUG("Remove: not found");
            return -2;
        }
        result = Withdraw(*it->second, jobs);
        // The record is unlisted whatever Withdraw returned, without waiting for the stack. An Add
        // right afterwards starts a fresh record while the old one is still being withdrawn.
        m_publications.erase(it);
    }
    RunJobs(jobs);
    return result;
}

int SipPublisher::RemoveAll()
{
    Jobs jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        KQ_DEBUG("RemoveAll: size= " << m_publications.size());
        for (auto& [account, publication] : m_publications)
            Withdraw(*publication, jobs);
        m_publications.clear();
    }
    RunJobs(jobs);
    return 0;
}

std::shared_ptr<SipPublisher::Publication> SipPublisher::Find(uint64_t accountId) const
{
    // The lock covers the lookup alone. The returned pointer keeps the record alive, but its
    // fields can change on the SIP thread as soon as this returns.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_publications.find(accountId);
    return it == m_publications.end() ? nullptr : it->second;
}

void SipPublisher::onSuccess(ClientPublicationHandle handle, const SipMessage& response)
{
    (void)response;
    std::shared_ptr<sipusage::UserProfile> profile;
    std::shared_ptr<Publication> publication = PublicationOf(handle, profile);
    KQ_DEBUG("onSuccess: publication success for " << AorOf(profile));
    Jobs jobs;
    if (!publication) {
        KQ_DEBUG("onSuccess: invalid dialog set; terminating");
        // Without a record nobody could update or withdraw this publication later, so it is ended
        // at once.
        EndPublication(handle, jobs);
        RunJobs(jobs);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        KQ_DEBUG("onSuccess: Publication user= " << publication->m_dwUserId);
        bool goOn = true;
        switch (publication->m_State) {
            case Publishing:
                KQ_DEBUG("onSuccess: successful initial publish");
                // Later updates and the withdrawal go through this handle; Add refuses to update a
                // published record without a valid one.
                publication->m_Handle = handle;
                m_queue.PostEvent(new vlm::CPublicationSucceeded(publication->m_dwUserId));
                break;
            // A refresh carries no change of status, so no event is posted for it.
            case Published:
                KQ_DEBUG("onSuccess: successful automatic refresh");
                break;
            case Updating:
                KQ_DEBUG("onSuccess: successful update");
                m_queue.PostEvent(new vlm::CPublicationSucceeded(publication->m_dwUserId));
                break;
            case RetryingAfterTimeout:
                KQ_DEBUG("onSuccess: successful publication after timeout");
                // The very first publish may have timed out, in which case no handle has been
                // stored yet.
                publication->m_Handle = handle;
                m_queue.PostEvent(new vlm::CPublicationSucceeded(publication->m_dwUserId));
                break;
            // Remove came while the request was in flight. Now that the publication exists on the
            // server it can be ended, and any pending update is left unsent.
            case RemovalPending:
                KQ_DEBUG("onSuccess: publication marked for removal");
                publication->m_Handle = handle;
                publication->m_State = Expiring;
                EndPublication(handle, jobs);
                goOn = false;
                break;
            default:
                KQ_DEBUG("onSuccess: invalid state");
                goOn = false;
                break;
        }
        if (goOn) {
            // The next failure starts again from the shortest wait instead of continuing the
            // doubled series.
            publication->m_nRetryInterval = kFirstRetrySeconds;
            if (publication->m_bUpdatePending) {
                KQ_DEBUG("onSuccess: executing scheduled update");
                // Cleared before sending, so that a change made while this update is in flight can
                // set it again for another round.
                publication->m_bUpdatePending = false;
                SendUpdate(*publication, jobs);
            } else {
                publication->m_State = Published;
            }
        }
    }
    RunJobs(jobs);
}

void SipPublisher::onFailure(ClientPublicationHandle handle, const SipMessage& response)
{
    std::shared_ptr<sipusage::UserProfile> profile;
    std::shared_ptr<Publication> publication = PublicationOf(handle, profile);
    int code = response.StatusCode();
    KQ_DEBUG("onFailure: publication failed for " << AorOf(profile) << " status= " << code);
    if (!publication) {
        KQ_DEBUG("onFailure: invalid dialog set; ignoring");
        return;
    }
    // The timer mutex comes first because OnTimer holds it when onLocalRetry takes m_mutex. Taking
    // them the other way round here could deadlock the two paths.
    std::lock_guard<std::mutex> timerLock(m_timerMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The stack drops the usage after a failure.
    publication->m_Handle = ClientPublicationHandle();
    KQ_DEBUG("onFailure: user= " << publication->m_dwUserId);
    switch (publication->m_State) {
        case Publishing:
        case Published:
        case Updating:
        case RetryingAfterTimeout:
            if (IsFinalFailure(code)) {
                KQ_DEBUG("onFailure: giving up");
                // The record is unlisted below, but callbacks can still reach it through its
                // dialog set; this state makes them treat it as being removed.
                publication->m_State = RemovalPending;
                m_queue.PostEvent(new vlm::CPublicationFailed(publication->m_dwUserId));
                auto it = m_publications.find(publication->m_dwUserId);
                // The account may already have a newer record, so the entry is erased only if it
                // is this very object.
                if (it != m_publications.end() && it->second == publication)
                    m_publications.erase(it);
            } else {
                int delay = NextRetryInterval(*publication);
                KQ_DEBUG("onFailure: will retry publication in " << delay << " seconds");
                publication->m_State = WaitingLocalRetry;
                // The delay is in seconds and the clock in milliseconds: a first failure at time
                // 5000 is retried at 7000.
                m_timers.Add(new RetryTimer(Now() + delay * 1000.0, *this, publication));
                m_queue.PostEvent(new vlm::CPublicationRetrying(publication->m_dwUserId));
            }
            break;
        // The record was on its way out, so the failure starts no retry and posts no event.
        case RemovalRetrying:
        case RemovalPending:
        case Expiring:
            KQ_DEBUG("onFailure: was removing; ignoring");
            break;
        default:
            KQ_DEBUG("onFailure: invalid state");
            break;
    }
}

// Decides whether a timed-out request is repeated: -1 gives up, any other result is the wait in
// seconds.
int SipPublisher::onRequestRetry(ClientPublicationHandle handle, int retrySeconds, const SipMessage& response)
{
    (void)response;
    std::shared_ptr<sipusage::UserProfile> profile;
    std::shared_ptr<Publication> publication = PublicationOf(handle, profile);
    KQ_DEBUG("onRequestRetry: timeout publishing status for " << AorOf(profile) << " retrySeconds= " << retrySeconds);
    if (!publication) {
        KQ_DEBUG("onRequestRetry: invalid dialog set; giving up on this publication");
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    KQ_DEBUG("onRequestRetry: user= " << publication->m_dwUserId);
    switch (publication->m_State) {
        case RemovalPending:
            KQ_DEBUG("onRequestRetry: retries cancelled by Remove");
            return -1;
        case RemovalRetrying:
        case Expiring:
            // Starting from 2, the first timeout leaves 1 and the withdrawal is repeated; the
            // second leaves 0 and it is given up.
            if (--publication->m_nExpireRetries <= 0) {
                KQ_DEBUG("onRequestRetry: too many expire retries; giving up");
                return -1;
            }
            KQ_DEBUG("onRequestRetry: timeout trying to remove publication (retrying)");
            publication->m_State = RemovalRetrying;
            break;
        case Publishing:
        case Published:
        case Updating:
        case RetryingAfterTimeout:
            KQ_DEBUG("onRequestRetry: timeout trying to publish status");
            // In this state Add schedules its change, and onSuccess both stores the handle and
            // reports the success.
            publication->m_State = RetryingAfterTimeout;
            break;
        default:
            KQ_DEBUG("onRequestRetry: invalid state");
            return -1;
    }
    // The longer wait wins, and the stored interval doubles either way. With an interval of 2, a
    // suggestion of 0 gives 2 and one of 10 gives 10; the next interval is 4 in both cases.
    int answer = std::max(retrySeconds, NextRetryInterval(*publication));
    KQ_DEBUG("onRequestRetry: will retry in " << answer << " seconds");
    m_queue.PostEvent(new vlm::CPublicationRetrying(publication->m_dwUserId));
    return answer;
}

void SipPublisher::onRemove(ClientPublicationHandle handle, const SipMessage& response)
{
    (void)response;
    std::shared_ptr<sipusage::UserProfile> profile;
    std::shared_ptr<Publication> publication = PublicationOf(handle, profile);
    KQ_DEBUG("onRemove: publication removed for " << AorOf(profile));
    if (!publication) {
        KQ_DEBUG("onRemove: invalid dialog set; terminating");
        Jobs jobs;
        EndPublication(handle, jobs);
        RunJobs(jobs);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    KQ_DEBUG("onRemoved: Publication user= " << publication->m_dwUserId);
    // The withdrawn record is no longer listed: a listed one for the
    // account is a newer publication and stays.
    if (publication->m_State != RemovalRetrying && publication->m_State != RemovalPending &&
        publication->m_State != Expiring)
        KQ_DEBUG("onRemoved: invalid state");
}

// Called with m_timerMutex held, which also guards m_timerJobs, so only m_mutex is taken here.
void SipPublisher::onLocalRetry(std::shared_ptr<Publication> publication)
{
    KQ_DEBUG("onLocalRetry for user= " << publication->m_dwUserId << " aor= " << AorOf(publication->m_Profile));
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_publications.find(publication->m_dwUserId);
    // Compares the record as well as the account: after a Remove and a new Add the account is
    // listed again, but with another record, and the old timer must not publish for it.
    if (it == m_publications.end() || it->second != publication) {
        KQ_DEBUG("onLocalRetry: dropping unlisted publication");
        return;
    }
    switch (publication->m_State) {
        case WaitingLocalRetry:
            // The document is built from the current status and note, so a change held back before
            // the failure goes out with it. Leaving the flag set would send the same content again
            // after the success.
            publication->m_bUpdatePending = false;
            publication->m_State = Publishing;
            // Sent once OnTimer has let go of the timer queue.
            Publish(publication, m_timerJobs);
            break;
        case RemovalPending:
            KQ_DEBUG("onLocalRetry: publication removed");
            break;
        default:
            KQ_DEBUG("onLocalRetry: invalid state");
            break;
    }
}
