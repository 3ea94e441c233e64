// Message-summary subscriptions of the accounts (waiting voicemail): one per
// account, to its own address of record, each summary read into an event.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "presence/sip_client_sub_helper.h"

class MessageWaitingContents;

// See SipClientSubHelper for threads. Add, Remove and RemoveAll run on the
// GUI thread; m_mapMutex guards m_mailboxes and is taken after the base
// class's mutexes, never held while a subscription is started or stopped.
class SipMwiHandler : public SipClientSubHelper {
public:
    static const std::string s_EventType;  // "message-summary"

    // The subscription of one account's mailbox.
    class Mailbox : public ClientSub {
    public:
        Mailbox(uint64_t userId, std::shared_ptr<sipusage::UserProfile> profile, int expires)
            : ClientSub(userId, std::move(profile)), m_nExpires(expires)
        {
        }
        // The account's own address of record.
        sipusage::NameAddr GetTarget() const override;
        int GetExpires() const override { return m_nExpires; }

    private:
        const int m_nExpires;
    };

    explicit SipMwiHandler(ApplEventQueue& queue);

    // Subscribes to the account's mailbox for `expires` seconds. 0, or -2
    // without a usage manager or when the account has a subscription.
    int Add(uint64_t userId, std::shared_ptr<sipusage::UserProfile> profile, int expires);
    // Ends the account's subscription; -2 when it has none.
    int Remove(uint64_t userId);
    // Ends every subscription (shut-down).
    void RemoveAll();
    // The account's subscription record, or null.
    std::shared_ptr<ClientSub> Find(uint64_t userId);

    // Reads a message summary and posts one CMessagesWaiting for the
    // account to `queue`; a body that does not read posts nothing. Any thread.
    static void ParseMwiSendEvent(uint64_t userId, const MessageWaitingContents& body, ApplEventQueue& queue);

    const std::string& GetEventType() const override { return s_EventType; }

protected:
    void OnRealUpdate(std::shared_ptr<ClientSub> sub, const sipusage::SipMessage& notify, bool outOfOrder) override;
    void OnRealRetry(std::shared_ptr<ClientSub> sub) override;
    void OnRealTerminated(std::shared_ptr<ClientSub> sub, bool flag) override;

private:
    AccountSubs m_mailboxes;
    std::mutex m_mapMutex;
};
