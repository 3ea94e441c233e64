// The base of the handlers for event packages an account subscribes to about itself.
#include "presence/sip_client_sub_helper.h"

#include <algorithm>

#include "core/log.h"
#include "core/time_utils.h"
#include "sip_usage/client_subscription.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/token_params.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

using sipusage::ClientSubscriptionHandle;
using sipusage::SipMessage;

namespace {

// Drives subscription records through a state machine, from the SUBSCRIBE through the stack's
// callbacks to an end or a new try. StartSubscription ties a record to a fresh DialogSet, and the
// callbacks find it again through that set with FindSub. After a failure either the stack retries,
// with the delay onRequestRetry returns, or a RetryTimer is queued that leads from OnTimer back to
// StartSubscription. A stop often just sets Terminating, which later callbacks and the timer check
// before they act. State changes are made under m_subMutex, which is taken after m_timerMutex
// where both are needed.
std::string DefaultFromOf(const std::shared_ptr<sipusage::UserProfile>& profile)
{
    return profile ? profile->getDefaultFrom().ToString() : std::string("(no profile)");
}

// A termination by the server that needs no retry: its NOTIFY said
// terminated, or the SUBSCRIBE was answered below 400, or with a code that
// will not change by asking again (RFC 6665 4.1.2.4 and 8.3.3).
bool IsNormalTermination(const SipMessage& message)
{
    // A request here is the NOTIFY that ended the subscription, so it has no status code to look
    // at.
    if (message.IsRequest())
        return true;
    int code = message.StatusCode();
    // For example 404 ends the subscription for good, while 408 or 503 makes onTerminated start a
    // local retry.
    return code <= 399 || code == 403 || code == 404 || code == 489;
}

// True for a header such as "terminated;reason=rejected", in any letter case and with or without
// quotes. A missing or unreadable header, or one without a reason, counts as not rejected.
bool ReasonIsRejected(const SipMessage& message)
{
    const std::string* state = message.Header("Subscription-State");
    sipusage::TokenParams parsed;
    if (!state || !sipusage::TokenParams::Parse(*state, parsed))
        return false;
    std::optional<std::string> reason = parsed.Params().Get("reason");
    return reason && sipusage::EqualsNoCase(sipusage::Unquote(*reason), "rejected");
}

}  // namespace

// The base is initialised before m_sub, so the profile is read from `sub` before the move empties
// it. A null record gives a null profile, and FindSub later reports such a set as lost.
SipClientSubHelper::DialogSet::DialogSet(std::shared_ptr<ClientSub> sub)
    : AppDialogSet(sub ? sub->GetProfile() : nullptr), m_sub(std::move(sub))
{
}

// The timer shares ownership of its record, so the record still exists here even if the subclass
// has dropped it from its map.
void SipClientSubHelper::RetryTimer::Fire(double nowMs)
{
    (void)nowMs;
    m_helper.OnLocalRetry(m_sub);
}

SipClientSubHelper::SipClientSubHelper(ApplEventQueue& queue) : m_queue(queue) {}

SipClientSubHelper::~SipClientSubHelper() = default;

double SipClientSubHelper::Now() const
{
    return m_clock ? m_clock() : TimeUtils::CurrentTimeMs();
}

// The retry delay is left as it is, so a record that comes back through OnLocalRetry keeps its
// lengthened wait. Without a record or a usage manager nothing is sent and the state stays
// unchanged.
void SipClientSubHelper::StartSubscription(std::shared_ptr<ClientSub> sub)
{
    if (!sub || !m_dum) {
        KQ_DEBUG("StartSubscription: missing initialization");
        return;
    }
    KQ_DEBUG("StartSubscription: sub= " << sub.get());
    {
        // Set before the request goes out, because onNewSubscription and onRequestRetry read
        // Subscribing as "the first SUBSCRIBE is still open".
        std::lock_guard<std::recursive_mutex> lock(m_subMutex);
        sub->m_State = ClientSub::Subscribing;
    }
    auto dialogSet = std::make_shared<DialogSet>(sub);
    // The stack's objects live on the SIP thread; from the GUI thread the
    // request is made and sent there.
    sipusage::UsageManager* dum = m_dum;
    // The event and the accepted types are copied, and the lambda does not capture `this`: it may
    // run later on another thread and must not read the helper's members there.
    std::string event = GetEventType();
    std::vector<std::string> accepted = m_acceptedTypes;
    dum->runOnSipThread([dum, sub, dialogSet, event, accepted] {
        SendSubscribe(*dum, sub->GetTarget(), sub->GetProfile(), event, sub->GetExpires(), dialogSet, accepted);
    });
}

