// Presence subscriptions to contacts, instant messages and is-composing indications.
#include "presence/sip_contact_handler.h"

#include <optional>

#include "core/appl_event_queue.h"
#include "core/log.h"
#include "core/parse_exception.h"
#include "core/time_utils.h"
#include "core/unique_id_generator.h"
#include "presence/contact_is_composing_event.h"
#include "presence/contact_retrying_event.h"
#include "presence/contact_status_event.h"
#include "presence/contact_terminated_event.h"
#include "presence/is_composing_contents.h"
#include "presence/message_failed_event.h"
#include "presence/message_received_event.h"
#include "presence/message_sent_event.h"
#include "presence/pidf_contents.h"
#include "presence/sip_client_sub_helper.h"
#include "sip_usage/client_pager_message.h"
#include "sip_usage/client_subscription.h"
#include "sip_usage/server_pager_message.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/token_params.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

using sipusage::ClientPagerMessageHandle;
using sipusage::ClientSubscriptionHandle;
using sipusage::SipMessage;

namespace {

// Used for an account or contact that has no match and as the message id of an is-composing page.
// PopPending in SipContact returns the same value for an empty list, and OnPagerResult compares
// the two, so both must stay equal.
constexpr uint64_t kNone = static_cast<uint64_t>(-1);
// A page that never reached its pager has no status of its own.
constexpr int kLostPageStatus = 0;

// Serves the log lines, which may run when the subscription is already gone: ProfileOf then yields
// null and the placeholder is printed.
std::string ProfileAddress(const std::shared_ptr<sipusage::UserProfile>& profile)
{
    return profile ? profile->getDefaultFrom().ToString() : std::string("(no profile)");
}

std::shared_ptr<sipusage::UserProfile> ProfileOf(const ClientSubscriptionHandle& handle)
{
    std::shared_ptr<sipusage::ClientSubscription> usage = handle.lock();
    return usage ? usage->getUserProfile() : nullptr;
}

// False when the header is missing, does not parse or carries no reason. For example,
// "terminated;reason=Rejected" gives true because the comparison ignores case, while
// "terminated;reason=timeout" gives false.
bool ReasonIsRejected(const SipMessage& message)
{
    const std::string* state = message.Header("Subscription-State");
    sipusage::TokenParams parsed;
    if (!state || !sipusage::TokenParams::Parse(*state, parsed))
        return false;
    std::optional<std::string> reason = parsed.Params().Get("reason");
    return reason && sipusage::EqualsNoCase(sipusage::Unquote(*reason), "rejected");
}

// "type/subtype" of a Content-Type as the sender wrote it, without parameters.
std::string MediaTypeAsWritten(const SipMessage& message)
{
    const std::string* header = message.Header("Content-Type");
    if (!header)
        return std::string();
    // Without a ';' find returns npos and substr keeps the whole value. "Text/Plain ;
    // charset=utf-8" becomes "Text/Plain": the blanks go, the sender's capitals stay.
    return std::string(sipusage::Trim(std::string_view(*header).substr(0, header->find(';'))));
}

}  // namespace

// The reference stays valid for callers because the string is a function-local static.
const std::string& SipContactHandler::GetEventType()
{
    static const std::string event = "presence";
    return event;
}

// One is made per SUBSCRIBE attempt. The stack hands it back through getAppDialogSet, and its
// address is the key that leads a callback to the contact's record.
SipContactHandler::DialogSet::DialogSet(std::shared_ptr<sipusage::UserProfile> profile, uint64_t account,
                                        uint64_t contact)
    : AppDialogSet(std::move(profile)), m_account(account), m_contact(contact)
{
}

// The timer carries only the contact id, since the record may be deleted while the timer waits;
// onLocalRetry looks it up again and ignores a missing one.
void SipContactHandler::RetryTimer::Fire(double nowMs)
{
    (void)nowMs;
    m_handler.onLocalRetry(m_contact);
}

void SipContactHandler::IsComposingRecvTimer::Fire(double nowMs)
{
    (void)nowMs;
    m_handler.onIsComposingRecvTimeout(m_contact);
}

SipContactHandler::SipContactHandler(ApplEventQueue& queue) : m_queue(queue) {}

SipContactHandler::~SipContactHandler() = default;

// Milliseconds, the unit in which the timer deadlines are built. A clock function, when set,
// replaces the system time for all of them.
double SipContactHandler::Now() const
{
    return m_clock ? m_clock() : TimeUtils::CurrentTimeMs();
}

// Call this only after m_mutex is released. A page job may call OnPageLost, which locks m_mutex
// itself, and std::mutex cannot be locked twice by one thread.
void SipContactHandler::RunJobs(Jobs& jobs) const
{
    jobs.Run(m_dum, "SipContactHandler");
}

// Must not be called with m_mutex held: onMessageArrived takes m_timerMutex first and m_mutex
// second, so the reverse order could deadlock.
void SipContactHandler::AddTimer(vlm::Timer* timer)
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_timers.Add(timer);
}

// The caller holds m_mutex. The pointer is good only while the lock is held and until DeleteRecord
// runs for that contact.
SipContact* SipContactHandler::FindRecord(uint64_t contact) const
{
    auto it = m_contacts.find(contact);
    return it == m_contacts.end() ? nullptr : it->second.get();
}

