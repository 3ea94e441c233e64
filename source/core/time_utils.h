// Wall-clock and tick clocks in milliseconds, and a small stopwatch.
#pragma once

#include <cstdint>

// The static clocks are safe from any thread; a stopwatch belongs to one thread.
class TimeUtils {
public:
    virtual ~TimeUtils() = default;

    // Wall-clock time of day in milliseconds.
    static double CurrentTimeMs();

    // Milliseconds since the first call, in 31 bits: starts near 0, never
    // negative, wraps to 0 after 2^31 ms (about 24.8 days).
    static uint32_t TickCount();

    void Start();
    void Stop();  // replaces the start time by the time elapsed since then
    double ElapsedMs() const;

private:
    int32_t m_seconds = 0;
    int32_t m_microseconds = 0;
};