void SipClientSubHelper::SendSubscribe(sipusage::UsageManager& dum, const sipusage::NameAddr& target,
                                       const std::shared_ptr<sipusage::UserProfile>& profile,
                                       const std::string& event, int expires,
                                       std::shared_ptr<sipusage::AppDialogSet> dialogSet,
                                       const std::vector<std::string>& accepted)
{
    // A negative duration is raised to 0 first; cast directly, -1 would become 4294967295 seconds.
    std::shared_ptr<SipMessage> request = dum.makeSubscription(
        target, profile, event, static_cast<uint32_t>(std::max(0, expires)), std::move(dialogSet));
    if (!accepted.empty()) {
        std::string types;
        // Joins the types with a comma and a blank between them, so "a" and "b" give "a, b" with
        // no leading comma.
        for (const std::string& type : accepted)
            types += (types.empty() ? "" : ", ") + type;
        if (const std::string* existing = request->Header("Accept"))
            request->SetHeader("Accept", *existing + ", " + types);
        else
            request->AddHeader("Accept", types);
    }
    // A transport the address of record names must hold for the request
    // itself, not only for its To.
    if (std::optional<std::string> transport = target.Uri().Params().Get("transport")) {
        // With a target that has ";transport=tcp", the Request-URI gets the same parameter,
        // replacing a transport it already had. If the Request-URI cannot be read, the request
        // goes out unchanged.
        sipusage::SipUri requestUri;
        if (request->GetRequestUri(requestUri)) {
            requestUri.Params().Set("transport", *transport);
            request->SetRequestUri(requestUri.ToString());
        }
    }
    dum.send(request);
}

void SipClientSubHelper::EndStackSubscription(const ClientSubscriptionHandle& handle, const char* where)
{
    // The handle may name a subscription the stack has ended meanwhile (its
    // onTerminated is then on its way); there is nothing left to end.
    std::shared_ptr<sipusage::ClientSubscription> usage = handle.lock();
    if (!usage || usage->isTerminated()) {
        KQ_DEBUG(where << ": subscription " << handle.getId() << " already gone");
        return;
    }
    usage->end();
}

// What happens depends on the state: an established subscription is ended at once, while the other
// states are only marked and left for a later callback or the timer to notice. Calling it twice
// does no harm, as the second call finds Terminating.
void SipClientSubHelper::StopSubscription(std::shared_ptr<ClientSub> sub)
{
    if (!sub || !m_dum) {
        KQ_DEBUG("StopSubscription: missing initialization");
        return;
    }
    KQ_DEBUG("StopSubscription: " << sub.get());
    std::lock_guard<std::recursive_mutex> lock(m_subMutex);
    switch (sub->m_State) {
    case ClientSub::Subscribed:
        KQ_DEBUG("StopSubscription: ending subscription ");
        // The state changes before the stack is told, so that the resulting onTerminated takes
        // this for a wanted end and does not retry.
        sub->m_State = ClientSub::Terminating;
        EndStackSubscription(sub->m_Handle, "StopSubscription");
        break;
    case ClientSub::LocalRetry:
        KQ_DEBUG("StopSubscription: ending local retries immediately");
        // There is no stack subscription to end here. The queued timer is not removed, but
        // OnLocalRetry finds the state changed and sends nothing.
        sub->m_State = ClientSub::Terminating;
        break;
    case ClientSub::Terminating:
        KQ_DEBUG("StopSubscription: already terminating");
        break;
    // Covers Subscribing, NewSubscription and Resubscribing. The next update ends the subscription
    // when it sees Terminating, and onRequestRetry answers -1 instead of granting another try.
    default:
        KQ_DEBUG("StopSubscription: will cancel next retry/notify");
        sub->m_State = ClientSub::Terminating;
        break;
    }
}

// The lock is held while the timers fire, and OnLocalRetry then takes m_subMutex. This fixes the
// order of the two locks for the rest of the class.
size_t SipClientSubHelper::OnTimer(double nowMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_timerMutex);
    return m_timers.Process(nowMs);
}

std::optional<double> SipClientSubHelper::NextTimerMs() const
{
    std::lock_guard<std::recursive_mutex> lock(m_timerMutex);
    return m_timers.NextExpiryMs();
}

void SipClientSubHelper::SetTimerWake(std::function<void()> wake)
{
    std::lock_guard<std::recursive_mutex> lock(m_timerMutex);
    m_timers.SetAddedHook(std::move(wake));
}

