// The locked wrapper around the jitter buffer core.
#include "dsp/jitter_buffer.h"

namespace {

// Media and local times beyond about 35 years of milliseconds cannot come from a real clock;
// refusing them keeps every sum inside 64 bits.
constexpr int64_t kTimeLimit = int64_t{1} << 40;
// No voice frame lasts longer than this.
constexpr int64_t kMaxFrameDuration = 10000;

bool InRange(int64_t t)
{
    return t > -kTimeLimit && t < kTimeLimit;
}

}  // namespace

JitterBuffer::JitterBuffer(int64_t minimum, int64_t maximum, int64_t starting, int64_t tolerance)
{
    Configure(minimum, maximum, starting, tolerance);
}

JitterBuffer::~JitterBuffer()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    jitter_core_release(&m_core);
}

void JitterBuffer::Configure(int64_t minimum, int64_t maximum, int64_t starting, int64_t tolerance)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Settings far beyond any useful delay are cut down to the time limit so the sums stay in range.
    auto limit = [](int64_t v) { return v < kTimeLimit ? v : kTimeLimit; };
    jitter_core_init(&m_core, limit(minimum), limit(maximum), limit(starting), limit(tolerance));
    m_started = false;
}

int JitterBuffer::Put(void* data, int64_t duration, int64_t timestamp, int64_t now)
{
    if (duration <= 0 || duration > kMaxFrameDuration || !InRange(timestamp) || !InRange(now)) return kRefused;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const bool first = !m_started;
    m_started = true;
    return jitter_core_put(&m_core, data, duration, timestamp, now, first);
}

int JitterBuffer::Get(JitterFrame* frame, int64_t now, int64_t frameDuration)
{
    if (frame == nullptr || !InRange(now) || frameDuration < 0 || frameDuration > kMaxFrameDuration)
        return kNothingDue;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_started) return kNothingDue;
    return jitter_core_get(&m_core, frame, now, frameDuration);
}

int JitterBuffer::GetAny(JitterFrame* frame)
{
    if (frame == nullptr) return kNothingDue;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return jitter_core_get_any(&m_core, frame);
}

void JitterBuffer::Clear()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    jitter_core_clear(&m_core);
    m_started = false;
}

int64_t JitterBuffer::GetDelay()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_core.currentDelay;
}

int64_t JitterBuffer::GetLength()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_core.playoutPosition;
}

bool JitterBuffer::IsStarted()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_started;
}

JitterSettings JitterBuffer::GetSettings()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_core.settings;
}

bool JitterBuffer::IsConsistent()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return jitter_core_is_consistent(&m_core);
}
