// Owned timers in order of expiry, processed by their owner.
#include "core/timer_queue.h"

namespace vlm {

namespace {
// Expiry times within this of each other count as equal.
constexpr double kTolerance = 1.0 / (1ull << 52);
}  // namespace

void TimerQueue::Add(Timer* timer)
{
    if (!timer)
        return;
    auto it = m_timers.begin();
    while (it != m_timers.end() && (*it)->ExpiryMs() <= timer->ExpiryMs() + kTolerance)
        ++it;
    m_timers.emplace(it, timer);
    if (m_added)
        m_added();
}

std::optional<double> TimerQueue::NextExpiryMs() const
{
    if (m_timers.empty())
        return std::nullopt;
    return m_timers.front()->ExpiryMs();
}

size_t TimerQueue::Process(double nowMs)
{
    size_t fired = 0;
    while (!m_timers.empty() && m_timers.front()->ExpiryMs() <= nowMs + kTolerance) {
        // Take it out first: Fire may add timers to this queue.
        std::unique_ptr<Timer> timer = std::move(m_timers.front());
        m_timers.pop_front();
        timer->Fire(nowMs);
        ++fired;
    }
    return fired;
}

void TimerQueue::Remove(Timer* timer)
{
    if (!timer)
        return;
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->get() == timer) {
            m_timers.erase(it);
            return;
        }
    }
}

}  // namespace vlm
