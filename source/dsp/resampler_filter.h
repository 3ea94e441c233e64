// The stream converter's filters: decimate or interpolate 16-bit audio by 2 or 4 through a 49-tap low-pass.
#pragma once

#include <cstdint>

namespace VlmMedia {

// Per-direction filter state; belongs to one AudioResampler (no lock).
struct ResamplerFilterState {
    static constexpr int kTaps = 49;
    // The last kTaps samples twice over, so the window starting at `index` is always contiguous.
    float history[2 * kTaps] = {};
    int index = 0;
    const float* table = nullptr;
    float gainDivisor = 1.0f;
    int factor = 0;
    int phase = 0;
    int fromCode = 0;
};

// Rate codes of the stream converter.
enum ResamplerRateCode { kRate32000 = 0, kRate16000 = 1, kRate8000 = 2 };

// Set the state up for decimating or interpolating by `factor` (2 or 4) from the rate `fromCode`.
// False for a pair no table serves (the state then copies nothing).
bool decimate_init(ResamplerFilterState* state, int factor, int fromCode);
bool decimator_upsample_init(ResamplerFilterState* state, int factor, int fromCode);

// Keeps one output per `factor` inputs; `out` needs room for n / factor + 1 samples.
void decimate(ResamplerFilterState* state, const int16_t* in, int n, int16_t* out, int* produced);
// Emits `factor` outputs per input; `out` needs room for n x factor samples.
void decimator_upsample(ResamplerFilterState* state, const int16_t* in, int n, int16_t* out, int* produced);

}  // namespace VlmMedia
