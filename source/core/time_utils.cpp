// Wall-clock and tick clocks in milliseconds, and a small stopwatch.
#include "core/time_utils.h"

#include <sys/time.h>

#include <mutex>

namespace {

// Reads the system's wall clock and derives from it a time of day, a tick count and a stopwatch.
// The stopwatch's two fields hold the start time after Start and the elapsed time after Stop, so
// the order is Start, Stop, ElapsedMs.
timeval Now()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    return now;
}

double NowSeconds()
{
    timeval now = Now();
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

}  // namespace

double TimeUtils::CurrentTimeMs()
{
    timeval now = Now();
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) / 1000.0;
}

uint32_t TimeUtils::TickCount()
{
    static std::once_flag once;
    static double start = 0;
    std::call_once(once, [] { start = NowSeconds(); });
    double elapsed = (NowSeconds() - start) * 1000.0;
    // Goes through 64 bits because converting a double too large for 32 bits is undefined; the
    // mask then wraps it.
    return static_cast<uint32_t>(static_cast<uint64_t>(elapsed) & 0x7fffffffu);
}

void TimeUtils::Start()
{
    timeval now = Now();
    m_seconds = static_cast<int32_t>(now.tv_sec);
    m_microseconds = static_cast<int32_t>(now.tv_usec);
}

void TimeUtils::Stop()
{
    timeval now = Now();
    int32_t seconds = static_cast<int32_t>(now.tv_sec) - m_seconds;
    int32_t micro = static_cast<int32_t>(now.tv_usec) - m_microseconds;
    // Borrows one second: 10.9 s to 12.1 s gives 2 s and -800000 µs, which becomes 1 s and 200000
    // µs.
    if (micro < 0) {
        micro += 1000000;
        seconds -= 1;
    }
    m_seconds = seconds;
    m_microseconds = micro;
}

double TimeUtils::ElapsedMs() const
{
    return static_cast<double>(m_seconds) * 1000.0 + static_cast<double>(m_microseconds) / 1000.0;
}