// The caller holds m_mutex, and pointers or references to the record are dead afterwards. An
// unknown id is ignored. Timers still queued for the contact are not touched; they find no record
// when they fire.
void SipContactHandler::DeleteRecord(uint64_t contact)
{
    SipContact* record = FindRecord(contact);
    if (!record)
        return;
    // The other maps' entries go with their record, so that none can
    // outlive it (a superseded attempt, a pager already gone).
    for (auto it = m_dialogSets.begin(); it != m_dialogSets.end();)
        it = it->second == record ? m_dialogSets.erase(it) : std::next(it);
    for (auto it = m_pagers.begin(); it != m_pagers.end();)
        it = it->second == record ? m_pagers.erase(it) : std::next(it);
    // The record is destroyed last, because both loops above compare entries with its address.
    m_contacts.erase(contact);
}

// Stores the record and queues its first SUBSCRIBE. The return value is 0 whatever becomes of the
// subscription; its outcome arrives later as events that carry the new id.
int SipContactHandler::AddContact(uint64_t account, std::shared_ptr<sipusage::UserProfile> profile,
                                  const sipusage::NameAddr& address, uint64_t& contact, int expiry)
{
    uint64_t id = UniqueIDGenerator::NextId();
    Jobs jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto record = std::make_unique<SipContact>(account, std::move(profile), id, address, expiry);
        // The reference survives the move into the map, as only the unique_ptr moves and not the
        // record it points to.
        SipContact& added = *record;
        m_contacts[id] = std::move(record);
        // Set while the lock is still held, so the caller's variable has the id before a callback
        // can find the record and post an event for it.
        contact = id;
        Subscribe(added, jobs);
    }
    RunJobs(jobs);
    KQ_DEBUG("AddContact: succcess, aor= " << address.ToString() << " id= " << id);
    return 0;
}

// Starts a fresh attempt, for a new contact as well as for a forced or timed retry; the caller
// holds m_mutex. The dialog set entry of an earlier attempt stays in m_dialogSets until
// onTerminated or DeleteRecord removes it, so late callbacks of that attempt still reach the
// record.
void SipContactHandler::Subscribe(SipContact& record, Jobs& jobs)
{
    record.m_subscriptionState = SipContact::Subscribing;
    auto dialogSet = std::make_shared<DialogSet>(record.m_profile, record.m_account, record.m_handle);
    // Registered before the SUBSCRIBE goes out; otherwise the first callback would find no entry
    // and be taken for a stale dialog.
    m_dialogSets[dialogSet.get()] = &record;
    record.m_dialogSet = dialogSet;
    // Everything the job needs is copied out here, since it runs after m_mutex is released, when
    // the record may already be deleted.
    sipusage::UsageManager* dum = m_dum;
    sipusage::NameAddr target = record.m_address;
    std::shared_ptr<sipusage::UserProfile> profile = record.m_profile;
    int expiry = record.m_expiry;
    jobs.Add([dum, target, profile, expiry, dialogSet] {
        SipClientSubHelper::SendSubscribe(*dum, target, profile, GetEventType(), expiry, dialogSet,
                                          {PidfContents::StaticType()});
    });
}

// Only queues the request. The handle is captured by value, so this also serves subscriptions that
// have no record or whose record goes away before the job runs.
void SipContactHandler::EndSubscription(const ClientSubscriptionHandle& handle, Jobs& jobs) const
{
    jobs.Add([handle] { SipClientSubHelper::EndStackSubscription(handle, "SipContactHandler"); });
}

// Returns -2 for an unknown contact and 0 otherwise, even where the current state leaves nothing
// to do.
int SipContactHandler::RefreshContact(uint64_t contact)
{
    KQ_DEBUG("RefreshContact: id= " << contact);
    Jobs jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SipContact* record = FindRecord(contact);
        if (!record)
            return -2;
        switch (record->m_subscriptionState) {
            case SipContact::Subscribed: {
                KQ_DEBUG("RefreshContact: forcing refresh");
                ClientSubscriptionHandle handle = record->m_subscription;
                // The subscription may end between the unlock and this job, hence the second look
                // at the usage inside it.
                jobs.Add([handle] {
                    std::shared_ptr<sipusage::ClientSubscription> usage = handle.lock();
                    if (usage && !usage->isTerminated())
                        usage->requestRefresh(-1);
                });
                break;
            }
            case SipContact::LocalRetry:
                KQ_DEBUG("RefreshContact: local retry; forcing");
                // The retry timer already queued is left alone. If it fires while this attempt is
                // under way, onLocalRetry sees a state other than LocalRetry and does nothing.
                Subscribe(*record, jobs);
                break;
            case SipContact::Terminating:
                KQ_DEBUG("RefreshContact: already terminating");
                break;
            // Subscribing, AwaitingNotify and StackRetry come here: a request is already on its
            // way or the stack will send one.
            default:
                KQ_DEBUG("RefreshContact: retry in progress");
                break;
        }
    }
    RunJobs(jobs);
    return 0;
}

// Returns 0 as soon as the removal is under way. The record may live on in state Terminating until
// onTerminated confirms the end, and ContactCount includes it until then.
int SipContactHandler::RemoveContact(uint64_t contact)
{
    KQ_DEBUG("RemoveContact: id= " << contact);
    Jobs jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SipContact* record = FindRecord(contact);
        if (!record)
            return -2;
        if (RemoveContact(*record, jobs))
            DeleteRecord(contact);
    }
    RunJobs(jobs);
    return 0;
}

