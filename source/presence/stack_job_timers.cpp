// The timer queue of a handler whose timers collect work for the SIP stack.
#include "presence/stack_job_timers.h"

#include <utility>

size_t StackJobTimers::OnTimer(double nowMs)
{
    StackJobs jobs;
    size_t fired = 0;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        fired = m_timers.Process(nowMs);
        jobs.Swap(m_timerJobs);
    }
    RunJobs(jobs);
    return fired;
}

std::optional<double> StackJobTimers::NextTimerMs() const
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    return m_timers.NextExpiryMs();
}

void StackJobTimers::SetTimerWake(std::function<void()> wake)
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_timers.SetAddedHook(std::move(wake));
}
