// Watcher-information subscriptions of the accounts that publish their presence.
#include "presence/sip_presence_watcher.h"

#include "core/appl_event_queue.h"
#include "core/log.h"
#include "presence/subscription_request_event.h"
#include "presence/watcherinfo_contents.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/user_profile.h"

namespace {

// The URI without its parameters: a watcher list names the account's
// resource with or without them (a transport, for one).
sipusage::SipUri WithoutParams(sipusage::SipUri uri)
{
    // The parameter is a copy, so the caller's URI keeps its parameters.
    uri.Params() = sipusage::ParamList();
    return uri;
}

}  // namespace

const std::string SipPresenceWatcher::s_EventType = "presence.winfo";

// OnRealUpdate also uses this address to pick the account's list out of a document, so the
// subscription and the match rest on the same URI.
sipusage::NameAddr SipPresenceWatcher::Presence::GetTarget() const
{
    return GetProfile()->getDefaultFrom();
}

SipPresenceWatcher::SipPresenceWatcher(ApplEventQueue& queue) : SipClientSubHelper(queue)
{
    // OnRealUpdate drops bodies of another type, so this must remain the type it compares with.
    AddAcceptedType(WatcherinfoContents::StaticType());
}

int SipPresenceWatcher::AddPresence(uint64_t userId, std::shared_ptr<sipusage::UserProfile> profile)
{
    if (!profile) {
        KQ_DEBUG("AddPresence: user " << userId << " has no profile");
        return -2;
    }
    KQ_DEBUG("AddPresence: user " << userId << " aor= " << profile->getDefaultFrom().ToString());
    std::shared_ptr<ClientSub> presence;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        // An account that is already added keeps its record, with the watchers and version learned
        // so far; it must be removed before it can be added again.
        if (m_presences.count(userId)) {
            KQ_DEBUG("AddPresence: user " << userId << " already added");
            return -2;
        }
        presence = std::make_shared<Presence>(userId, std::move(profile));
        m_presences[userId] = presence;
    }
    // The map lock ends before this call, so the base class does not run under m_mapMutex, which
    // the retry and termination callbacks also hand to it.
    StartSubscription(presence);
    return 0;
}

int SipPresenceWatcher::RemovePresence(uint64_t userId)
{
    KQ_DEBUG("RemovePresence: userId= " << userId);
    std::shared_ptr<ClientSub> presence;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        auto it = m_presences.find(userId);
        if (it == m_presences.end()) {
            KQ_DEBUG("RemovePresence: user " << userId << " not added");
            return -2;
        }
        presence = it->second;
        // The known watchers go with the record. If the account is added again, its table starts
        // empty, and a watcher still pending is reported once more.
        m_presences.erase(it);
    }
    StopSubscription(presence);
    return 0;
}

int SipPresenceWatcher::RemoveAll()
{
    std::map<uint64_t, std::shared_ptr<ClientSub>> presences;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        // Taking the whole map at once lets the stops run without the lock, and Find returns null
        // for these accounts from here on.
        presences.swap(m_presences);
    }
    KQ_DEBUG("RemoveAll: size= " << presences.size());
    for (auto& [userId, presence] : presences)
        StopSubscription(presence);
    return 0;
}

std::shared_ptr<SipClientSubHelper::ClientSub> SipPresenceWatcher::Find(uint64_t userId)
{
    std::lock_guard<std::mutex> lock(m_mapMutex);
    auto it = m_presences.find(userId);
    return it == m_presences.end() ? nullptr : it->second;
}

