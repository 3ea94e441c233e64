// Owned timers in order of expiry, processed by their owner.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "core/timer.h"

namespace vlm {

// Not locked: each owner guards its queue with its own mutex.
class TimerQueue {
public:
    TimerQueue() = default;
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;
    virtual ~TimerQueue() = default;  // deletes queued timers without firing them

    // Takes ownership; timers with equal expiry fire in the order added.
    void Add(Timer* timer);

    // Fires and deletes every timer due at `nowMs`, in order; a timer added by
    // a Fire fires in the same call only when it is already due.
    size_t Process(double nowMs);

    // Deletes `timer` when it is queued; does nothing otherwise.
    void Remove(Timer* timer);

    size_t Size() const { return m_timers.size(); }
    bool Empty() const { return m_timers.empty(); }
    // The expiry of the first timer; nothing when the queue is empty.
    std::optional<double> NextExpiryMs() const;

    // Runs after every Add, under the owner's lock: tells whoever processes
    // the queue to look at its first expiry again. It must not touch the queue.
    void SetAddedHook(std::function<void()> hook) { m_added = std::move(hook); }

private:
    std::list<std::unique_ptr<Timer>> m_timers;
    std::function<void()> m_added;
};

}  // namespace vlm