// Returns true when the caller must delete the record now, and false when the stack still has a
// subscription or request to finish. It does not delete by itself, because RemoveAll calls it
// while walking m_contacts.
bool SipContactHandler::RemoveContact(SipContact& record, Jobs& jobs)
{
    ClosePager(record, jobs);
    switch (record.m_subscriptionState) {
        case SipContact::Subscribed:
            KQ_DEBUG("RemoveContact: ending subscription");
            // The state changes before the end is requested, so that onTerminated takes the
            // resulting callback as the confirmation and deletes the record without posting an
            // event.
            record.m_subscriptionState = SipContact::Terminating;
            EndSubscription(record.m_subscription, jobs);
            return false;
        case SipContact::LocalRetry:
            KQ_DEBUG("RemoveContact: ending local retries immediately");
            // No SUBSCRIBE is out in this state, so nothing has to be awaited. The retry timer
            // stays queued and finds no record when it fires.
            return true;
        case SipContact::Terminating:
            KQ_DEBUG("RemoveContact: already terminating");
            return false;
        default:
            KQ_DEBUG("RemoveContact: will cancel next retry/notify");
            // Nothing is ended yet; the mark makes the next callback do it. onNewSubscription,
            // onUpdatePending and onUpdateActive each end the subscription when they see
            // Terminating, and onRequestRetry answers -1.
            record.m_subscriptionState = SipContact::Terminating;
            return false;
    }
}

void SipContactHandler::RemoveAll()
{
    Jobs jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Ids are collected first, because DeleteRecord erases from m_contacts and would
        // invalidate the iterator of the loop.
        std::vector<uint64_t> deleted;
        for (auto& [handle, record] : m_contacts)
            if (RemoveContact(*record, jobs))
                deleted.push_back(handle);
        for (uint64_t handle : deleted)
            DeleteRecord(handle);
    }
    RunJobs(jobs);
}

// Closing is final for the record: SendPage and SendMessage return -2 in state PagerClosed. The
// caller holds m_mutex and runs the queued end() later.
void SipContactHandler::ClosePager(SipContact& record, Jobs& jobs)
{
    if (record.m_pagerState != SipContact::PagerOpen)
        return;
    // Removed by id while m_pager still holds the handle. An answer that comes in after this finds
    // no entry in OnPagerResult and is dropped.
    m_pagers.erase(record.m_pager.getId());
    if (record.m_pager.isValid()) {
        // The job needs its own copy, since m_pager is reset below before the job runs.
        ClientPagerMessageHandle pager = record.m_pager;
        jobs.Add([pager] {
            if (std::shared_ptr<sipusage::ClientPagerMessage> usage = pager.lock())
                usage->end();
        });
    }
    record.m_pagerState = SipContact::PagerClosed;
    record.m_pager = ClientPagerMessageHandle();
}

// Copies a snapshot under the lock, so the caller never holds a pointer into the record. On an
// unknown contact info is left as it was.
bool SipContactHandler::GetContactInfo(uint64_t contact, ContactInfo& info) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SipContact* record = FindRecord(contact);
    if (!record)
        return false;
    info.account = record->m_account;
    info.subscriptionState = record->m_subscriptionState;
    info.pagerState = record->m_pagerState;
    info.retryDelay = record->m_retryDelay;
    // Counts text messages only; is-composing pages are tracked in m_pagesOut and never enter
    // m_pending.
    info.pending = record->m_pending.size();
    info.note = record->m_note;
    info.remoteComposing = record->m_remoteComposing;
    info.localComposing = record->m_localComposing;
    return true;
}

std::shared_ptr<SipContactHandler::DialogSet> SipContactHandler::GetDialogSet(uint64_t contact) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SipContact* record = FindRecord(contact);
    // The static cast holds because Subscribe is the one place that sets m_dialogSet, and it
    // stores a DialogSet there. The result is null for an unknown contact.
    return record ? std::static_pointer_cast<DialogSet>(record->m_dialogSet) : nullptr;
}

size_t SipContactHandler::ContactCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_contacts.size();
}

// ---------------------------------------------------------------- subscription callbacks

SipContact* SipContactHandler::FindSubscriptionRecord(const ClientSubscriptionHandle& handle,
                                                      const CallbackTexts& texts, std::shared_ptr<DialogSet>& dialogSet)
{
    // The caller holds m_mutex. Two cases give null: the usage is gone or its dialog set is not of
    // this class (foreign), or the set is ours but no longer in m_dialogSets (stale). In the stale
    // case dialogSet is still filled in.
    std::shared_ptr<sipusage::ClientSubscription> usage = handle.lock();
    dialogSet = usage ? std::dynamic_pointer_cast<DialogSet>(usage->getAppDialogSet()) : nullptr;
    if (!dialogSet) {
        KQ_DEBUG(texts.foreign);
        return nullptr;
    }
    KQ_DEBUG(texts.name << ": contactId= " << dialogSet->GetContact());
    auto it = m_dialogSets.find(dialogSet.get());
    if (it == m_dialogSets.end()) {
        KQ_DEBUG(texts.stale);
        return nullptr;
    }
    // The map, not the contact id in the dialog set, decides. Once an attempt's entry is erased,
    // its callbacks count as stale even if the contact still exists.
    return it->second;
}

