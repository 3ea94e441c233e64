// Presence publication (PUBLISH) of the accounts.
#pragma once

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

private:
    ApplEventQueue& m_queue;
    sipusage::UsageManager* m_owner = nullptr;
};
