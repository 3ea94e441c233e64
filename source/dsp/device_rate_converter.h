// Converts audio blocks between the 8000 Hz mixing rate and the rate a sound device opened at.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/rate_converter_stage.h"

namespace VlmMedia {

// Owned by the audio driver. ToDevice runs on the playback callback thread and FromDevice on the
// capture callback thread, possibly at the same time: each direction has its own stages and its
// own scratch blocks, so neither needs a lock.
class DeviceRateConverter {
public:
    enum Mode : uint8_t { Mode44100 = 0, Mode48000 = 1, ModeNone = 255 };

    // The only mixing rate converted is 8000 Hz; the device rate 44100 or 48000 Hz.
    static constexpr unsigned kMixingRate = 8000;
    // Largest block accepted in one call: just under one second, which bounds the scratch blocks.
    static constexpr int kMaxMixingSamples = 7999;
    // Largest intermediate block: one second at the 88200 Hz stage of the 44100 Hz chains.
    static constexpr int kScratchSamples = 88200;

    DeviceRateConverter(unsigned mixingRate, unsigned deviceRate);
    DeviceRateConverter(const DeviceRateConverter&) = delete;
    DeviceRateConverter& operator=(const DeviceRateConverter&) = delete;
    virtual ~DeviceRateConverter();

    // Convert `n` samples into `out`, which has room for `capacity`. Result: samples written; -1 for
    // a null pointer; 0 when the pair of rates is not converted, `n` is out of range or the output
    // would not fit (the stages are then left untouched).
    int ToDevice(const int16_t* in, int n, int16_t* out, int capacity);
    int FromDevice(const int16_t* in, int n, int16_t* out, int capacity);

    Mode GetMode() const { return m_mode; }
    bool IsReady() const { return m_ready; }
    unsigned MixingRate() const { return m_mixingRate; }
    unsigned DeviceRate() const { return m_deviceRate; }
    // The rate ratio in lowest useful terms: 80 and 441 for 44100 Hz, 8 and 48 for 48000 Hz.
    int MixingTerm() const { return m_mixingTerm; }
    int DeviceTerm() const { return m_deviceTerm; }

private:
    struct Direction {
        std::vector<RateConverterStage> stages;
        std::vector<int16_t> scratch[2];
    };

    int Run(Direction& direction, const int16_t* in, int n, int16_t* out, int capacity);

    unsigned m_mixingRate;
    unsigned m_deviceRate;
    int m_mixingTerm = 0;
    int m_deviceTerm = 0;
    Mode m_mode = ModeNone;
    bool m_ready = false;
    Direction m_toDevice;
    Direction m_fromDevice;
};

}  // namespace VlmMedia
