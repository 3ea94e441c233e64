// The virtual audio clock: one device callback per buffer period of wall-clock time.
#include "audio/virtual_audio.h"

#include "audio/clock_followers.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace VlmMedia {

namespace {
// Periods shorter than this mean no usable rate or buffer size.
constexpr double kMinimumPeriodMs = 1e-4;
// Tolerance for rounding when deciding whether a full period is owed.
constexpr double kPeriodSlackMs = 1e-5;
}  // namespace

VirtualAudio::Clock VirtualAudio::SystemClock()
{
    Clock clock;
    clock.nowMs = [] {
        using namespace std::chrono;
        return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    };
    clock.lookEveryMs = 0;
    return clock;
}

VirtualAudio::VirtualAudio(bool hasInput, bool hasOutput, int framesPerBuffer, PaStreamCallback* callback,
                           void* userData, double sampleRate, Clock clock)
    : m_hasInput(hasInput),
      m_hasOutput(hasOutput),
      m_sampleRate(sampleRate),
      m_framesPerBuffer(framesPerBuffer > 0 ? framesPerBuffer : 0),
      m_periodMs(sampleRate > kMinimumPeriodMs && framesPerBuffer > 0 ? framesPerBuffer * 1000.0 / sampleRate : 0.0),
      m_callback(callback),
      m_userData(userData),
      m_clock(std::move(clock)),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_hasOutput)
        m_output.assign(static_cast<size_t>(m_framesPerBuffer), 0);
    if (m_hasInput)
        m_input.assign(static_cast<size_t>(m_framesPerBuffer), 0);
}

VirtualAudio::~VirtualAudio()
{
    Stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void VirtualAudio::Start()
{
    if (m_periodMs <= kMinimumPeriodMs)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_running && m_finished.load()) {
        // The callback ended the last run; a new start must not find a dead clock.
        if (m_thread.joinable())
            m_thread.join();
        m_running = false;
    }
    if (m_running)
        return;
    m_running = true;
    m_shutdown = false;
    m_finished = false;
    // A stop that found the thread already ended left its wake unread.
    uint64_t stale = 0;
    while (m_wakeFd >= 0 && ::read(m_wakeFd, &stale, sizeof stale) > 0) {
    }
    if (m_followers)
        m_followers->Started(m_periodMs);
    m_thread = std::thread([this] {
        Body();
        if (m_followers)
            m_followers->Stopped();
    });
}

void VirtualAudio::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_running)
        return;
    m_shutdown = true;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    m_running = false;
}

bool VirtualAudio::IsRunning() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_running && !m_finished.load();
}

void VirtualAudio::Wait(int milliseconds)
{
    if (m_clock.sleep) {
        m_clock.sleep(milliseconds);
        return;
    }
    if (m_shutdown.load())
        return;
    // Without the wake descriptor a stop is seen at the next buffer.
    pollfd wake{m_wakeFd, POLLIN, 0};
    ::poll(&wake, m_wakeFd >= 0 ? 1 : 0, milliseconds);
}

void VirtualAudio::Body()
{
    double last = m_clock.nowMs();
    double owed = 0.0;
    while (!m_shutdown.load()) {
        // The callback catches up on every period owed since the last look,
        // so however coarse the looks are, the average pace stays exact.
        int wait = m_clock.lookEveryMs;
        if (wait <= 0)
            wait = std::max(1, static_cast<int>(std::ceil(m_periodMs - owed - kPeriodSlackMs)));
        Wait(wait);
        const double now = m_clock.nowMs();
        owed += now - last;
        double bufferTime = now / 1000.0;
        while (owed > m_periodMs - kPeriodSlackMs && !m_shutdown.load()) {
            if (m_callback) {
                PaStreamCallbackTimeInfo timeInfo{bufferTime, bufferTime, bufferTime};
                const int result = m_callback(m_hasInput ? m_input.data() : nullptr,
                                              m_hasOutput ? m_output.data() : nullptr,
                                              static_cast<unsigned long>(m_framesPerBuffer), &timeInfo, 0, m_userData);
                if (result != paContinue) {
                    m_finished = true;
                    return;
                }
                if (m_hasInput)  // a callback may have written into it; capture stays silent
                    std::fill(m_input.begin(), m_input.end(), int16_t{0});
            }
            if (m_followers)
                m_followers->Tick();
            owed -= m_periodMs;
            bufferTime += m_periodMs / 1000.0;
        }
        last = now;
    }
}

}  // namespace VlmMedia
