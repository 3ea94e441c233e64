// Something that does its periodic work on the virtual sound clock's beat
// instead of waking on a timer of its own.
#pragma once

namespace VlmMedia {

class ClockFollower {
public:
    virtual ~ClockFollower() = default;
    // One buffer period has passed; runs on the clock's thread, after the
    // device callback of that buffer.
    virtual void OnClockTick() = 0;
    // The clock stopped and forgot this follower, which keeps its own time
    // again. Runs on the clock's thread: it must only note it and return.
    virtual void OnClockStopped() = 0;
};

}  // namespace VlmMedia
