// Holds one call's received voice frames and releases them at the right local time, adapting its
// delay to the network: it grows when frames run out and shrinks when they pile up.
#pragma once

#include <cstdint>
#include <mutex>

#include "dsp/jitter_buffer_core.h"

// The network side (Put: the stream thread or the IAX2 thread) and the playout side (Get: the
// stream thread) share it; m_mutex guards m_core and m_started. All times are milliseconds.
class JitterBuffer {
public:
    // Results of Put.
    static constexpr int kQueued = kJitterQueued;
    static constexpr int kRefused = kJitterRefused;
    // Results of Get and GetAny.
    static constexpr int kFrameDue = kJitterFrameDue;
    static constexpr int kFrameLate = kJitterFrameLate;
    static constexpr int kFrameMissing = kJitterFrameMissing;
    static constexpr int kNothingDue = kJitterNothingDue;

    // Delay limits and the time-base tolerance, clamped: minimum at least 60; a maximum below the
    // minimum becomes max(minimum, 500); a starting delay outside the limits becomes 200 (or the
    // maximum when 200 lies outside them); a tolerance <= 0 becomes 1000.
    JitterBuffer(int64_t minimum, int64_t maximum, int64_t starting, int64_t tolerance);
    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;
    virtual ~JitterBuffer();  // drops the queued frames, never their data: drain with GetAny first

    // New settings and an empty buffer waiting for its first frame (queued frames are dropped,
    // not freed).
    void Configure(int64_t minimum, int64_t maximum, int64_t starting, int64_t tolerance);

    // Queues a frame received at `now`. kQueued, or kRefused for a duplicate, overlapping or late
    // frame, a duration that is not positive or a time far outside the clock's range; a refused
    // frame stays the caller's.
    int Put(void* data, int64_t duration, int64_t timestamp, int64_t now);

    // The frame for the playout slot at `now`: kFrameDue (in *frame), kFrameLate (in *frame, for the
    // caller to free before asking again), kFrameMissing (conceal one frame) or kNothingDue (also
    // before the first frame or for a null `frame`).
    int Get(JitterFrame* frame, int64_t now, int64_t frameDuration);

    // The earliest queued frame whatever its time (kFrameDue), or kNothingDue when empty.
    int GetAny(JitterFrame* frame);

    // Drops every frame (not their data) and waits for a new first frame.
    void Clear();

    int64_t GetDelay();
    // The local time at which the next frame is due.
    int64_t GetLength();
    bool IsStarted();
    JitterSettings GetSettings();
    // Queued frames in play-time order, links and totals agree: for tests and fuzzing.
    bool IsConsistent();

private:
    JitterBufferCore m_core;
    bool m_started = false;
    std::recursive_mutex m_mutex;
};
