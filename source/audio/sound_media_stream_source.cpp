// A stored sound played once or in a loop, one millisecond at a time.
#include "audio/sound_media_stream_source.h"

#include <algorithm>
#include <cstring>

namespace VlmMedia {

SoundMediaStreamSource::SoundMediaStreamSource(const uint8_t* samples, uint64_t length, uint8_t sampleSize,
                                               uint16_t sampleRate, bool loop, uint16_t gapMs)
    : MediaStreamSource(kCapture, sampleRate, sampleSize),
      m_length(samples ? length : 0),
      m_loop(loop),
      m_gapMs(gapMs),
      m_samplesPerMs(static_cast<uint16_t>(sampleRate / 1000u))
{
    const uint64_t gapBytes = loop ? uint64_t{gapMs} * m_samplesPerMs * sampleSize : 0;
    m_bufferSize = m_length + gapBytes;
    const uint64_t bytesPerMs = uint64_t{m_samplesPerMs} * sampleSize;
    m_lengthMs = bytesPerMs == 0 ? 0 : m_length / bytesPerMs;
    // Cleared first, so the gap after the sound is silence.
    m_samples = std::make_unique<uint8_t[]>(static_cast<size_t>(m_bufferSize));
    if (m_length > 0)
        std::memcpy(m_samples.get(), samples, static_cast<size_t>(m_length));
}

SoundMediaStreamSource::SoundMediaStreamSource(const SoundMediaStreamSource& other) : MediaStreamSource(other)
{
    std::lock_guard<std::recursive_mutex> lock(other.m_mutex);
    m_state = other.m_state;
    m_length = other.m_length;
    m_loop = other.m_loop;
    m_gapMs = other.m_gapMs;
    m_bufferSize = other.m_bufferSize;
    m_samplesPerMs = other.m_samplesPerMs;
    m_lengthMs = other.m_lengthMs;
    m_position = other.m_position;
    m_samples = std::make_unique<uint8_t[]>(static_cast<size_t>(m_bufferSize));
    std::memcpy(m_samples.get(), other.m_samples.get(), static_cast<size_t>(m_bufferSize));
}

SoundMediaStreamSource::~SoundMediaStreamSource() = default;

int SoundMediaStreamSource::Open()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_lengthMs > 0 ? 0 : -2;
}

int SoundMediaStreamSource::Close()
{
    if (IsStarted())
        Stop();
    return MediaStreamSource::Close();
}

int SoundMediaStreamSource::Start()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_state = kPlaying;
    return MediaStreamSource::Start();
}

int SoundMediaStreamSource::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state == kPlaying)
        m_state = kStopRequested;
    return MediaStreamSource::Stop();
}

bool SoundMediaStreamSource::CopyUnits(uint8_t* block, uint64_t units) const
{
    const uint64_t bytesPerUnit = uint64_t{m_samplesPerMs} * m_sampleSize;
    const uint64_t total = m_lengthMs + (m_loop ? m_gapMs : 0);
    if (total == 0)
        return false;
    const uint64_t offset = m_position % total;
    if (offset + units <= total) {
        std::memcpy(block, m_samples.get() + offset * bytesPerUnit, static_cast<size_t>(units * bytesPerUnit));
        return m_loop || offset + units != total;
    }
    uint64_t done = total - offset;
    std::memcpy(block, m_samples.get() + offset * bytesPerUnit, static_cast<size_t>(done * bytesPerUnit));
    if (!m_loop)
        return false;  // the rest of the block was cleared by the caller
    while (done < units) {
        const uint64_t piece = std::min(total, units - done);
        std::memcpy(block + done * bytesPerUnit, m_samples.get(), static_cast<size_t>(piece * bytesPerUnit));
        done += piece;
    }
    return true;
}

int SoundMediaStreamSource::GetPlayoutData(uint8_t* buffer, uint32_t* length)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!buffer || !length)
        return -2;
    std::memset(buffer, 0, *length);
    const uint64_t bytesPerUnit = uint64_t{m_samplesPerMs} * m_sampleSize;
    if (*length == 0 || bytesPerUnit == 0 || (m_state != kPlaying && m_state != kStopRequested))
        return -2;
    if (!CopyUnits(buffer, *length / bytesPerUnit))
        m_state = kIdle;
    return 0;
}

int SoundMediaStreamSource::PutCaptureData(const uint8_t* /*buffer*/, uint32_t /*length*/)
{
    return -2;
}

void SoundMediaStreamSource::OnPlayedOut(uint32_t milliseconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_position += milliseconds;
}

void SoundMediaStreamSource::OnPlayoutFinished()
{
    Stop();
}

void SoundMediaStreamSource::Rewind()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_position = 0;
}

SoundMediaStreamSource::State SoundMediaStreamSource::GetState() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_state;
}

uint64_t SoundMediaStreamSource::GetPosition() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_position;
}

}  // namespace VlmMedia
