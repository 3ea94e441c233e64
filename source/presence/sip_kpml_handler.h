// KPML subscriptions that peers hold on our calls' dialogs, and the digits reported to them.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/timer_queue.h"

class ApplEventQueue;
namespace sipusage {
class UsageManager;
}

// Built and destroyed on the GUI thread; OnTimer runs on the SIP thread.
// m_mutex guards m_timers; the owner pointer is set once before the SIP
// thread drives the handler.
class SipKpmlHandler {
public:
    explicit SipKpmlHandler(ApplEventQueue& queue) : m_queue(queue) {}
    SipKpmlHandler(const SipKpmlHandler&) = delete;
    SipKpmlHandler& operator=(const SipKpmlHandler&) = delete;
    virtual ~SipKpmlHandler() = default;

    void SetOwner(sipusage::UsageManager* owner) { m_owner = owner; }
    sipusage::UsageManager* GetOwner() const { return m_owner; }
    ApplEventQueue& EventQueue() const { return m_queue; }

    // One key pressed on a call (any thread), for the KPML subscriptions on
    // its dialog; the flush key arrives as the byte 8.
    void KeyPress(uint64_t call, char key);
    // Fires the due inter-digit timers.
    void OnTimer(double nowMs);

private:
    ApplEventQueue& m_queue;
    sipusage::UsageManager* m_owner = nullptr;
    std::mutex m_mutex;
    vlm::TimerQueue m_timers;
};
