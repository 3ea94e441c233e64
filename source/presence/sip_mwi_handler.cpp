// Message-summary subscriptions of the accounts.
#include "presence/sip_mwi_handler.h"

#include <vector>

#include "core/appl_event_queue.h"
#include "core/log.h"
#include "presence/message_waiting_contents.h"
#include "presence/messages_waiting_event.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/user_profile.h"

// Keeps one subscription record per account in m_mailboxes and turns a usable summary received for
// it into one CMessagesWaiting event. Add and Remove change the map under m_mapMutex, release it,
// and then have the base class start or stop the subscription. Updates come back through
// OnRealUpdate, which checks the record and the body before ParseMwiSendEvent reads the counts.
// OnRealRetry and OnRealTerminated pass the map and its mutex to base-class helpers, because the
// record they get may no longer be the one the account holds.
const std::string SipMwiHandler::s_EventType = "message-summary";

sipusage::NameAddr SipMwiHandler::Mailbox::GetTarget() const
{
    return GetProfile()->getDefaultFrom();
}

SipMwiHandler::SipMwiHandler(ApplEventQueue& queue) : SipClientSubHelper(queue)
{
    // The same type is compared again in OnRealUpdate, so the two must stay in step or summaries
    // would be dropped there.
    AddAcceptedType(MessageWaitingContents::StaticType());
}

int SipMwiHandler::Add(uint64_t userId, std::shared_ptr<sipusage::UserProfile> profile, int expires)
{
    // Both checks come before the map is touched: a failed Add leaves no record behind that would
    // make the next Add return -2.
    if (!GetOwner()) {
        KQ_DEBUG("Add: no DUM");
        return -2;
    }
    if (!profile) {
        KQ_DEBUG("Add: user " << userId << " has no profile");
        return -2;
    }
    KQ_DEBUG("Add: user " << userId << " aor= " << profile->getDefaultFrom().ToString());
    std::shared_ptr<ClientSub> mailbox;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        // A second Add does not replace the first. A new profile or expiry takes effect only after
        // Remove.
        if (m_mailboxes.count(userId)) {
            KQ_DEBUG("Add: user already has a subscription (remove first)");
            return -2;
        }
        mailbox = std::make_shared<Mailbox>(userId, std::move(profile), expires);
        KQ_DEBUG("Add: sub= " << mailbox.get());
        m_mailboxes[userId] = mailbox;
    }
    // Started with m_mapMutex released: the base class takes its own mutexes before this one, so
    // calling it with the map locked would reverse the order and could deadlock. The record is
    // already in the map, so Find sees it while the start is under way.
    StartSubscription(mailbox);
    return 0;
}

int SipMwiHandler::Remove(uint64_t userId)
{
    KQ_DEBUG("Remove: user= " << userId);
    std::shared_ptr<ClientSub> mailbox;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        auto it = m_mailboxes.find(userId);
        if (it == m_mailboxes.end()) {
            KQ_DEBUG("Remove: user " << userId << "'s mailbox not monitored");
            return -2;
        }
        mailbox = it->second;
        // Erased before the stop, so from here on Find returns null and a new Add is accepted. The
        // local pointer keeps the record alive for StopSubscription.
        m_mailboxes.erase(it);
    }
    KQ_DEBUG("Remove: removing mailbox subscription for user id= " << userId
                                                                   << " aor= " << mailbox->GetTarget().ToString());
    StopSubscription(mailbox);
    return 0;
}

void SipMwiHandler::RemoveAll()
{
    KQ_DEBUG("RemoveAll: removing all mailbox subscriptions");
    std::map<uint64_t, std::shared_ptr<ClientSub>> mailboxes;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        // The swap empties the map in one step under the lock; the stops then run on the local
        // copy without it.
        mailboxes.swap(m_mailboxes);
    }
    KQ_DEBUG("RemoveAll: size= " << mailboxes.size());
    for (auto& [userId, mailbox] : mailboxes)
        StopSubscription(mailbox);
}

