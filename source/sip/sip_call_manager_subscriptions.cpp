// The SIP manager's side of presence and messaging: watchers of the
// accounts' presence, the operations handed on to the presence and
// messaging handlers, and MESSAGEs inside calls.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/unique_id_generator.h"
#include "presence/pidf_contents.h"
#include "presence/subscription_request_event.h"
#include "presence/subscription_terminated_event.h"
#include "sip/mapped_pointer.h"
#include "sip/server_subscription_accept_command.h"
#include "sip/server_subscription_end_command.h"
#include "sip/server_subscription_update_command.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/invite_session.h"
#include "sip_usage/server_subscription.h"
#include "sip_usage/sip_text.h"

namespace {

// The answer to a watcher's SUBSCRIBE: the user decides later, so the
// subscription is accepted at once and reported pending-like by an empty NOTIFY.
constexpr int kSubscriptionAccepted = 202;

}  // namespace

// Borrowed pointer: m_subscribers owns the object, and onTerminated may destroy it as soon as
// m_subscribersMutex is free. Callers take that mutex first and keep it while they use the result;
// this method cannot lock it itself, because a std::mutex is not recursive. They treat null as an
// unknown id.
SipSubscriber* SipCallManager::FindSubscriber(uint64_t id)
{
    return MappedPointer(m_subscribers, id);
}

// The same rule holds for this second index: its values are plain pointers to objects that
// m_subscribers owns, so an entry must go no later than its owner.
SipSubscriber* SipCallManager::FindSubscriber(const sipusage::ServerSubscriptionHandle& handle)
{
    return MappedPointer(m_subscribersByHandle, handle);
}

// Answers the SUBSCRIBE, records the watcher and then tells the GUI side through the event queue.
// The users mutex is held to the end because the SipUser is read until the event is built;
// m_subscribersMutex is taken inside it, and only for the two map writes.
void SipCallManager::onNewSubscription(sipusage::ServerSubscriptionHandle handle,
                                       const sipusage::SipMessage& subscribe)
{
    Guarded("onNewSubscription", [&] {
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        SipUser* user = MatchUser(subscribe);
        if (!user) {
            KQ_DEBUG("Can't match user for subscription");
            // Refused before any record exists, so neither map needs undoing on this path or on
            // the one for a foreign event package.
            handle->reject(404);
            return;
        }
        sipusage::NameAddr from;
        subscribe.GetFrom(from);
        const std::string& event = handle->getEventType();
        KQ_DEBUG("Got a subscription request to " << user->GetUserName() << " for " << event << " from "
                                                  << from.ToString());
        if (!sipusage::EqualsNoCase(event, "presence")) {
            // The stack refuses other packages with their Allow-Events before this.
            handle->reject(489);
            return;
        }
        handle->accept(kSubscriptionAccepted);
        handle->neutralNotify();
        const uint64_t id = UniqueIDGenerator::NextId();
        auto subscriber = std::make_unique<SipSubscriber>(handle, id, user->GetId(), from, user->GetAor());
        {
            std::lock_guard<std::mutex> lock(m_subscribersMutex);
            // The plain pointer is taken before the move on the next line empties the unique_ptr.
            // The object itself stays where it is, so the pointer remains good. Both maps change
            // under one lock, so a reader sees the watcher in both or in neither.
            m_subscribersByHandle[handle] = subscriber.get();
            m_subscribers[id] = std::move(subscriber);
        }
        // Posted after the maps are filled: whoever handles the event may call SubscriptionAccept
        // or EndServerSubscription with this id at once, and must find it.
        m_eventQueue.PostEvent(
            new vlm::CSubscriptionRequest(user->GetId(), id, from.Uri().User(), from.DisplayName(), from.Uri().Host()));
    });
}