void SipClientSubHelper::LogOpening(const char* opening, const ClientSubscriptionHandle& handle) const
{
    std::shared_ptr<sipusage::ClientSubscription> usage = handle.lock();
    KQ_DEBUG(opening << handle.getId() << ", " << DefaultFromOf(usage ? usage->getUserProfile() : nullptr));
}

// Goes from the handle to its stack subscription, to the dialog set and to the record. A
// subscription that is already gone is reported with the `foreign` text too, since there is no
// dialog set to look at.
std::shared_ptr<SipClientSubHelper::ClientSub> SipClientSubHelper::FindSub(const ClientSubscriptionHandle& handle,
                                                                            const CallbackTexts& texts) const
{
    std::shared_ptr<sipusage::ClientSubscription> usage = handle.lock();
    auto dialogSet = usage ? std::dynamic_pointer_cast<DialogSet>(usage->getAppDialogSet()) : nullptr;
    if (!dialogSet) {
        KQ_DEBUG(texts.foreign);
        return nullptr;
    }
    std::shared_ptr<ClientSub> sub = dialogSet->GetSub();
    if (!sub) {
        KQ_DEBUG(texts.lost);
        return nullptr;
    }
    KQ_DEBUG(texts.record << sub.get());
    return sub;
}

void SipClientSubHelper::onUpdateActive(ClientSubscriptionHandle handle, const SipMessage& notify, bool outOfOrder)
{
    LogOpening("onUpdateActive for ", handle);
    // Accepted before the record is looked up, so a NOTIFY is answered even when the subscription
    // is then ended as unknown or unwanted.
    handle->acceptUpdate(200);
    std::lock_guard<std::recursive_mutex> lock(m_subMutex);
    std::shared_ptr<ClientSub> sub = FindSub(handle,
                                             {"onUpdateActive: unrecognized dialog set (ending)",
                                              "onUpdateActive: sub= ", "onUpdateActive: lost the sub (ending)"});
    if (!sub) {
        EndStackSubscription(handle, "onUpdateActive");
        return;
    }
    // Must come before the state is set below; otherwise a late NOTIFY would turn a stopped record
    // back into Subscribed.
    if (sub->m_State == ClientSub::Terminating) {
        KQ_DEBUG("onUpdateActive: terminating now");
        EndStackSubscription(handle, "onUpdateActive");
        return;
    }
    if (sub->m_State == ClientSub::LocalRetry)
        KQ_DEBUG("onUpdateActive: waking from local retry");
    // Leaving LocalRetry here also disarms a timer that is still queued, since OnLocalRetry acts
    // in that state only.
    sub->m_State = ClientSub::Subscribed;
    // Only an active NOTIFY resets the delay; pending and extension updates leave it as lengthened
    // by earlier failures.
    sub->m_nRetryInterval = kFirstRetrySeconds;
    sub->m_Handle = handle;
    OnRealUpdate(sub, notify, outOfOrder);
}

void SipClientSubHelper::onUpdatePending(ClientSubscriptionHandle handle, const SipMessage& notify, bool outOfOrder)
{
    (void)notify;
    (void)outOfOrder;
    LogOpening("onUpdatePending for ", handle);
    handle->acceptUpdate(200);
    std::lock_guard<std::recursive_mutex> lock(m_subMutex);
    std::shared_ptr<ClientSub> sub = FindSub(handle,
                                             {"onUpdatePending: unrecognized dialog set (ending)",
                                              "onUpdatePending: sub= ", "onUpdatePending: lost the sub (ending)"});
    if (!sub) {
        EndStackSubscription(handle, "onUpdatePending");
        return;
    }
    sub->m_Handle = handle;
    if (sub->m_State == ClientSub::Terminating) {
        KQ_DEBUG("onUpdatePending: terminating now");
        EndStackSubscription(handle, "onUpdatePending");
        return;
    }
    // The body of a pending NOTIFY is not read: nothing is granted yet.
    KQ_DEBUG("onUpdatePending: state -> subscribed (no notification)");
    sub->m_State = ClientSub::Subscribed;
}