std::shared_ptr<SipClientSubHelper::ClientSub> SipMwiHandler::Find(uint64_t userId)
{
    std::lock_guard<std::mutex> lock(m_mapMutex);
    auto it = m_mailboxes.find(userId);
    return it == m_mailboxes.end() ? nullptr : it->second;
}

void SipMwiHandler::OnRealUpdate(std::shared_ptr<ClientSub> sub, const sipusage::SipMessage& notify,
                                 bool outOfOrder)
{
    (void)outOfOrder;
    // Only a record of the wrong kind ends the subscription. An empty body or another content type
    // is skipped below, and the subscription goes on.
    if (!std::dynamic_pointer_cast<Mailbox>(sub)) {
        KQ_DEBUG("OnRealUpdate: incompatible subscription");
        EndStackSubscription(sub->GetHandle(), "OnRealUpdate");
        return;
    }
    if (notify.Body().empty()) {
        KQ_DEBUG("OnRealUpdate: empty update");
        return;
    }
    if (notify.ContentType() != MessageWaitingContents::StaticType()) {
        KQ_DEBUG("OnRealUpdate: incompatible contents");
        return;
    }
    ParseMwiSendEvent(sub->GetUserId(), MessageWaitingContents(notify.Body()), EventQueue());
}

void SipMwiHandler::ParseMwiSendEvent(uint64_t userId, const MessageWaitingContents& body, ApplEventQueue& queue)
{
    try {
        int waiting = body.HasMessages() ? 1 : 0;
        // -1 means "not given", as distinct from a count of 0. A voice summary of 2 new and 8 old
        // without urgent counts posts 2, 8, -1, -1; with no voice summary all four stay -1, though
        // `waiting` may still be 1.
        int newCount = -1;
        int oldCount = -1;
        int urgentNew = -1;
        int urgentOld = -1;
        // Only voice messages are reported; fax, pager, multimedia and text
        // lines are read but not passed on.
        if (const MessageWaitingContents::Summary* voice = body.GetSummary(MessageWaitingContents::Voice)) {
            newCount = voice->newCount;
            oldCount = voice->oldCount;
            if (voice->hasUrgent) {
                urgentNew = voice->urgentNew;
                urgentOld = voice->urgentOld;
            }
        }
        std::string account;
        // Without an account URI the event carries an empty account; the user id still says whose
        // mailbox it is.
        if (const sipusage::SipUri* uri = body.GetAccount())
            account = uri->User();
        KQ_DEBUG("ParseMwiSendEvent: has= " << waiting << " new= " << newCount << " old= " << oldCount
                                            << " urgent new= " << urgentNew << " urgent old= " << urgentOld
                                            << " acc= " << account);
        // Posted only once every value has been read, so a body that throws halfway posts nothing
        // rather than a partial summary.
        queue.PostEvent(
            new vlm::CMessagesWaiting(userId, waiting, newCount, oldCount, urgentNew, urgentOld, account));
    } catch (const std::exception& e) {
        KQ_DEBUG("ParseMwiSendEvent: parse error");
    }
}

void SipMwiHandler::OnRealRetry(std::shared_ptr<ClientSub> sub)
{
    KQ_DEBUG("OnRealRetry: mailbox subscription for user " << sub->GetUserId());
    // After a Remove and a new Add the map holds a different record for the same user id, so the
    // record itself is passed, not just the id. The mutex is handed over unlocked.
    GiveUpUnlessCurrent(m_mailboxes, m_mapMutex, sub);
}

void SipMwiHandler::OnRealTerminated(std::shared_ptr<ClientSub> sub, bool flag)
{
    (void)flag;
    KQ_DEBUG("OnRealTerminated: subscription terminated for user " << sub->GetUserId());
    ForgetIfCurrent(m_mailboxes, m_mapMutex, sub);
}
