// Converts one stream's audio between 8000, 16000 and 32000 Hz by a factor of 2 or 4.
#pragma once

#include <cstdint>

#include "dsp/resampler_filter.h"

namespace VlmMedia {

// One per direction of a stream container; used under the audio driver's streams lock or by the
// conference mixer thread, never by two threads at once (no lock of its own).
class AudioResampler {
public:
    // Rate codes: 0 = 32000 Hz, 1 = 16000 Hz, 2 = 8000 Hz. Equal codes, or a code outside 0..2,
    // give a converter that copies (factor 0).
    AudioResampler(int fromCode, int toCode);
    virtual ~AudioResampler() = default;

    // Converts `n` samples into `out` and stores the count written in *produced. `out` needs room
    // for MaxOutput(n) samples. 0, or -2 for a null pointer or a negative count.
    int Convert(const int16_t* in, int n, int16_t* out, int* produced);

    // The most samples Convert can write for `n` inputs.
    int MaxOutput(int n) const;

    int Factor() const { return m_factor; }
    int FromCode() const { return m_fromCode; }
    int ToCode() const { return m_toCode; }
    bool IsDecimating() const { return m_decimating; }

private:
    int m_fromCode;
    int m_toCode;
    int m_factor = 0;
    bool m_decimating = false;
    ResamplerFilterState m_state;
};

}  // namespace VlmMedia