void SipPresenceWatcher::OnRealUpdate(std::shared_ptr<ClientSub> sub, const sipusage::SipMessage& notify,
                                      bool outOfOrder)
{
    (void)outOfOrder;
    auto presence = std::dynamic_pointer_cast<Presence>(sub);
    // The version and the watcher table live in Presence, so a record of another kind cannot be
    // served and its subscription is ended. The unusable bodies below are only ignored.
    if (!presence) {
        KQ_DEBUG("OnRealUpdate: incompatible subscription");
        EndStackSubscription(sub->GetHandle(), "OnRealUpdate");
        return;
    }
    if (notify.Body().empty()) {
        KQ_DEBUG("OnRealUpdate: empty update");
        return;
    }
    if (notify.ContentType() != WatcherinfoContents::StaticType()) {
        KQ_DEBUG("OnRealUpdate: incompatible contents");
        return;
    }
    WatcherinfoContents document(notify.Body());
    int version = 0;
    int state = 0;
    try {
        // Both values are read before the record changes, so a document that throws here leaves
        // the version and the watchers as they were.
        version = document.GetVersion();
        state = document.GetState();
    } catch (const std::exception&) {
        KQ_DEBUG("OnRealUpdate: invalid watcherinfo contents");
        return;
    }
    KQ_DEBUG("OnRealUpdate: state= " << state << " version= " << version);
    // A version of 0 or less orders nothing and is always taken.
    if (version > 0 && version <= presence->m_lastVersion) {
        KQ_DEBUG("OnRealUpdate: ignoring older version, ours= " << presence->m_lastVersion);
        return;
    }
    // With 5 stored, 4 and 5 are dropped and 6 is taken. A version of 0 is stored too, so after it
    // a document numbered 1 is accepted again. The version counts as seen even when no list for
    // the account is found below.
    presence->m_lastVersion = version;

    const sipusage::SipUri ourResource = WithoutParams(presence->GetTarget().Uri());
    const WatcherinfoContents::WatcherList* ours = nullptr;
    for (const WatcherinfoContents::WatcherList& list : document.GetWatcherLists()) {
        sipusage::SipUri resource = WithoutParams(list.resource);
        KQ_DEBUG("OnRealUpdate: checking package= " << list.package << " resource= " << resource.ToString());
        // The package must match exactly, while the URIs are compared by equivalence, not as text.
        // The first list that fits is used and later ones are not looked at.
        if (list.package == "presence" && resource.Equivalent(ourResource)) {
            KQ_DEBUG("OnRealUpdate: found watcher list for us: package= " << list.package
                                                                          << " resource= " << resource.ToString());
            ours = &list;
            break;
        }
    }
    // A document without a list for the account is not read as "no watchers": it returns before
    // the removal step, even when its state is full.
    if (!ours) {
        KQ_DEBUG("OnRealUpdate: can't find update for us (" << ourResource.ToString() << ")");
        return;
    }

    // The first of two watchers with one id counts.
    std::map<std::string, std::shared_ptr<Presence::Watcher>> fresh;
    for (const WatcherinfoContents::Watcher& watcher : ours->watchers)
        if (!fresh.count(watcher.id))
            fresh.emplace(watcher.id, std::make_shared<Presence::Watcher>(
                                          Presence::Watcher{watcher.uri, watcher.status, watcher.event}));

    // Only a full document may remove watchers by leaving them out. With a and b stored, a full
    // list of b and c drops a, while a partial list of c keeps both. A full list that is empty
    // clears the table.
    if (state == WatcherinfoContents::Full) {
        for (auto it = presence->m_watchers.begin(); it != presence->m_watchers.end();) {
            if (fresh.count(it->first)) {
                ++it;
                continue;
            }
            const Presence::Watcher& gone = *it->second;
            KQ_DEBUG("OnRealUpdate: watcher " << gone.uri.ToString() << " status= " << gone.status
                                              << " event= " << gone.event << " id= " << it->first << " went away");
            // erase returns the next position; advancing the erased iterator would be invalid. It
            // also ends the entry that `gone` refers to, so the log line has to come first.
            it = presence->m_watchers.erase(it);
        }
    }

    for (auto& [id, watcher] : fresh) {
        auto stored = presence->m_watchers.find(id);
        if (stored == presence->m_watchers.end()) {
            KQ_DEBUG("OnRealUpdate: new id= " << id << " uri= " << watcher->uri.ToString()
                                              << " event= " << watcher->event << " status= " << watcher->status);
            presence->m_watchers.emplace(id, watcher);
            // A watcher seen for the first time is reported if it is pending or waiting; with any
            // other status it is stored without an event.
            if (watcher->status == WatcherinfoContents::Pending || watcher->status == WatcherinfoContents::Waiting)
                Report(*presence, *watcher);
            continue;
        }
        const Presence::Watcher& old = *stored->second;
        // An entry equal in all three fields posts nothing, so repeated documents do not raise the
        // same request again. A pending watcher whose event or URI has changed does count as
        // modified and is reported again.
        if (old.status == watcher->status && old.event == watcher->event && old.uri.Equivalent(watcher->uri)) {
            KQ_DEBUG("OnRealUpdate: unmodified id= " << id << " uri= " << watcher->uri.ToString());
            continue;
        }
        KQ_DEBUG("OnRealUpdate: updating id= " << id << " old=( " << old.uri.ToString() << " event= " << old.event
                                               << " status= " << old.status << " ) new=( "
                                               << watcher->uri.ToString() << " event= " << watcher->event
                                               << " status= " << watcher->status << " )");
        // This can destroy the watcher that `old` refers to, so `old` must not be read after this
        // line; the log above uses it first.
        stored->second = watcher;
        // A known watcher that now waits is not asked about again.
        if (watcher->status == WatcherinfoContents::Pending)
            Report(*presence, *watcher);
    }
}

// Posts one request event for one watcher. The caller decides whether the status deserves it;
// nothing is checked here. The event carries both the user part of the watcher's URI and the full
// URI text, along with the id of the account being watched.
void SipPresenceWatcher::Report(const Presence& presence, const Presence::Watcher& watcher)
{
    KQ_DEBUG("OnRealUpdate: got a pending/waiting request from " << watcher.uri.ToString());
    EventQueue().PostEvent(
        new vlm::CSubscriptionRequest(presence.GetUserId(), static_cast<uint64_t>(-1), watcher.uri.User(),
                                      std::string(), watcher.uri.ToString()));
}

void SipPresenceWatcher::OnRealRetry(std::shared_ptr<ClientSub> sub)
{
    KQ_DEBUG("OnRealRetry: subscription for user " << sub->GetUserId());
    // The record may be outdated: after RemovePresence and a new AddPresence the map holds another
    // one under the same user id. Map and mutex are passed for that comparison, and the mutex must
    // not be held here.
    GiveUpUnlessCurrent(m_presences, m_mapMutex, sub);
}

void SipPresenceWatcher::OnRealTerminated(std::shared_ptr<ClientSub> sub, bool flag)
{
    (void)flag;
    KQ_DEBUG("OnRealTerminated: subscription terminated for user " << sub->GetUserId());
    // Passing the record rather than the user id lets a late end of an old subscription be told
    // apart from the account's present one.
    ForgetIfCurrent(m_presences, m_mapMutex, sub);
}
