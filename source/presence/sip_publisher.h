// Presence publication (PUBLISH) of the accounts.
#pragma once

#include <cstdint>

class ApplEventQueue;
namespace sipusage {
class UsageManager;
}

// Built and destroyed on the GUI thread; the owner pointer is set once
// before the SIP thread drives the publisher.
class SipPublisher {
public:
    // The event package published.
    static constexpr const char* s_EventType = "presence";

    explicit SipPublisher(ApplEventQueue& queue) : m_queue(queue) {}
    SipPublisher(const SipPublisher&) = delete;
    SipPublisher& operator=(const SipPublisher&) = delete;
    virtual ~SipPublisher() = default;

    void SetOwner(sipusage::UsageManager* owner) { m_owner = owner; }
    sipusage::UsageManager* GetOwner() const { return m_owner; }
    ApplEventQueue& EventQueue() const { return m_queue; }

    // Ends every publication. Nothing is published yet.
    void RemoveAll() {}
    // Ends the account's publication; -2 when it publishes nothing.
    int Remove(uint64_t accountId)
    {
        (void)accountId;
        return -2;
    }

private:
    ApplEventQueue& m_queue;
    sipusage::UsageManager* m_owner = nullptr;
};
