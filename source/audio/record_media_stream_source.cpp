// A microphone recording of fixed length held in memory.
#include "audio/record_media_stream_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/recording_finished_event.h"

namespace VlmMedia {

// Collects captured blocks into a buffer allocated once, until it is full. PutCaptureData appends
// under the mutex and posts one finish event when the count reaches capacity; Start rewinds the
// count so the same buffer can be filled again.
RecordMediaStreamSource::RecordMediaStreamSource(EventPoster poster, uint32_t capacity)
    : MediaStreamSource(kCapture, kSampleRate, 2), m_poster(std::move(poster)), m_capacity(capacity)
{
    // A failed allocation yields null instead of throwing, and capacity then drops to 0, which
    // makes PutCaptureData refuse every block before it touches the buffer.
    if (m_capacity > 0)
        m_samples.reset(new (std::nothrow) int16_t[m_capacity]());
    if (!m_samples)
        m_capacity = 0;
}

RecordMediaStreamSource::~RecordMediaStreamSource()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_samples.reset();
    m_count = 0;
    m_capacity = 0;
}

bool RecordMediaStreamSource::IsValid() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capacity > 0;
}

int RecordMediaStreamSource::Start()
{
    // Only the count is reset: old samples stay until overwritten, and the base's started flag is
    // not set.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = 0;
    return 0;
}

int RecordMediaStreamSource::PutCaptureData(const uint8_t* buffer, uint32_t length)
{
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!buffer || m_count >= m_capacity)
            return -2;
        // With 100 places left, a 160-sample block stores its first 100 and finishes the
        // recording.
        const uint32_t samples = std::min(length / 2, m_capacity - m_count);
        std::memcpy(m_samples.get() + m_count, buffer, size_t{samples} * 2);
        m_count += samples;
        finished = m_count == m_capacity;
    }
    // Posted after the lock is released, so a poster that calls the getters does not deadlock on
    // this non-recursive mutex.
    if (finished && m_poster)
        m_poster(new vlm::CRecordingFinished(GetId()));
    return 0;
}

int RecordMediaStreamSource::GetPlayoutData(uint8_t* /*buffer*/, uint32_t* /*length*/)
{
    return -2;
}

const int16_t* RecordMediaStreamSource::GetSamples() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples.get();
}

uint32_t RecordMediaStreamSource::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

uint32_t RecordMediaStreamSource::GetCapacity() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capacity;
}

}  // namespace VlmMedia
