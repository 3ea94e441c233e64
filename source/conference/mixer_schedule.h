// When the conference mixer runs: every 20 ms on an absolute schedule.
#pragma once

#include <chrono>

// Used by the mixer thread alone.
class MixerSchedule {
public:
    using Clock = std::chrono::steady_clock;
    // One mixer cycle: a block of 20 ms for every participant.
    static constexpr std::chrono::milliseconds kCycle{20};

    // The first cycle runs at `now`.
    void Start(Clock::time_point now) { m_deadline = now; }

    // After a cycle that ended at `now`: when the next one starts. Cycles
    // follow the schedule, not the previous cycle's end, so a little lateness
    // does not add up; a cycle that missed its successor's time drops the
    // schedule instead of catching up with a burst of cycles: the next one
    // is a whole cycle from now.
    Clock::time_point Next(Clock::time_point now)
    {
        m_deadline += kCycle;
        if (now >= m_deadline)
            m_deadline = now + kCycle;
        return m_deadline;
    }

private:
    Clock::time_point m_deadline{};
};