// Ties the stack's subscription to the record. A normal start goes from Subscribing to
// AwaitingNotify, and an update callback then moves it to Subscribed. Without a record the
// subscription is ended, so the stack keeps none that nobody watches.
void SipContactHandler::onNewSubscription(ClientSubscriptionHandle handle, const SipMessage& notify)
{
    (void)notify;
    KQ_DEBUG("onNewSubscription: from= " << ProfileAddress(ProfileOf(handle)));
    Jobs jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::shared_ptr<DialogSet> dialogSet;
        SipContact* record =
            FindSubscriptionRecord(handle,
                                   {"onNewSubscription", "onNewSubscription: unrecognized dialog (ending)",
                                    "onNewSubscription: stale dialog (ending)"},
                                   dialogSet);
        if (!record) {
            EndSubscription(handle, jobs);
        } else if (record->m_subscriptionState == SipContact::Subscribing) {
            KQ_DEBUG("onNewSubscription: waiting for the first notify");
            record->m_subscriptionState = SipContact::AwaitingNotify;
            record->m_subscription = handle;
        } else if (record->m_subscriptionState == SipContact::Terminating) {
            // The contact was removed while its SUBSCRIBE was still out. Only now is there a
            // handle through which to end the subscription; onTerminated then deletes the record.
            KQ_DEBUG("onNewSubscription: terminating now");
            record->m_subscription = handle;
            EndSubscription(handle, jobs);
        } else {
            // Reached from AwaitingNotify, Subscribed, StackRetry or LocalRetry: the new handle
            // replaces the old one. Leaving LocalRetry also makes a waiting retry timer harmless
            // while the state stays different.
            KQ_DEBUG("onNewSubscription: subscription override");
            record->m_subscription = handle;
            record->m_subscriptionState = SipContact::AwaitingNotify;
        }
    }
    RunJobs(jobs);
}

void SipContactHandler::onUpdatePending(ClientSubscriptionHandle handle, const SipMessage& notify, bool outOfOrder)
{
    (void)notify;
    (void)outOfOrder;
    KQ_DEBUG("onUpdatePending: from= " << ProfileAddress(ProfileOf(handle)));
    // The NOTIFY is answered before the record is looked up, so it gets its 200 even if the
    // subscription is about to be ended.
    if (std::shared_ptr<sipusage::ClientSubscription> usage = handle.lock())
        usage->acceptUpdate(200);
    Jobs jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::shared_ptr<DialogSet> dialogSet;
        SipContact* record =
            FindSubscriptionRecord(handle,
                                   {"onUpdatePending", "onUpdatePending: unrecognized dialog set (ending)",
                                    "onUpdatePending: stale dialog (ending)"},
                                   dialogSet);
        if (!record || record->m_subscriptionState == SipContact::Terminating) {
            EndSubscription(handle, jobs);
        } else {
            KQ_DEBUG("onUpdatePending: state -> subscribed (no notification)");
            // The back-off is not reset here: only an active NOTIFY does that. A contact that
            // fails again after a pending one goes on with the longer wait.
            record->m_subscriptionState = SipContact::Subscribed;
            record->m_subscription = handle;
            KQ_DEBUG("onUpdatePending: sending offline notification");
            // A pending subscription tells nothing of the contact's presence, so it is shown as
            // status 0 with an empty note.
            m_queue.PostEvent(new vlm::CContactStatus(record->m_account, record->m_handle, 0, std::string()));
        }
    }
    RunJobs(jobs);
}

// Confirms the subscription first and looks at the document second. An empty, foreign or
// unreadable body therefore still leaves the contact Subscribed; it just posts no status event.
void SipContactHandler::onUpdateActive(ClientSubscriptionHandle handle, const SipMessage& notify, bool outOfOrder)
{
    (void)outOfOrder;
    KQ_DEBUG("onUpdateActive: from= " << ProfileAddress(ProfileOf(handle)));
    if (std::shared_ptr<sipusage::ClientSubscription> usage = handle.lock())
        usage->acceptUpdate(200);
    Jobs jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::shared_ptr<DialogSet> dialogSet;
        SipContact* record =
            FindSubscriptionRecord(handle,
                                   {"onUpdateActive", "onUpdateActive: unrecognized dialog set (ending)",
                                    "onUpdateActive: stale subscription (ending)"},
                                   dialogSet);
        if (!record) {
            EndSubscription(handle, jobs);
        } else if (record->m_subscriptionState == SipContact::Terminating) {
            KQ_DEBUG("onUpdateActive: terminating now");
            EndSubscription(handle, jobs);
        } else {
            if (record->m_subscriptionState == SipContact::LocalRetry)
                KQ_DEBUG("onUpdateActive: waking from local retry");
            // This also calls off a local retry: the queued timer will find Subscribed and return.
            record->m_subscriptionState = SipContact::Subscribed;
            record->m_subscription = handle;
            // The waits start again at 10 seconds; until then they grow to 20, 40 and at most 60.
            record->ResetRetryDelay();
            const std::string address = record->m_address.ToString();
            if (notify.Body().empty()) {
                KQ_DEBUG("onUpdateActive: contact " << address << " sent empty update");
            } else if (notify.ContentType() != PidfContents::StaticType()) {
                KQ_DEBUG("onUpdateActive: contact " << address << " sent unsupported type "
                                                    << MediaTypeAsWritten(notify));
            } else {
                PidfContents document(notify.Body());
                try {
                    // Only a document with a tuple that is open counts as 1. A document without
                    // any tuple gives 0, and IsOpen is not asked.
                    int status = document.HasTuple() && document.IsOpen() ? 1 : 0;
                    std::string note = document.GetNote();
                    KQ_DEBUG("onUpdateActive: contact " << address << " state= " << status << " note= " << note);
                    // Stored only after all the reads above have succeeded, so a document that
                    // throws leaves the previous note in place.
                    record->m_note = note;
                    m_queue.PostEvent(new vlm::CContactStatus(record->m_account, record->m_handle, status, note));
                } catch (const ParseException& e) {
                    // Nothing is known of the contact's presence from it: nothing to report.
                    KQ_DEBUG("onUpdateActive: contact " << address
                                                        << " sent an invalid presence document: " << e.what());
                }
            }
        }
    }
    RunJobs(jobs);
}