// Takes the watcher out of both maps under the lock, then logs and reports it without the lock.
void SipCallManager::onTerminated(sipusage::ServerSubscriptionHandle handle)
{
    Guarded("onTerminated", [&] {
        // Declared outside the locked block so that the watcher outlives its map entries: it is
        // still read for the log and the event, and is destroyed with the mutex already released.
        std::unique_ptr<SipSubscriber> subscriber;
        {
            std::lock_guard<std::mutex> lock(m_subscribersMutex);
            auto it = m_subscribersByHandle.find(handle);
            // A handle that was never recorded, or was already removed, ends here without an
            // event.
            if (it == m_subscribersByHandle.end())
                return;
            // The id is read before the erase, which invalidates the iterator. Erasing this entry
            // destroys nothing, as the owner is the other map.
            const uint64_t id = it->second->GetId();
            m_subscribersByHandle.erase(it);
            auto owned = m_subscribers.find(id);
            if (owned != m_subscribers.end()) {
                subscriber = std::move(owned->second);
                m_subscribers.erase(owned);
            }
        }
        if (!subscriber)
            return;
        KQ_DEBUG("Terminated server subscription from " << subscriber->GetFrom().ToString());
        if (subscriber->ReportsTermination())
            m_eventQueue.PostEvent(
                new vlm::CSubscriptionTerminated(subscriber->GetUserId(), subscriber->GetId(), std::string()));
    });
}

// Sends the watcher a presence document: status 1 gives true for the document's third argument, 0
// gives false. An unknown id, a state that forbids accepting or another status returns -2 with
// nothing posted. The work goes out as commands, so 0 means posted and not yet delivered.
long SipCallManager::SubscriptionAccept(uint64_t id, int status, const char* note)
{
    std::lock_guard<std::mutex> lock(m_subscribersMutex);
    SipSubscriber* subscriber = FindSubscriber(id);
    if (!subscriber)
        return -2;
    if (!subscriber->MayAccept()) {
        KQ_DEBUG("SubscriptionAccept: invalid state");
        return -2;
    }
    // Checked before anything is posted: a refused call leaves the watcher as it was.
    if (status != 0 && status != 1) {
        KQ_DEBUG("SubscriptionAccept: unhandled eStatus");
        return -2;
    }
    // Only the first answer posts an accept. A pending watcher given status 1 gets an accept with
    // 202 and then an update; if it may be called again with status 0, it finds the state accepted
    // and posts the update alone.
    if (subscriber->GetState() == SipSubscriber::SubscriberPending) {
        PostCommand(std::make_unique<vlm::ServerSubscriptionAcceptCommand>(subscriber->GetHandle(),
                                                                         kSubscriptionAccepted));
        subscriber->SetState(SipSubscriber::SubscriberAccepted);
    }
    const sipusage::SipUri& resource = subscriber->GetResource().Uri();
    // A null note becomes an empty one, since a std::string must not be built from a null pointer.
    PidfContents pidf(resource.ToString(), resource.User(), status == 1, note ? note : "");
    auto body = std::make_shared<const sipusage::MessageBody>(
        sipusage::MessageBody{PidfContents::StaticType(), pidf.Encode()});
    PostCommand(std::make_unique<vlm::ServerSubscriptionUpdateCommand>(subscriber->GetHandle(), std::move(body)));
    return 0;
}

// A nonzero flag ends the subscription as deactivated, zero as rejected. The record stays in both
// maps until the stack reports the end through onTerminated.
long SipCallManager::EndServerSubscription(uint64_t id, int flag)
{
    std::lock_guard<std::mutex> lock(m_subscribersMutex);
    SipSubscriber* subscriber = FindSubscriber(id);
    if (!subscriber || !subscriber->MayEnd())
        return -2;
    // Set under the same lock as the MayEnd check, so a second caller sees the ending state and
    // not the old one.
    subscriber->SetState(SipSubscriber::SubscriberEnding);
    PostCommand(std::make_unique<vlm::ServerSubscriptionEndCommand>(
        subscriber->GetHandle(),
        flag ? sipusage::ServerSubscription::Deactivated : sipusage::ServerSubscription::Rejected, nullptr));
    return 0;
}

