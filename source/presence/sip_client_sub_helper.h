// What the SIP manager's client-subscription handlers share: the event
// package they serve, the body type they accept, the usage manager they
// subscribe through and their own retry timers.
#pragma once

#include <mutex>
#include <string>

#include "core/timer_queue.h"

class ApplEventQueue;
namespace sipusage {
class UsageManager;
}

// Built and destroyed on the GUI thread; OnTimer runs on the SIP thread.
// m_mutex guards m_timers; the owner pointer is set once before the SIP
// thread drives the helper.
class SipClientSubHelper {
public:
    SipClientSubHelper(ApplEventQueue& queue, std::string eventType, std::string acceptedBodyType);
    SipClientSubHelper(const SipClientSubHelper&) = delete;
    SipClientSubHelper& operator=(const SipClientSubHelper&) = delete;
    virtual ~SipClientSubHelper();

    // The usage manager the helper's subscriptions go through.
    void SetOwner(sipusage::UsageManager* owner) { m_owner = owner; }
    sipusage::UsageManager* GetOwner() const { return m_owner; }

    // The event package name ("message-summary", "presence.winfo").
    const std::string& GetEventType() const { return m_eventType; }
    const std::string& GetAcceptedBodyType() const { return m_acceptedBodyType; }

    // Fires the helper's due retry timers (`nowMs`: wall-clock milliseconds).
    void OnTimer(double nowMs);
    // Ends every subscription the helper holds. Default: nothing held, nothing to do.
    virtual void RemoveAll() {}

protected:
    ApplEventQueue& EventQueue() const { return m_queue; }
    // Takes ownership of a retry timer.
    void AddTimer(vlm::Timer* timer);

private:
    ApplEventQueue& m_queue;
    const std::string m_eventType;
    const std::string m_acceptedBodyType;
    sipusage::UsageManager* m_owner = nullptr;
    std::mutex m_mutex;
    vlm::TimerQueue m_timers;
};
