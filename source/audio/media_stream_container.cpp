// Rate adaptation between one stream source and the audio driver's mix.
#include "audio/media_stream_container.h"

#include <algorithm>
#include <cstring>

namespace VlmMedia {

// Adapts one source's sample rate to the mixing rate. SetRate decides between two modes:
// pass-through, where blocks go to and from the source untouched, and converting, where each
// direction runs through its own resampler. Playout pulls from the source and converts up or down
// to the mix, while Capture takes the opposite path. Both size their work with SourceSamples and
// share one scratch buffer, so they must not overlap.
MediaStreamContainer::MediaStreamContainer(MediaStreamSource* source, uint32_t mixingRate)
    : m_source(source), m_rate(mixingRate)
{
    if (m_source)
        SetRate(mixingRate);
}

MediaStreamContainer::~MediaStreamContainer() = default;

int MediaStreamContainer::RateCode(uint32_t rate)
{
    switch (rate) {
    case 32000: return 0;
    case 16000: return 1;
    case 8000: return 2;
    default: return 3;
    }
}

void MediaStreamContainer::DropConverters()
{
    m_playoutConverter.reset();
    m_captureConverter.reset();
    m_converting = false;
}

int MediaStreamContainer::SetRate(uint32_t mixingRate)
{
    // Old converters go first, so each early return below leaves plain pass-through instead of
    // converters for a previous rate.
    if (m_converting) {
        DropConverters();
        m_rate = m_source ? m_source->GetSampleRate() : mixingRate;
    }
    if (!m_source) {
        m_ratio = 0;
        return -2;
    }
    const uint32_t sourceRate = m_source->GetSampleRate();
    // Besides equal rates, this catches a zero rate, which would divide by zero in the ratio
    // below.
    if (sourceRate == mixingRate || sourceRate == 0 || mixingRate == 0) {
        m_ratio = 0;
        m_rate = sourceRate;
        return -2;
    }
    m_ratio = sourceRate > mixingRate ? sourceRate / mixingRate : mixingRate / sourceRate;
    if (m_ratio != 2 && m_ratio != 4) {
        m_rate = sourceRate;
        return -2;
    }
    // The two directions need mirrored converters: with an 8000 Hz source and a 16000 Hz mix,
    // playout converts code 2 to 1 and capture 1 to 2.
    m_playoutConverter = std::make_unique<AudioResampler>(RateCode(sourceRate), RateCode(mixingRate));
    m_captureConverter = std::make_unique<AudioResampler>(RateCode(mixingRate), RateCode(sourceRate));
    m_converting = true;
    m_rate = mixingRate;
    return 0;
}

int MediaStreamContainer::SetRateIfChanged(uint32_t mixingRate)
{
    if (m_rate == mixingRate)
        return -2;
    return SetRate(mixingRate);
}

// With a 32000 Hz source and an 8000 Hz mix the ratio is 4, so 160 frames need 640 source samples;
// with the rates swapped, 640 frames need 160.
uint32_t MediaStreamContainer::SourceSamples(uint32_t frames) const
{
    if (m_ratio == 0)
        return frames;
    if (m_source && m_source->GetSampleRate() > m_rate)
        return static_cast<uint32_t>(frames * m_ratio);
    return static_cast<uint32_t>(frames / m_ratio);
}

// The buffer only grows, so allocation stops once the largest block has been seen. The next call
// may overwrite or move the contents.
int16_t* MediaStreamContainer::Scratch(uint32_t samples)
{
    if (m_scratch.size() < samples)
        m_scratch.resize(samples);
    return m_scratch.data();
}

int MediaStreamContainer::Playout(int16_t* block, uint32_t frames)
{
    if (!block)
        return -2;
    // Silence comes first, so a refusal or a short delivery leaves zeros in the part not filled.
    std::fill(block, block + frames, int16_t{0});
    if (!m_source)
        return -2;
    const uint32_t samples = SourceSamples(frames);
    uint32_t bytes = samples * 2;
    int result;
    if (!m_converting) {
        // Never more than the block holds, whatever the source reports.
        result = m_source->GetPlayoutData(reinterpret_cast<uint8_t*>(block), &bytes);
    } else {
        int16_t* buffer = Scratch(samples);
        std::fill(buffer, buffer + samples, int16_t{0});
        result = m_source->GetPlayoutData(reinterpret_cast<uint8_t*>(buffer), &bytes);
        if (result == 0) {
            const auto delivered = static_cast<int>(std::min(bytes, samples * 2) / 2);
            if (!m_playoutConverter) {
                result = -2;
            } else {
                // The converter may ask for room beyond the block; only what fits is played.
                const int room = m_playoutConverter->MaxOutput(delivered);
                if (m_converted.size() < static_cast<size_t>(room))
                    m_converted.resize(static_cast<size_t>(room));
                int produced = 0;
                result = m_playoutConverter->Convert(buffer, delivered, m_converted.data(), &produced);
                produced = std::clamp(produced, 0, std::min(room, static_cast<int>(frames)));
                std::copy(m_converted.begin(), m_converted.begin() + produced, block);
            }
        }
    }
    // Runs even when the pull failed, and counts the samples asked for, not those delivered: 160
    // samples at 8000 Hz report 20 ms. Rates below 1000 Hz give 0 per millisecond and skip the
    // division.
    const uint32_t perMs = m_source->GetSampleRate() / 1000u;
    if (perMs > 0)
        m_source->OnPlayedOut(samples / perMs);
    return result;
}

int MediaStreamContainer::Capture(const int16_t* block, uint32_t frames)
{
    if (!block || !m_source)
        return -2;
    const uint32_t samples = SourceSamples(frames);
    if (!m_converting)
        return m_source->PutCaptureData(reinterpret_cast<const uint8_t*>(block), samples * 2);
    if (!m_captureConverter)
        return -2;
    const int room = m_captureConverter->MaxOutput(static_cast<int>(frames));
    int16_t* buffer = Scratch(static_cast<uint32_t>(std::max(room, 0)));
    int produced = 0;
    // A failed conversion returns before the source sees any of the block.
    const int converted = m_captureConverter->Convert(block, static_cast<int>(frames), buffer, &produced);
    if (converted != 0)
        return converted;
    produced = std::clamp(produced, 0, room);
    return m_source->PutCaptureData(reinterpret_cast<const uint8_t*>(buffer), static_cast<uint32_t>(produced) * 2);
}

}  // namespace VlmMedia
