// Watched peers: the dialog event package subscriptions an account holds on
// other users of its domain, and the dialog-info NOTIFYs they bring.
#include <memory>
#include <mutex>
#include <string>

#include "core/unique_id_generator.h"
#include "sip/mapped_pointer.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/client_subscription.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/usage_manager.h"

namespace {

// Keeps each watched peer in m_peers, which owns it, and leads from a running subscription back to
// its peer through raw pointers in m_peerSubscriptions; m_peersMutex guards both maps. An added
// peer stays idle until SubscribePeers sends a SUBSCRIBE and stores its Call-ID on the peer.
// onNewSubscription uses that Call-ID to tie the stack's handle to the peer, and from then on
// NOTIFY bodies and the end of the subscription find the peer by handle. Where m_usersMutex is
// held together with m_peersMutex, it is taken first.
const char* const kDialogEvent = "dialog";

bool IsDialogEvent(const sipusage::ClientSubscriptionHandle& handle)
{
    // An expired handle locks to null and so counts as no dialog subscription.
    std::shared_ptr<sipusage::ClientSubscription> subscription = handle.lock();
    return subscription && sipusage::EqualsNoCase(subscription->getEventType(), kDialogEvent);
}

}  // namespace

SipPeer* SipCallManager::FindPeer(uint64_t id)
{
    return MappedPointer(m_peers, id);
}

SipPeer* SipCallManager::FindPeerBySubscription(const sipusage::ClientSubscriptionHandle& subscription)
{
    return MappedPointer(m_peerSubscriptions, subscription);
}

// Links both directions, handle to peer and peer to handle. The map holds a plain pointer, so its
// entry has to go before the peer is destroyed, as RemovePeer does.
void SipCallManager::BindPeerSubscription(SipPeer& peer, const sipusage::ClientSubscriptionHandle& subscription)
{
    m_peerSubscriptions[subscription] = &peer;
    peer.SetSubscription(subscription);
}

// Returns -2 for an unknown account or a null user; a null display name becomes an empty one.
// Nothing is sent here: the peer is subscribed when SubscribePeers next runs for its account.
long SipCallManager::AddPeer(uint64_t account, const char* displayName, const char* user, uint64_t* peerOut)
{
    std::unique_ptr<SipPeer> peer;
    {
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        SipUser* owner = FindUser(account);
        if (!owner || !user)
            return -2;
        // Starting from a copy of the owner's address keeps its domain: account 100 watching user
        // 200 gets 200 at the same host.
        sipusage::NameAddr target = owner->GetAor();
        target.SetDisplayName(displayName ? displayName : "");
        target.Uri().SetUser(user);
        peer = std::make_unique<SipPeer>(UniqueIDGenerator::NextId(), account, displayName ? displayName : "", user,
                                         target, &m_eventQueue);
    }
    // Read before the move below, which leaves the local pointer null.
    const uint64_t id = peer->GetId();
    {
        std::lock_guard<std::recursive_mutex> lock(m_peersMutex);
        m_peers[id] = std::move(peer);
    }
    if (peerOut)
        *peerOut = id;
    return 0;
}

long SipCallManager::RemovePeerById(uint64_t id)
{
    std::lock_guard<std::recursive_mutex> lock(m_peersMutex);
    SipPeer* peer = FindPeer(id);
    if (!peer)
        return -2;
    RemovePeer(*peer);
    return 0;
}

// Takes no lock itself; RemovePeerById calls it with m_peersMutex held.
void SipCallManager::RemovePeer(SipPeer& peer)
{
    const sipusage::ClientSubscriptionHandle& subscription = peer.GetSubscription();
    if (subscription) {
        if (std::shared_ptr<sipusage::ClientSubscription> usage = subscription.lock())
            usage->end();
        m_peerSubscriptions.erase(subscription);
    }
    // Destroys the peer, so it comes last: the steps above still read the subscription from it,
    // and the caller's reference dangles afterwards.
    m_peers.erase(peer.GetId());
}

std::shared_ptr<sipusage::SipMessage> SipCallManager::MakePeerSubscription(SipUser& user, SipPeer& peer)
{
    user.UpdateContact();
    std::shared_ptr<sipusage::SipMessage> subscribe =
        m_dum->makeSubscription(peer.GetTarget(), user.GetProfile(), kDialogEvent, kPeerSubscriptionSeconds);
    subscribe->SetHeader("Accept", "application/dialog-info+xml");
    // A transport parameter on the peer's address is copied to the request URI, so a target with
    // transport=tcp gives a request URI with transport=tcp. Without one the URI stays as the stack
    // built it.
    if (std::optional<std::string> transport = peer.GetTarget().Uri().Params().Get("transport")) {
        sipusage::SipUri requestUri;
        if (subscribe->GetRequestUri(requestUri)) {
            requestUri.Params().Set("transport", *transport);
            subscribe->SetRequestUri(requestUri.ToString());
        }
    }
    return subscribe;
}

