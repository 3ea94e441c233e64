// A test's clock for a SIP manager's timed work, for as long as it is in scope.
#pragma once

#include <functional>
#include <utility>

#include "sip/sip_call_manager.h"

// The manager's SIP thread reads its timer clock until the manager is
// destroyed, which is after the variables of the test body that the clock
// reads are gone: declared after them, this takes the clock back first. Once
// SetTimerClock has returned, no call of the old clock runs or starts.
class ScopedTimerClock {
public:
    ScopedTimerClock(SipCallManager& manager, std::function<double()> clock) : m_manager(manager)
    {
        m_manager.SetTimerClock(std::move(clock));
    }
    ~ScopedTimerClock() { m_manager.SetTimerClock(nullptr); }
    ScopedTimerClock(const ScopedTimerClock&) = delete;
    ScopedTimerClock& operator=(const ScopedTimerClock&) = delete;

private:
    SipCallManager& m_manager;
};
