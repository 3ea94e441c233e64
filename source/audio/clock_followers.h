// The followers of one clock: who runs on each of its ticks.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace VlmMedia {

class ClockFollower;

// The clock's thread calls Started, Tick and Stopped; any other thread
// Follow and Unfollow. m_mutex is held while followers run (ticks and the
// stop notice), so after Unfollow returns none of its calls is running;
// callers of Follow and Unfollow must not hold a lock a follower's tick takes.
class ClockFollowers {
public:
    // The clock ticks every `periodMs` from now on.
    void Started(double periodMs);
    // One period passed: each follower's tick, in the order they came.
    void Tick();
    // The clock stopped: every follower is told, then forgotten.
    void Stopped();

    // Adds `follower` when the clock ticks and its period is `frameMs`;
    // false otherwise (nothing added).
    bool Follow(ClockFollower* follower, int frameMs);
    // Forgets `follower` (nothing when it is not there). Never from a tick.
    void Unfollow(ClockFollower* follower);
    bool IsTicking() const { return m_ticking.load(); }

private:
    std::mutex m_mutex;
    std::vector<ClockFollower*> m_followers;
    std::atomic<double> m_periodMs{0.0};
    std::atomic<bool> m_ticking{false};
};

}  // namespace VlmMedia