// Handled like a pending update: the record becomes Subscribed, but OnRealUpdate is not called and
// the retry delay is not reset.
void SipClientSubHelper::onUpdateExtension(ClientSubscriptionHandle handle, const SipMessage& notify,
                                           bool outOfOrder)
{
    (void)notify;
    (void)outOfOrder;
    LogOpening("onUpdateExtension for ", handle);
    handle->acceptUpdate(200);
    std::lock_guard<std::recursive_mutex> lock(m_subMutex);
    std::shared_ptr<ClientSub> sub =
        FindSub(handle,
                {"onUpdateExtension: unrecognized dialog set (ending)", "onUpdateExtension: sub= ",
                 "onUpdateExtension: lost the sub (ending)"});
    if (!sub) {
        EndStackSubscription(handle, "onUpdateExtension");
        return;
    }
    sub->m_Handle = handle;
    if (sub->m_State == ClientSub::Terminating) {
        KQ_DEBUG("onUpdateExtension: terminating now");
        EndStackSubscription(handle, "onUpdateExtension");
        return;
    }
    KQ_DEBUG("onUpdateExtension: state -> subscribed (no notification)");
    sub->m_State = ClientSub::Subscribed;
}

void SipClientSubHelper::onNewSubscription(ClientSubscriptionHandle handle, const SipMessage& notify)
{
    (void)notify;
    LogOpening("onNewSubscription for ", handle);
    std::lock_guard<std::recursive_mutex> lock(m_subMutex);
    std::shared_ptr<ClientSub> sub = FindSub(handle,
                                             {"onNewSubscription: unrecognized dialog (ending)",
                                              "onNewSubscription: sub= ", "onNewSubscription: lost the sub (ending)"});
    if (!sub) {
        EndStackSubscription(handle, "onNewSubscription");
        return;
    }
    // A record still waiting for its first SUBSCRIBE moves on, and a stopped one is ended right
    // away. In the other states the new subscription takes the place of the old one, and the
    // record follows the new handle from then on.
    switch (sub->m_State) {
    case ClientSub::Subscribing:
        KQ_DEBUG("onNewSubscription: waiting for the first notify");
        sub->m_State = ClientSub::NewSubscription;
        sub->m_Handle = handle;
        break;
    case ClientSub::Terminating:
        KQ_DEBUG("onNewSubscription: terminating now");
        sub->m_Handle = handle;
        EndStackSubscription(handle, "onNewSubscription");
        break;
    default:
        KQ_DEBUG("onNewSubscription: subscription override " << sub->m_Handle.getId() << " => " << handle.getId());
        sub->m_State = ClientSub::NewSubscription;
        sub->m_Handle = handle;
        break;
    }
}

void SipClientSubHelper::onTerminated(ClientSubscriptionHandle handle, const SipMessage* message)
{
    LogOpening("onTerminated: for ", handle);
    // LocalRetry below adds to the timer queue. Taking this lock only then, with m_subMutex
    // already held, would reverse the order OnTimer uses and could deadlock with another thread.
    std::lock_guard<std::recursive_mutex> timerLock(m_timerMutex);
    std::lock_guard<std::recursive_mutex> lock(m_subMutex);
    std::shared_ptr<ClientSub> sub = FindSub(
        handle, {"onTerminated: unrecognized dialog", "onTerminated: sub= ", "onTerminated: lost the sub"});
    if (!sub)
        return;
    // The stack's subscription is over, so the record must not keep a handle to it, whichever
    // branch follows.
    sub->m_Handle = ClientSubscriptionHandle();
    if (sub->m_State == ClientSub::Terminating) {
        KQ_DEBUG("onTerminated: confirming termination");
        OnRealTerminated(sub, true);
        return;
    }
    // onRequestRetry has already queued the timer for this failure. Going on would queue a second
    // one and double the delay twice.
    if (sub->m_State == ClientSub::LocalRetry) {
        KQ_DEBUG("onTerminated: will retry on local timer");
        return;
    }
    if (!message) {
        KQ_DEBUG("onTerminated: local timeout");
        LocalRetry(sub);
        return;
    }
    if (!IsNormalTermination(*message)) {
        KQ_DEBUG("onTerminated: reason unclear (retrying)");
        LocalRetry(sub);
        return;
    }
    // Stays true for an end without rejection, such as a 404 or a NOTIFY with another reason, and
    // turns false for a 403 or the reason "rejected".
    bool flag = true;
    if (message->IsResponse() && message->StatusCode() == 403) {
        KQ_DEBUG("onTerminated: contact rejected us with 403");
        flag = false;
    } else if (ReasonIsRejected(*message)) {
        flag = false;
    }
    KQ_DEBUG("onTerminated: normal rej= " << (flag ? 1 : 0));
    // The record returns to its starting state before the subclass is told.
    sub->m_State = ClientSub::Subscribing;
    OnRealTerminated(sub, flag);
}

