// Picks the direction and factor from the two rate codes and runs the matching filter.
#include "dsp/audio_resampler.h"

#include <cstring>

namespace VlmMedia {

namespace {

bool IsRateCode(int code)
{
    return code >= kRate32000 && code <= kRate8000;
}

// 32000 Hz >> code.
int RateOf(int code)
{
    return 32000 >> code;
}

}  // namespace

AudioResampler::AudioResampler(int fromCode, int toCode) : m_fromCode(fromCode), m_toCode(toCode)
{
    // Factor 0 stays in place here, which Convert and MaxOutput both read as plain copying.
    if (!IsRateCode(fromCode) || !IsRateCode(toCode) || fromCode == toCode) return;
    const int from = RateOf(fromCode);
    const int to = RateOf(toCode);
    m_decimating = from > to;
    // Codes 0 to 2 give 32000 / 8000 = 4, decimating; codes 2 to 1 give 16000 / 8000 = 2,
    // upsampling.
    m_factor = m_decimating ? from / to : to / from;
    const bool ok = m_decimating ? decimate_init(&m_state, m_factor, fromCode)
                                 : decimator_upsample_init(&m_state, m_factor, fromCode);
    if (!ok) m_factor = 0;
}

int AudioResampler::MaxOutput(int n) const
{
    if (n <= 0) return 0;
    if (m_factor == 0) return n;
    // The extra sample covers input that is not a multiple of the factor: 5 samples at factor 2
    // allow 5 / 2 + 1 = 3.
    return m_decimating ? n / m_factor + 1 : n * m_factor;
}

int AudioResampler::Convert(const int16_t* in, int n, int16_t* out, int* produced)
{
    if (in == nullptr || out == nullptr || produced == nullptr || n < 0) return -2;
    if (m_factor == 0) {
        // memmove lets the two buffers overlap; converting in place needs no copy.
        if (out != in) std::memmove(out, in, static_cast<size_t>(n) * sizeof(int16_t));
        *produced = n;
        return 0;
    }
    if (m_decimating)
        decimate(&m_state, in, n, out, produced);
    else
        decimator_upsample(&m_state, in, n, out, produced);
    return 0;
}

}  // namespace VlmMedia
