// Presence subscriptions to contacts and the instant messages exchanged with them.
#pragma once

#include <mutex>

#include "core/timer_queue.h"

class ApplEventQueue;
namespace sipusage {
class UsageManager;
}

// Built and destroyed on the GUI thread; OnTimer runs on the SIP thread.
// m_mutex guards m_timers; the owner pointer is set once before the SIP
// thread drives the handler.
class SipContactHandler {
public:
    explicit SipContactHandler(ApplEventQueue& queue) : m_queue(queue) {}
    SipContactHandler(const SipContactHandler&) = delete;
    SipContactHandler& operator=(const SipContactHandler&) = delete;
    virtual ~SipContactHandler() = default;

    void SetOwner(sipusage::UsageManager* owner) { m_owner = owner; }
    sipusage::UsageManager* GetOwner() const { return m_owner; }
    ApplEventQueue& EventQueue() const { return m_queue; }

    // Fires the due subscription retries and is-composing time-outs.
    void OnTimer(double nowMs);
    // Ends every contact subscription. Nothing is held yet.
    void RemoveAll() {}

private:
    ApplEventQueue& m_queue;
    sipusage::UsageManager* m_owner = nullptr;
    std::mutex m_mutex;
    vlm::TimerQueue m_timers;
};