// Returns the seconds until the stack should try again, or -1 when it should not. Which one
// depends on whether the subscription had been set up: a failed first SUBSCRIBE is retried by our
// own timer, a failed refresh by the stack.
int SipClientSubHelper::onRequestRetry(ClientSubscriptionHandle handle, int retrySeconds, const SipMessage& response)
{
    (void)response;
    LogOpening("onRequestRetry for ", handle);
    std::shared_ptr<sipusage::ClientSubscription> usage = handle.lock();
    if (!usage || !usage->getUserProfile()) {
        KQ_DEBUG("onRequestRetry without UserProfile (ending)");
        return -1;
    }
    std::lock_guard<std::recursive_mutex> timerLock(m_timerMutex);
    std::lock_guard<std::recursive_mutex> lock(m_subMutex);
    std::shared_ptr<ClientSub> sub = FindSub(handle,
                                             {"onRequestRetry: unrecognized dialog set (ending)",
                                              "onRequestRetry: sub= ", "onRequestRetry: lost the sub (ending)"});
    if (!sub)
        return -1;
    switch (sub->m_State) {
    case ClientSub::Subscribing:
        // The first SUBSCRIBE failed: the stack gives up, and a new one
        // goes out in a new dialog set when the local timer fires.
        KQ_DEBUG("onRequestRetry: will retry locally aor= " << sub->GetTarget().ToString());
        LocalRetry(sub);
        return -1;
    case ClientSub::LocalRetry:
        KQ_DEBUG("onRequestRetry: already in a local retry");
        return -1;
    case ClientSub::Terminating:
        KQ_DEBUG("onRequestRetry: timeout unsubscribing, giving up on aor= " << sub->GetTarget().ToString());
        return -1;
    default: {
        KQ_DEBUG("onRequestRetry: (re-)subscription failed, retrying, aor= " << sub->GetTarget().ToString());
        sub->m_State = ClientSub::Resubscribing;
        sub->m_Handle = ClientSubscriptionHandle();
        int delay = sub->m_nRetryInterval;
        sub->m_nRetryInterval = std::min(2 * delay, kMaxRetrySeconds);
        OnRealRetry(sub);
        // The longer wait wins: with our delay at 10 and 30 passed in the result is 30, with our
        // delay at 40 it is 40.
        return std::max(delay, retrySeconds);
    }
    }
}

// Uses the current delay and stores the doubled one for next time, so repeated failures wait 10,
// 20, 40, 60 and then 60 seconds again.
void SipClientSubHelper::LocalRetry(const std::shared_ptr<ClientSub>& sub)
{
    sub->m_State = ClientSub::LocalRetry;
    int delay = sub->m_nRetryInterval;
    sub->m_nRetryInterval = std::min(2 * delay, kMaxRetrySeconds);
    // The delay is in seconds and the clock in milliseconds, hence the factor of 1000.
    m_timers.Add(new RetryTimer(Now() + delay * 1000.0, *this, sub));
    OnRealRetry(sub);
}

void SipClientSubHelper::OnLocalRetry(const std::shared_ptr<ClientSub>& sub)
{
    std::lock_guard<std::recursive_mutex> lock(m_subMutex);
    // An update or a stop may have overtaken the retry.
    if (sub->m_State != ClientSub::LocalRetry)
        return;
    KQ_DEBUG("onLocalRetry: retrying " << sub.get() << ", target aor= " << sub->GetTarget().ToString());
    StartSubscription(sub);
}

void SipClientSubHelper::GiveUpUnlessCurrent(AccountSubs& subs, std::mutex& mutex, const std::shared_ptr<ClientSub>& sub)
{
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = subs.find(sub->GetUserId());
        // Compares the record itself, not just the account: after a remove and add the same user
        // id leads to a different record. The inner scope releases the map mutex before
        // StopSubscription takes m_subMutex, which comes earlier in the lock order.
        current = it != subs.end() && it->second == sub;
    }
    if (!current) {
        KQ_DEBUG("OnRealRetry: unhandled subscription, giving up");
        StopSubscription(sub);
    }
}

void SipClientSubHelper::ForgetIfCurrent(AccountSubs& subs, std::mutex& mutex, const std::shared_ptr<ClientSub>& sub)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = subs.find(sub->GetUserId());
    // A newer record under the same user id stays in the map, so a late end of the old one cannot
    // drop it.
    if (it != subs.end() && it->second == sub)
        subs.erase(it);
    else
        KQ_DEBUG("OnRealTerminated: already given up on " << sub->GetTarget().ToString());
}
