// Watcher-information subscriptions of the accounts that publish their
// presence: who watches each account, and the watchers that wait for the
// user's decision reported to the GUI.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "presence/sip_client_sub_helper.h"
#include "sip_usage/sip_uri.h"

// See SipClientSubHelper for threads. AddPresence, RemovePresence and
// RemoveAll run on the GUI thread; m_mapMutex guards m_presences and is
// taken after the base class's mutexes, never held while a subscription is
// started or stopped. A record's watchers and last version are touched only
// by OnRealUpdate, under the base class's subscription mutex.
class SipPresenceWatcher : public SipClientSubHelper {
public:
    static const std::string s_EventType;  // "presence.winfo"
    // The duration asked for in every SUBSCRIBE of the package.
    static constexpr int kExpiresSeconds = 600;

    // The watcher-information subscription of one account.
    class Presence : public ClientSub {
    public:
        // One watcher as last reported; the document's id is the map key.
        struct Watcher {
            sipusage::SipUri uri;
            int status = 0;  // WatcherinfoContents::WatcherStatus
            int event = 0;   // WatcherinfoContents::WatcherEvent
        };

        Presence(uint64_t userId, std::shared_ptr<sipusage::UserProfile> profile)
            : ClientSub(userId, std::move(profile))
        {
        }
        // The account's own address of record.
        sipusage::NameAddr GetTarget() const override;
        int GetExpires() const override { return m_nExpires; }

        // Read under the helper's subscription mutex (tests read them once quiet).
        const std::map<std::string, std::shared_ptr<Watcher>>& GetWatchers() const { return m_watchers; }
        int GetLastVersion() const { return m_lastVersion; }

    private:
        friend class SipPresenceWatcher;
        const int m_nExpires = kExpiresSeconds;
        std::map<std::string, std::shared_ptr<Watcher>> m_watchers;
        int m_lastVersion = -1;
    };

    explicit SipPresenceWatcher(ApplEventQueue& queue);

    // Subscribes to the watchers of the account's presence. 0, or -2 when
    // the account has a subscription. Without a usage manager nothing is
    // sent and the record stays.
    int AddPresence(uint64_t userId, std::shared_ptr<sipusage::UserProfile> profile);
    // Ends the account's subscription; -2 when it has none.
    int RemovePresence(uint64_t userId);
    // Ends every subscription (shut-down); 0.
    int RemoveAll();
    // The account's subscription record, or null.
    std::shared_ptr<ClientSub> Find(uint64_t userId);

    const std::string& GetEventType() const override { return s_EventType; }

protected:
    void OnRealUpdate(std::shared_ptr<ClientSub> sub, const sipusage::SipMessage& notify, bool outOfOrder) override;
    void OnRealRetry(std::shared_ptr<ClientSub> sub) override;
    void OnRealTerminated(std::shared_ptr<ClientSub> sub, bool flag) override;

private:
    void Report(const Presence& presence, const Presence::Watcher& watcher);

    AccountSubs m_presences;
    std::mutex m_mapMutex;
};