void SipCallManager::SubscribePeers(SipUser& user)
{
    if (!m_dum)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_peersMutex);
    for (auto& [id, peer] : m_peers) {
        if (peer->GetUserId() != user.GetId())
            continue;
        // A running subscription refreshes itself: subscribing again at each
        // registration refresh would pile up subscriptions to the same peer.
        if (peer->GetSubscription().isValid())
            continue;
        std::shared_ptr<sipusage::SipMessage> subscribe = MakePeerSubscription(user, *peer);
        // Stored before sending, because onNewSubscription finds the peer by this Call-ID while no
        // handle is bound yet.
        peer->SetCallId(subscribe->CallId());
        m_dum->send(subscribe);
    }
}

// Ends the subscriptions but keeps the peers, unlike RemovePeer.
void SipCallManager::EndPeerSubscriptions(uint64_t account)
{
    std::lock_guard<std::recursive_mutex> lock(m_peersMutex);
    for (auto& [id, peer] : m_peers) {
        if (peer->GetUserId() != account || !peer->GetSubscription())
            continue;
        if (std::shared_ptr<sipusage::ClientSubscription> usage = peer->GetSubscription().lock())
            usage->end();
        // The handle on the peer is the map key, so the entry is erased before the peer's handle
        // is cleared. The cleared handle then lets SubscribePeers subscribe this peer again.
        m_peerSubscriptions.erase(peer->GetSubscription());
        peer->SetSubscription({});
    }
}

void SipCallManager::onNewSubscription(sipusage::ClientSubscriptionHandle handle, const sipusage::SipMessage& notify)
{
    Guarded("onNewSubscription", [&] {
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        KQ_DEBUG("onNewSubscription, notify: " << notify.Brief());
        if (!IsDialogEvent(handle))
            return;
        std::lock_guard<std::recursive_mutex> lock(m_peersMutex);
        SipPeer* peer = FindPeerBySubscription(handle);
        if (peer) {
            KQ_DEBUG("Found subscription by session");
        } else {
            // The handle is known to be alive here, since IsDialogEvent returns false for an
            // expired one.
            const std::string callId = handle->getCallId();
            for (auto& [id, candidate] : m_peers) {
                if (candidate->GetCallId() == callId) {
                    peer = candidate.get();
                    KQ_DEBUG("Found subscription by callid " << callId);
                    break;
                }
            }
        }
        if (!peer)
            return;
        BindPeerSubscription(*peer, handle);
        KQ_DEBUG("Subscription for name: " << peer->GetTarget().Uri().Aor());
    });
}

void SipCallManager::OnPeerNotify(const sipusage::ClientSubscriptionHandle& handle,
                                  const sipusage::SipMessage& notify)
{
    std::lock_guard<std::recursive_mutex> lock(m_peersMutex);
    SipPeer* peer = FindPeerBySubscription(handle);
    if (!peer) {
        KQ_DEBUG("onUpdateActive: no peer found for subscription " << notify.CallId());
        return;
    }
    // A NOTIFY without a document leaves the peer's state as it is.
    if (notify.Body().empty())
        return;
    KQ_DEBUG("onUpdateActive: update for peer " << peer->GetTarget().Uri().Aor() << " body: " << notify.Body());
    try {
        peer->OnDialogInfo(notify.Body());
    } catch (const BaseException& e) {
        // A document that does not read changes nothing; the NOTIFY is still answered.
        KQ_WARNING("onUpdateActive: unreadable dialog-info for peer " << peer->GetTarget().Uri().Aor() << ": "
                                                                       << e.what());
    }
}

// Returns false when the handle belongs to no peer, which includes subscriptions that RemovePeer
// or EndPeerSubscriptions has already taken out of the map.
bool SipCallManager::OnPeerSubscriptionEnded(const sipusage::ClientSubscriptionHandle& handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_peersMutex);
    SipPeer* peer = FindPeerBySubscription(handle);
    if (!peer)
        return false;
    KQ_DEBUG("onTerminated for " << peer->GetTarget().Uri().Aor());
    m_peerSubscriptions.erase(handle);
    // The peer stays: the next successful registration subscribes it again.
    peer->SetSubscription({});
    return true;
}
