// Default behaviour of the media stream source interface.
#include "audio/media_stream_source.h"

#include "core/unique_id_generator.h"

namespace VlmMedia {

// Gives stream sources their shared state and neutral defaults: data calls succeed without
// touching the buffer or length, and Start and Stop only flip an atomic flag. Each object draws
// its id at construction, and the byte and millisecond conversions work from the stored rate and
// sample size.
MediaStreamSource::MediaStreamSource(uint32_t direction, uint16_t sampleRate, uint8_t sampleSize)
    : m_sampleSize(sampleSize), m_sampleRate(sampleRate), m_direction(direction), m_id(UniqueIDGenerator::NextId())
{
}

// Atomics cannot be copied directly, so their values are loaded. The started and muted states
// carry over, but the id is drawn anew.
MediaStreamSource::MediaStreamSource(const MediaStreamSource& other)
    : m_sampleSize(other.m_sampleSize),
      m_sampleRate(other.m_sampleRate),
      m_started(other.m_started.load()),
      m_direction(other.m_direction),
      m_id(UniqueIDGenerator::NextId()),
      m_muted(other.m_muted.load())
{
}

MediaStreamSource::~MediaStreamSource() = default;

int MediaStreamSource::Open()
{
    return 0;
}

int MediaStreamSource::Close()
{
    // Both calls are virtual, so a subclass's own Stop runs here.
    if (IsStarted())
        Stop();
    return 0;
}

int MediaStreamSource::Start()
{
    m_started = true;
    return 0;
}

int MediaStreamSource::Stop()
{
    m_started = false;
    return 0;
}

int MediaStreamSource::Read(uint8_t* /*buffer*/, uint32_t* /*length*/)
{
    return 0;
}

int MediaStreamSource::Write(const uint8_t* /*buffer*/, uint32_t /*length*/)
{
    return 0;
}

int MediaStreamSource::GetPlayoutData(uint8_t* /*buffer*/, uint32_t* /*length*/)
{
    return 0;
}

int MediaStreamSource::PutCaptureData(const uint8_t* /*buffer*/, uint32_t /*length*/)
{
    return 0;
}

bool MediaStreamSource::IsStarted() const
{
    return m_started.load();
}

uint64_t MediaStreamSource::GetId() const
{
    return m_id;
}

// 20 ms at 8000 Hz with 2-byte samples gives 20 x 8 x 2 = 320. The result keeps 16 bits, so
// products above 65535 wrap.
uint16_t MediaStreamSource::MsToBytes(uint16_t milliseconds) const
{
    return static_cast<uint16_t>(static_cast<uint32_t>(milliseconds) * (m_sampleRate / 1000u) * m_sampleSize);
}

uint16_t MediaStreamSource::BytesToMs(uint32_t bytes, uint32_t* remainder) const
{
    const uint64_t divisor = static_cast<uint64_t>(m_sampleRate) * m_sampleSize;
    if (divisor == 0) {
        if (remainder)
            *remainder = 0;
        return 0;
    }
    // Widened to 64 bits so the product cannot overflow. 325 bytes at 8000 Hz and 2 bytes give
    // 325000 / 16000 = 20 ms, remainder 5000, which is 5 bytes times 1000.
    const uint64_t scaled = static_cast<uint64_t>(bytes) * 1000u;
    if (remainder)
        *remainder = static_cast<uint32_t>(scaled % divisor);
    return static_cast<uint16_t>(scaled / divisor);
}

uint8_t MediaStreamSource::GetSampleSize() const
{
    return m_sampleSize;
}

uint16_t MediaStreamSource::GetSampleRate() const
{
    return m_sampleRate;
}

void MediaStreamSource::Mute()
{
    m_muted = true;
}

void MediaStreamSource::Unmute()
{
    m_muted = false;
}

void MediaStreamSource::OnPlayedOut(uint32_t /*milliseconds*/)
{
}

void MediaStreamSource::OnPlayoutFinished()
{
}

}  // namespace VlmMedia
