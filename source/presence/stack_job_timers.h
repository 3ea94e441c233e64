// The timer queue of a handler whose timers collect work for the SIP stack.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

#include "core/timer_queue.h"
#include "presence/stack_jobs.h"

// The timers fire on the SIP thread with m_timerMutex held and put their
// stack work into m_timerJobs; OnTimer runs that work once it has let go of
// the lock. m_timerMutex comes before every lock of the handler.
class StackJobTimers {
public:
    // Fires every timer due at `nowMs`; returns how many fired.
    size_t OnTimer(double nowMs);
    // The expiry of the next timer on the handler's clock; nothing when none
    // is queued. Any thread.
    std::optional<double> NextTimerMs() const;
    // Runs whenever a timer is queued (under the timer lock, on whatever
    // thread queued it): the driver of OnTimer looks again at NextTimerMs.
    // Set before the SIP thread drives the handler.
    void SetTimerWake(std::function<void()> wake);

protected:
    StackJobTimers() = default;
    ~StackJobTimers() = default;
    StackJobTimers(const StackJobTimers&) = delete;
    StackJobTimers& operator=(const StackJobTimers&) = delete;

    // Hands stack work to the SIP thread, called with no lock held.
    virtual void RunJobs(StackJobs& jobs) const = 0;

    mutable std::mutex m_timerMutex;
    vlm::TimerQueue m_timers;
    StackJobs m_timerJobs;  // stack work of timer firings, run when OnTimer lets go of m_timerMutex
};