// Only answers the NOTIFY; the record's state and its retry delay stay as they are.
void SipContactHandler::onUpdateExtension(ClientSubscriptionHandle handle, const SipMessage& notify, bool outOfOrder)
{
    (void)notify;
    (void)outOfOrder;
    KQ_DEBUG("onUpdateExtension: from= " << ProfileAddress(ProfileOf(handle)));
    if (std::shared_ptr<sipusage::ClientSubscription> usage = handle.lock())
        usage->acceptUpdate(200);
}

// Decides who retries a failed request. A positive result hands the retry to the stack after that
// many seconds; -1 means that the stack gets no wait from us, because the local timer does it, the
// contact is being removed or the record is unknown.
int SipContactHandler::onRequestRetry(ClientSubscriptionHandle handle, int retrySeconds, const SipMessage& response)
{
    (void)response;
    KQ_DEBUG("onRequestRetry: from= " << ProfileAddress(ProfileOf(handle)));
    // Filled under m_mutex but turned into a timer only after the unlock, since m_timerMutex must
    // not be taken inside m_mutex.
    std::optional<std::pair<double, uint64_t>> timer;
    int result = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::shared_ptr<DialogSet> dialogSet;
        SipContact* record =
            FindSubscriptionRecord(handle,
                                   {"onRequestRetry", "onRequestRetry: unrecognized dialog set (ending)",
                                    "onRequestRetry: stale dialog (ending)"},
                                   dialogSet);
        if (!record)
            return -1;
        double delayMs = record->NextRetryDelay() * 1000.0;
        const std::string address = record->m_address.ToString();
        switch (record->m_subscriptionState) {
            case SipContact::Subscribing:
                KQ_DEBUG("onRequestRetry: will retry aor= " << address);
                // The very first SUBSCRIBE failed and there is no subscription to refresh, so the
                // retry is local. The state is set before onTerminated can look at it, which keeps
                // that callback from starting a second timer.
                record->m_subscriptionState = SipContact::LocalRetry;
                m_queue.PostEvent(new vlm::CContactRetrying(record->m_account, record->m_handle));
                timer.emplace(delayMs, record->m_handle);
                break;
            case SipContact::AwaitingNotify:
            case SipContact::Subscribed:
            case SipContact::StackRetry:
                KQ_DEBUG("onRequestRetry: (re-)subscription failed, retrying, aor= " << address);
                record->m_subscriptionState = SipContact::StackRetry;
                // The failed subscription's handle is dropped; a later onNewSubscription or update
                // callback brings the one to use.
                record->m_subscription = ClientSubscriptionHandle();
                result = record->NextRetryDelay();
                m_queue.PostEvent(new vlm::CContactRetrying(record->m_account, record->m_handle));
                break;
            case SipContact::LocalRetry:
                KQ_DEBUG("onRequestRetry: already in a local retry");
                break;
            default:
                KQ_DEBUG("onRequestRetry: timeout unsubscribing, giving up on aor= " << address);
                break;
        }
    }
    if (timer)
        AddTimer(new RetryTimer(Now() + timer->first, *this, timer->second));
    // The server's wait is a lower limit. With a result of 20 and retrySeconds of 30 the stack
    // waits 30; with retrySeconds of 5 it stays at 20. A result of -1 fails the first test and is
    // passed on unchanged.
    if (result > 0 && result < retrySeconds)
        result = retrySeconds;
    return result;
}