// Ends the subscriptions directly instead of posting commands. Handles are copied under the lock,
// and each is locked again before use because its subscription may have gone in between.
void SipCallManager::EndAllWatchers()
{
    std::vector<sipusage::ServerSubscriptionHandle> handles;
    {
        std::lock_guard<std::mutex> lock(m_subscribersMutex);
        for (auto& [id, subscriber] : m_subscribers)
            if (subscriber->MayEnd())
                handles.push_back(subscriber->GetHandle());
    }
    // Outside the lock: the stack's onTerminated takes it.
    for (const sipusage::ServerSubscriptionHandle& handle : handles)
        if (std::shared_ptr<sipusage::ServerSubscription> subscription = handle.lock())
            subscription->end(sipusage::ServerSubscription::Deactivated);
}

long SipCallManager::PublishStatus(uint64_t account, int status, const char* note, int expires)
{
    std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
    SipUser* user = FindUser(account);
    if (!user)
        return -2;
    // The publisher's 0 leads to the watcher step and 1 means an existing publication was updated.
    // Callers see 0 for both; other results pass through unchanged.
    int result = m_publisher.Add(account, user->GetProfile(), status, note ? note : "", expires);
    if (result == 0 && user->GetPresenceWatcher()) {
        KQ_DEBUG("PublishStatus: adding presence watcher");
        m_presenceWatcher.AddPresence(account, user->GetProfile());
    } else if (result == 1) {
        KQ_DEBUG("PublishStatus: updating");
        result = 0;
    }
    return result;
}

long SipCallManager::AddContact(uint64_t account, const char* user, uint64_t* contact, int expires)
{
    std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
    SipUser* owner = FindUser(account);
    if (!owner || !user || !contact)
        return -2;
    // The contact takes the account's own address with the user part replaced: for account 100,
    // adding 200 gives user 200 at the domain of 100.
    sipusage::NameAddr address(owner->GetAor().Uri());
    address.Uri().SetUser(user);
    uint64_t id = 0;
    const int result = m_contactHandler.AddContact(account, owner->GetProfile(), address, id, expires);
    // The caller's variable is written only on success, so it keeps its old value after a failure.
    if (result == 0)
        *contact = id;
    return result;
}

long SipCallManager::RemoveContact(uint64_t contact)
{
    KQ_DEBUG("RemoveContact: id= " << contact);
    return m_contactHandler.RemoveContact(contact);
}

long SipCallManager::RefreshContact(uint64_t contact)
{
    KQ_DEBUG("RefreshContact: id= " << contact);
    return m_contactHandler.RefreshContact(contact);
}

long SipCallManager::SendPagerMessage(uint64_t contact, int length, const char* text, uint64_t* message)
{
    uint64_t id = 0;
    const int result = m_contactHandler.SendMessage(contact, length, text, id);
    // The id is optional here: with a null pointer the message is still sent and the result
    // returned.
    if (result == 0 && message)
        *message = id;
    return result;
}

long SipCallManager::SetComposingState(uint64_t contact, int state)
{
    return m_contactHandler.SetMessageComposingState(contact, state);
}

long SipCallManager::StartMwi(uint64_t account, int expires)
{
    std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
    SipUser* user = FindUser(account);
    if (!user)
        return -2;
    user->UpdateContact();
    // Removed first so that a repeated start replaces the account's earlier entry. The result is
    // ignored, since on a first start there may be nothing to remove.
    m_mwiHandler.Remove(account);
    return m_mwiHandler.Add(account, user->GetProfile(), expires);
}

void SipCallManager::onMessage(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& message)
{
    Guarded("onMessage", [&] {
        std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
        SipCall* call = FindCallBySession(handle);
        // Other content types, and messages that match no call, are not reported, but they still
        // get the 200 below.
        if (call && message.ContentType() == "text/plain") {
            auto* record = new sMessageData_tag;
            record->type = EVENT_CALL_TEXT_RECEIVED;
            record->a1 = call->GetHandle();
            record->a2 = cell::Text(message.Body());
            m_eventQueue.PostMessage(record);
        }
    });
    // A step of its own, so the answer does not depend on a matching call and is sent after the
    // calls lock above is released.
    Guarded("onMessage", [&] {
        if (handle.isValid())
            handle->acceptNIT(200);
    });
}
