// The audio driver's holder of one registered stream source: adapts the
// source's sample rate to the driver's mixing rate in both directions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/media_stream_source.h"
#include "dsp/audio_resampler.h"

namespace VlmMedia {

// Created, used and deleted by the audio driver under its stream-table lock;
// it has no lock of its own and does not own the source.
class MediaStreamContainer {
public:
    MediaStreamContainer(MediaStreamSource* source, uint32_t mixingRate);
    MediaStreamContainer(const MediaStreamContainer&) = delete;
    MediaStreamContainer& operator=(const MediaStreamContainer&) = delete;
    ~MediaStreamContainer();

    // Sets up converters between the source's rate and `mixingRate`: 0 when
    // it converts, -2 when the rates are equal or no converter fits the pair.
    int SetRate(uint32_t mixingRate);
    // -2 when already at that rate, else SetRate.
    int SetRateIfChanged(uint32_t mixingRate);

    // Fills `frames` samples at the mixing rate from the source; the block is
    // silent where the source gives nothing. Non-zero ends the source's playout.
    int Playout(int16_t* block, uint32_t frames);
    // Hands `frames` captured samples at the mixing rate to the source; 0 when it took them.
    int Capture(const int16_t* block, uint32_t frames);

    // Samples of the source that correspond to `frames` samples at the mixing rate.
    uint32_t SourceSamples(uint32_t frames) const;

    MediaStreamSource* Source() const { return m_source; }
    bool IsConverting() const { return m_converting; }
    uint64_t Rate() const { return m_rate; }
    uint64_t Ratio() const { return m_ratio; }

    // The converter's code for a rate: 32000 Hz 0, 16000 Hz 1, 8000 Hz 2, others 3.
    static int RateCode(uint32_t rate);

private:
    void DropConverters();
    int16_t* Scratch(uint32_t samples);

    MediaStreamSource* m_source;
    std::unique_ptr<AudioResampler> m_playoutConverter;  // source rate to mixing rate
    std::unique_ptr<AudioResampler> m_captureConverter;  // mixing rate to source rate
    bool m_converting = false;
    uint64_t m_rate;       // the mixing rate while converting, else the source's rate
    uint64_t m_ratio = 0;  // larger rate / smaller rate; 0 when equal
    std::vector<int16_t> m_scratch;    // one source block, grown once
    std::vector<int16_t> m_converted;  // one converted playout block
};

}  // namespace VlmMedia