// Sorts the end of a subscription into three outcomes: the removal asked for is complete, a local
// retry follows, or the contact is lost for good and the GUI is told. message is null when the
// stack gave up without an answer.
void SipContactHandler::onTerminated(ClientSubscriptionHandle handle, const SipMessage* message)
{
    KQ_DEBUG("onTerminated: from= " << ProfileAddress(ProfileOf(handle)));
    Jobs jobs;
    double delayMs = 0;
    bool localRetry = false;
    uint64_t account = 0;
    uint64_t contact = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::shared_ptr<DialogSet> dialogSet;
        SipContact* record = FindSubscriptionRecord(
            handle, {"onTerminated", "onTerminated: unrecognized dialog", "onTerminated: stale dialog"}, dialogSet);
        if (!record)
            return;
        record->m_subscription = ClientSubscriptionHandle();
        delayMs = record->NextRetryDelay() * 1000.0;
        if (record->m_subscriptionState == SipContact::Terminating) {
            KQ_DEBUG("onTerminated: confirming termination");
            // The local shared_ptr keeps the dialog set alive, so its address is still a valid key
            // here and below.
            m_dialogSets.erase(dialogSet.get());
            DeleteRecord(record->m_handle);
            return;
        }
        if (record->m_subscriptionState == SipContact::LocalRetry) {
            // onRequestRetry has already queued the timer for this failure. Only the finished
            // attempt's entry goes; a second timer would send an extra SUBSCRIBE.
            KQ_DEBUG("onTerminated: will retry on local timer");
            m_dialogSets.erase(dialogSet.get());
            return;
        }
        bool retry = false;
        if (!message) {
            KQ_DEBUG("onTerminated: local timeout");
            retry = true;
        } else if (message->IsResponse() && message->StatusCode() >= 400 && message->StatusCode() != 403 &&
                   message->StatusCode() != 404 && message->StatusCode() != 489) {
            // A failure that may pass is tried again, such as 503 or 408. The answers 403, 404 and
            // 489 are final, and so is a NOTIFY that ends the subscription, since it is not a
            // response.
            KQ_DEBUG("onTerminated: reason unclear");
            retry = true;
        }
        m_dialogSets.erase(dialogSet.get());
        if (retry) {
            record->m_subscriptionState = SipContact::LocalRetry;
            localRetry = true;
            // Copied from the dialog set, because the record may not be touched once m_mutex is
            // released.
            account = dialogSet->GetAccount();
            contact = dialogSet->GetContact();
        } else {
            // 0 stands for a refusal, by a 403 or by a Subscription-State reason of "rejected";
            // everything else that is final reports 1. A 404 without such a reason gives 1.
            int code = 1;
            if (message->IsResponse() && message->StatusCode() == 403) {
                KQ_DEBUG("onTerminated: contact rejected us with 403");
                code = 0;
            } else if (ReasonIsRejected(*message)) {
                code = 0;
            }
            // Must come before DeleteRecord, which drops the pager's map entry but does not ask
            // the pager to end.
            ClosePager(*record, jobs);
            KQ_DEBUG("onTerminated: normal rej= " << code);
            m_queue.PostEvent(new vlm::CContactTerminated(record->m_account, record->m_handle, code, std::string()));
            DeleteRecord(record->m_handle);
        }
    }
    RunJobs(jobs);
    if (localRetry) {
        KQ_DEBUG("onTerminated: retrying local");
        // Taken only now that m_mutex is free, to keep the lock order that onMessageArrived uses.
        std::lock_guard<std::mutex> lock(m_timerMutex);
        m_timers.Add(new RetryTimer(Now() + delayMs, *this, contact));
        m_queue.PostEvent(new vlm::CContactRetrying(account, contact));
    }
}

void SipContactHandler::onLocalRetry(uint64_t contact)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SipContact* record = FindRecord(contact);
    // Timers are not cancelled when a contact is removed, refreshed or revived by a NOTIFY, so a
    // late one must be recognized here by the missing record or the changed state.
    if (!record || record->m_subscriptionState != SipContact::LocalRetry)
        return;
    KQ_DEBUG("onLocalRetry: retrying contact id= " << contact << " aor= " << record->m_address.ToString());
    // Sent once OnTimer has let go of the timer queue.
    Subscribe(*record, m_timerJobs);
}

// ---------------------------------------------------------------- pages out

int SipContactHandler::SendPage(SipContact& record, const sipusage::MessageBody& body, uint64_t messageId, Jobs& jobs)
{
    // The pager is made with the first page and reused for all later ones of the contact. The
    // caller holds m_mutex; a result of -2 means that nothing was queued.
    switch (record.m_pagerState) {
        case SipContact::NoPager:
            if (!m_dum)
                return -2;
            record.m_pager = m_dum->makePagerMessage(record.m_address, record.m_profile);
            record.m_pagerState = SipContact::PagerOpen;
            // The pager's id is the only way back from onSuccess and onFailure to the record.
            m_pagers[record.m_pager.getId()] = &record;
            break;
        case SipContact::PagerOpen:
            break;
        default:
            return -2;
    }
    bool composing = messageId == kNone;
    // Noted before the job runs, so that even an immediate answer finds its entry in
    // OnPagerResult.
    record.m_pagesOut.push_back(composing);
    ClientPagerMessageHandle pager = record.m_pager;
    uint64_t contact = record.m_handle;
    // Captures the contact id instead of the record, which may be deleted before the job runs. The
    // pager may also have ended in the meantime; the page is then reported as lost, so that its
    // message does not wait for an answer that cannot come.
    jobs.Add([this, pager, body, contact, messageId] {
        std::shared_ptr<sipusage::ClientPagerMessage> usage = pager.lock();
        if (usage && !usage->isTerminated())
            usage->page(body);
        else
            OnPageLost(contact, messageId);
    });
    return 0;
}

int SipContactHandler::SendMessage(uint64_t contact, int length, const char* text, uint64_t& message)
{
    // A null text is accepted only with length 0. Since the length is given, the text needs no
    // terminating zero and may contain zero bytes.
    if (length < 0 || (length > 0 && !text))
        return -2;
    Jobs jobs;
    int result = -2;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SipContact* record = FindRecord(contact);
        if (!record)
            return -2;
        // Sending a message ends our own composing state without an indication of its own. The
        // next "composing" from the GUI is then a change again and not skipped as redundant.
        record->m_localComposing = false;
        std::string bytes(text ? text : "", static_cast<size_t>(length));
        if (record->m_pagerState == SipContact::PagerClosed)
            return -2;
        uint64_t id = UniqueIDGenerator::NextId();
        result = SendPage(*record, sipusage::MessageBody{"text/plain", bytes}, id, jobs);
        if (result == 0) {
            // The id and the pending text are in place before RunJobs sends the page, as the
            // answer may come back at once. On a failure message stays unset.
            message = id;
            record->PushPending(id, std::move(bytes));
        }
    }
    RunJobs(jobs);
    return result;
}

