// The record of one watched contact: its presence subscription, its pager
// for instant messages and the is-composing state both ways.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "sip_usage/handles.h"
#include "sip_usage/name_addr.h"

namespace sipusage {
class AppDialogSet;
class UserProfile;
}  // namespace sipusage

namespace vlm {
class Timer;
}

// Owned by SipContactHandler, whose mutex guards every field.
class SipContact {
public:
    enum SubscriptionState {
        Subscribing = 0,     // a SUBSCRIBE went out; the stack has made no subscription yet
        AwaitingNotify = 1,  // the subscription exists, no NOTIFY yet
        Subscribed = 2,      // a pending or active NOTIFY arrived
        StackRetry = 3,      // a refresh failed and the stack retries it
        LocalRetry = 4,      // given up; a retry timer starts a new subscription
        Terminating = 5,     // removed by the GUI; waits for the stack to end the subscription
    };
    enum PagerState { NoPager = 0, PagerOpen = 1, PagerClosed = 2 };

    // The first wait of the local back-off; it doubles with every failure.
    static constexpr int kFirstRetrySeconds = 10;
    // A contact whose server keeps failing is asked again once a minute.
    static constexpr int kMaxRetrySeconds = 60;

    SipContact(uint64_t account, std::shared_ptr<sipusage::UserProfile> profile, uint64_t handle,
               sipusage::NameAddr address, int expiry)
        : m_account(account), m_profile(std::move(profile)), m_handle(handle), m_address(std::move(address)),
          m_expiry(expiry)
    {
    }
    virtual ~SipContact() = default;

    // The current wait, and the next one doubled up to a minute.
    int NextRetryDelay()
    {
        int delay = m_retryDelay;
        m_retryDelay = std::min(2 * delay, kMaxRetrySeconds);
        return delay;
    }
    void ResetRetryDelay() { m_retryDelay = kFirstRetrySeconds; }

    void PushPending(uint64_t id, std::string text) { m_pending.emplace_back(id, std::move(text)); }
    // The oldest message not yet answered; -1 (all bits) when none.
    uint64_t PopPending(std::string& text)
    {
        if (m_pending.empty())
            return static_cast<uint64_t>(-1);
        auto [id, oldest] = std::move(m_pending.front());
        m_pending.pop_front();
        text = std::move(oldest);
        return id;
    }

    const uint64_t m_account;
    const std::shared_ptr<sipusage::UserProfile> m_profile;
    const uint64_t m_handle;
    const sipusage::NameAddr m_address;
    const int m_expiry;
    int m_retryDelay = kFirstRetrySeconds;
    sipusage::ClientSubscriptionHandle m_subscription;
    // The dialog set of the latest SUBSCRIBE, shared with the stack.
    std::shared_ptr<sipusage::AppDialogSet> m_dialogSet;
    int m_subscriptionState = Subscribing;
    int m_pagerState = NoPager;
    sipusage::ClientPagerMessageHandle m_pager;
    std::list<std::pair<uint64_t, std::string>> m_pending;
    // One entry per page handed to the pager and not yet answered, oldest
    // first: true for an is-composing page, whose result is no message's.
    std::deque<bool> m_pagesOut;
    std::string m_note;
    bool m_remoteComposing = false;
    vlm::Timer* m_idleTimer = nullptr;  // the pending idle timer, owned by the handler's timer queue
    bool m_localComposing = false;
};
