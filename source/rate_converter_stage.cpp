// Interpolator and decimator stages with a doubled history, so the filter loop never wraps.
#include "rate_converter_stage.h"

#include <cmath>

namespace VlmMedia {

namespace {

// Saturates and rounds to the nearest step: truncating toward zero would pull every stage's output
// toward silence by up to one step, and a chain runs six stages in a row.
int16_t ToSample(float v)
{
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(std::lrintf(v));
}

}  // namespace

RateConverterStage::RateConverterStage(Kind kind, const float* table, int factor)
    : m_kind(kind), m_factor(factor)
{
    if (kind == Kind::Interpolate) {
        m_window = kTaps;
        m_coefficients.assign(table, table + factor * kTaps);
    } else {
        // Phase p, tap k of the table is the prototype's coefficient p + factor x (kTaps - 1 - k), counted
        // back from the newest input. Laid out oldest first, the phases interleave into one long filter.
        m_window = factor * kTaps;
        m_coefficients.assign(m_window, 0.0f);
        const float scale = 1.0f / static_cast<float>(factor);
        for (int p = 0; p < factor; ++p)
            for (int k = 0; k < kTaps; ++k)
                m_coefficients[m_window - 1 - (p + factor * (kTaps - 1 - k))] = table[p * kTaps + k] * scale;
    }
    m_history.assign(2 * m_window, 0.0f);
}

int64_t RateConverterStage::OutputCount(int64_t n) const
{
    if (n <= 0) return 0;
    if (m_kind == Kind::Interpolate) return n * m_factor;
    return (m_phase + n) / m_factor;
}

void RateConverterStage::Push(int16_t sample)
{
    m_history[m_index] = m_history[m_index + m_window] = static_cast<float>(sample);
    m_index = m_index + 1 == m_window ? 0 : m_index + 1;
}

float RateConverterStage::Dot(const float* coefficients) const
{
    const float* x = m_history.data() + m_index;
    // Four partial sums let the compiler use vector registers without reordering one long sum.
    // Every window (20 or a multiple of 20) divides by four.
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (int k = 0; k < m_window; k += 4) {
        s0 += x[k] * coefficients[k];
        s1 += x[k + 1] * coefficients[k + 1];
        s2 += x[k + 2] * coefficients[k + 2];
        s3 += x[k + 3] * coefficients[k + 3];
    }
    return (s0 + s1) + (s2 + s3);
}

int RateConverterStage::Process(const int16_t* in, int n, int16_t* out)
{
    int written = 0;
    if (m_kind == Kind::Interpolate) {
        for (int i = 0; i < n; ++i) {
            Push(in[i]);
            for (int p = 0; p < m_factor; ++p) out[written++] = ToSample(Dot(m_coefficients.data() + p * kTaps));
        }
        return written;
    }
    // One output per `factor` inputs, computed when the last of them arrives.
    for (int i = 0; i < n; ++i) {
        Push(in[i]);
        if (++m_phase == m_factor) {
            out[written++] = ToSample(Dot(m_coefficients.data()));
            m_phase = 0;
        }
    }
    return written;
}

}  // namespace VlmMedia