// Any state other than 0 means composing. An unchanged state returns -2, the same value as an
// unknown contact, and sends no page.
int SipContactHandler::SetMessageComposingState(uint64_t contact, int state)
{
    Jobs jobs;
    int result = -2;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SipContact* record = FindRecord(contact);
        if (!record)
            return -2;
        bool composing = state != 0;
        if (record->m_localComposing == composing) {
            KQ_DEBUG("SetMessageComposingState: skipping redundant notification for state " << state);
            return -2;
        }
        record->m_localComposing = composing;
        resip::IsComposingContents indication(
            composing ? resip::IsComposingContents::Active : resip::IsComposingContents::Idle, kComposingRefreshSeconds,
            std::string(), std::string());
        // kNone in place of a message id marks the page as is-composing, so its answer is not
        // taken for a message's.
        result = SendPage(*record, sipusage::MessageBody{resip::IsComposingContents::StaticType(), indication.Encode()},
                          kNone, jobs);
    }
    RunJobs(jobs);
    return result;
}

void SipContactHandler::onSuccess(ClientPagerMessageHandle handle, const SipMessage& response)
{
    (void)response;
    OnPagerResult(handle, false, 200);
}

void SipContactHandler::onFailure(ClientPagerMessageHandle handle, const SipMessage& response,
                                  const sipusage::MessageBody& body)
{
    (void)body;
    OnPagerResult(handle, true, response.StatusCode());
}

// Matches an answer to its page by order, as the handle names only the pager. With a typing page
// and then a text out, m_pagesOut is {true, false}: the first answer takes true and leaves
// m_pending alone, the second takes false and reports the oldest message.
void SipContactHandler::OnPagerResult(const ClientPagerMessageHandle& handle, bool failed, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_pagers.find(handle.getId());
    if (it == m_pagers.end())
        return;
    SipContact& record = *it->second;
    // The pager answers its pages in the order they were given.
    if (!record.m_pagesOut.empty()) {
        bool composing = record.m_pagesOut.front();
        record.m_pagesOut.pop_front();
        if (composing) {
            KQ_DEBUG("OnPagerResult: is-composing indication to " << record.m_address.ToString() << " answered "
                                                                  << status);
            return;
        }
    }
    std::string text;
    uint64_t id = record.PopPending(text);
    // No message is waiting, so there is nothing to report and no event is posted.
    if (id == kNone)
        return;
    if (!failed)
        m_queue.PostEvent(new vlm::CMessageSent(record.m_account, record.m_handle, id, std::move(text)));
    else
        m_queue.PostEvent(new vlm::CMessageFailed(record.m_account, record.m_handle, id, std::move(text),
                                                  m_statusToCause ? m_statusToCause(status) : 0));
}

void SipContactHandler::OnPageLost(uint64_t contact, uint64_t messageId)
{
    // Runs from a page job and takes the lock itself. The contact may have been deleted since the
    // page was queued, in which case nobody is told.
    std::lock_guard<std::mutex> lock(m_mutex);
    SipContact* record = FindRecord(contact);
    if (!record)
        return;
    KQ_DEBUG("SipContactHandler: the pager of " << record->m_address.ToString() << " is gone; page not sent");
    if (!record->m_pagesOut.empty())
        record->m_pagesOut.pop_back();
    // An is-composing page has no entry in m_pending and no event of its own.
    if (messageId == kNone)
        return;
    // Searched by id and not taken from the front, because older messages may still be waiting for
    // their own answers.
    for (auto it = record->m_pending.begin(); it != record->m_pending.end(); ++it) {
        if (it->first != messageId)
            continue;
        std::string text = std::move(it->second);
        // The text is moved out before the entry is destroyed, and the loop is left right after,
        // as the iterator is no longer valid.
        record->m_pending.erase(it);
        m_queue.PostEvent(new vlm::CMessageFailed(record->m_account, record->m_handle, messageId, std::move(text),
                                                  m_statusToCause ? m_statusToCause(kLostPageStatus) : 0));
        return;
    }
}

// ---------------------------------------------------------------- pages in

void SipContactHandler::PostIdleReport(SipContact& record)
{
    record.m_remoteComposing = false;
    // Called on a timeout or on a plain message, when there is no indication to quote; the names
    // therefore come from the watched address and the content type and last-active fields are
    // empty.
    m_queue.PostEvent(new vlm::CContactIsComposing(record.m_account, record.m_handle, record.m_address.Uri().User(),
                                                   record.m_address.DisplayName(), std::string(), 0, std::string()));
}

bool SipContactHandler::ReceiveComposing(SipContact& record, const resip::IsComposingContents& indication,
                                         const sipusage::NameAddr& from)
{
    // The caller holds both mutexes, since timers are added here. True means the indication is
    // dealt with; false leaves it to onMessageArrived to post the event, as with an idle that
    // follows an idle.
    bool active = indication.GetState() == resip::IsComposingContents::Active;
    if (active == record.m_remoteComposing) {
        // A peer that refreshes its "active" is still typing: its idle
        // time starts again, and the GUI knows already.
        if (!active)
            return false;
        // onMessageArrived has already removed the previous idle timer. Were it still queued, it
        // would report the peer idle too early.
        auto* timer = new IsComposingRecvTimer(Now() + kIdleTimeoutMs, *this, record.m_handle);
        record.m_idleTimer = timer;
        m_timers.Add(timer);
        return true;
    }
    record.m_remoteComposing = active;
    if (active) {
        auto* timer = new IsComposingRecvTimer(Now() + kIdleTimeoutMs, *this, record.m_handle);
        record.m_idleTimer = timer;
        m_timers.Add(timer);
    }
    // The sender's own user and display name are passed on, not those stored for the contact.
    m_queue.PostEvent(new vlm::CContactIsComposing(record.m_account, record.m_handle, from.Uri().User(),
                                                   from.DisplayName(), indication.GetContentType(),
                                                   indication.GetState(), indication.GetLastActive()));
    return true;
}

void SipContactHandler::onIsComposingRecvTimeout(uint64_t contact)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SipContact* record = FindRecord(contact);
    // A peer that has already gone idle was reported then; a second report would be redundant.
    if (!record || !record->m_remoteComposing)
        return;
    KQ_DEBUG("onIsComposingRecvTimeout: idle timeout id= " << contact << " aor= " << record->m_address.ToString());
    record->m_idleTimer = nullptr;  // the queue deletes the fired timer itself
    PostIdleReport(*record);
}

// Takes an incoming page in three steps: read an is-composing document, update the matching
// contact under the locks, then post one event for the page and accept it. An idle report caused
// by a plain message is posted during the second step, so it reaches the queue before the message
// itself.
void SipContactHandler::onMessageArrived(sipusage::ServerPagerMessageHandle handle, const SipMessage& message)
{
    std::shared_ptr<sipusage::ServerPagerMessage> usage = handle.lock();
    std::shared_ptr<sipusage::UserProfile> profile = usage ? usage->getUserProfile() : nullptr;
    KQ_DEBUG("onMessageArrived for: " << ProfileAddress(profile));
    // No usage, no profile or no lookup function leaves the account at kNone; the contacts are
    // then not searched, but the page is still posted.
    uint64_t account = m_accountOf && profile ? m_accountOf(profile.get()) : kNone;
    sipusage::NameAddr from;
    message.GetFrom(from);

    std::optional<resip::IsComposingContents> indication;
    bool hasBody = !message.Body().empty();
    if (hasBody && message.ContentType() == resip::IsComposingContents::StaticType()) {
        // Keeps the indication's XML from being posted below as a message text.
        hasBody = false;
        indication.emplace(message.Body());
        try {
            // Called only for the exception it throws on a bad document. This must happen here, as
            // the later uses of the indication stand outside any try block and partly inside the
            // locks.
            indication->GetState();
        } catch (const ParseException& e) {
            // The sender learns at once that its document did not read,
            // instead of waiting for the layer's answer to an unanswered request.
            KQ_DEBUG("onMessageArrived: invalid im-iscomposing+xml: " << e.what());
            if (usage)
                usage->reject(400);
            if (m_errorSink)
                m_errorSink(e);
            // Leaves before the final accept, so the request gets one answer, and before any
            // contact's composing state is changed.
            return;
        }
    }

    uint64_t contact = kNone;
    bool consumed = false;
    if (account == kNone) {
        KQ_DEBUG("onMessageArrived: can't match a local user");
    } else {
        // Both locks are needed because the timer queue and the records change together. The timer
        // lock comes first; onRequestRetry and onTerminated release m_mutex before they take it.
        std::lock_guard<std::mutex> timerLock(m_timerMutex);
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [id, record] : m_contacts) {
            // Both user and host: a sender of another domain is not the contact.
            const sipusage::SipUri& watched = record->m_address.Uri();
            if (record->m_account != account || watched.User() != from.Uri().User() ||
                !sipusage::EqualsNoCase(watched.Host(), from.Uri().Host()))
                continue;
            contact = id;
            KQ_DEBUG("onMessageArrived: matched contact= " << id << " aor= " << record->m_address.ToString());
            // Anything the contact sends stops the running idle timer. A renewed "active" gets a
            // new one in ReceiveComposing, and a plain message ends the composing state.
            if (record->m_idleTimer) {
                m_timers.Remove(record->m_idleTimer);
                record->m_idleTimer = nullptr;
            }
            if (indication)
                consumed = ReceiveComposing(*record, *indication, from);
            else if (record->m_remoteComposing)
                PostIdleReport(*record);
            // The first match takes the page, so with one address watched twice under the same
            // account only one record changes.
            break;
        }
    }

    if (hasBody) {
        // Also posted for senders who are not contacts; contact, and account if no local user
        // matched, is then kNone.
        m_queue.PostEvent(new vlm::CMessageReceived(account, contact, from.Uri().User(), from.DisplayName(),
                                                    MediaTypeAsWritten(message), message.Body()));
    } else if (indication && !consumed) {
        // Reached when no contact matched or ReceiveComposing returned false, so no indication is
        // posted twice.
        m_queue.PostEvent(new vlm::CContactIsComposing(account, contact, from.Uri().User(), from.DisplayName(),
                                                       indication->GetContentType(), indication->GetState(),
                                                       indication->GetLastActive()));
    } else if (!indication) {
        KQ_DEBUG("onMessageArrived: can't handle message");
    }
    // A page without usable content or without a matching user is accepted as well; only an
    // unreadable is-composing document is refused, further up.
    if (usage)
        usage->accept(200);
}
