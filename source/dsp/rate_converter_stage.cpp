// Interpolator and decimator stages with a doubled history, so the filter loop never wraps.
#include "dsp/rate_converter_stage.h"

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "dsp/float_vector.h"

namespace VlmMedia {

namespace {

// Saturates and rounds to the nearest step: truncating toward zero would pull every stage's output
// toward silence by up to one step, and a chain runs six stages in a row.
int16_t ToSample(float v)
{
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    // Half away from zero; inline, where the library's lrintf would be a call per sample.
    return static_cast<int16_t>(v >= 0.0f ? v + 0.5f : v - 0.5f);
}

}  // namespace

RateConverterStage::RateConverterStage(Kind kind, const float* table, int factor)
    : m_kind(kind), m_factor(factor)
{
    if (kind == Kind::Interpolate) {
        m_window = kTaps;
        m_lanes = (factor + 3) / 4 * 4;
        m_coefficients.assign(static_cast<std::size_t>(kTaps) * m_lanes, 0.0f);
        for (int p = 0; p < factor; ++p)
            for (int k = 0; k < kTaps; ++k) m_coefficients[k * m_lanes + p] = table[p * kTaps + k];
    } else {
        // Phase p, tap k of the table is the prototype's coefficient p + factor x (kTaps - 1 - k), counted
        // back from the newest input. Laid out oldest first, the phases interleave into one long filter.
        m_window = factor * kTaps;
        m_coefficients.assign(m_window, 0.0f);
        m_history.assign(static_cast<std::size_t>(m_window - 1 + kDecimationRun), 0.0f);
        const float scale = 1.0f / static_cast<float>(factor);
        for (int p = 0; p < factor; ++p)
            for (int k = 0; k < kTaps; ++k)
                m_coefficients[m_window - 1 - (p + factor * (kTaps - 1 - k))] = table[p * kTaps + k] * scale;
    }
    if (kind == Kind::Interpolate) m_history.assign(2 * m_window, 0.0f);
}

int64_t RateConverterStage::OutputCount(int64_t n) const
{
    if (n <= 0) return 0;
    if (m_kind == Kind::Interpolate) return n * m_factor;
    return (m_phase + n) / m_factor;
}

template <int Vectors>
int RateConverterStage::Interpolate(const int16_t* in, int n, int16_t* out)
{
    int written = 0;
    for (int i = 0; i < n; ++i) {
        Push(in[i]);
        const float* x = m_history.data() + m_index;
        const float* row = m_coefficients.data();
        Float4 sums[Vectors] = {};
        for (int k = 0; k < kTaps; ++k, row += Vectors * 4) {
            const Float4 sample = {x[k], x[k], x[k], x[k]};
            for (int v = 0; v < Vectors; ++v) sums[v] += sample * LoadFloat4(row + 4 * v);
        }
        float phases[Vectors * 4];
        for (int v = 0; v < Vectors; ++v) StoreFloat4(phases + 4 * v, sums[v]);
        for (int p = 0; p < m_factor; ++p) out[written++] = ToSample(phases[p]);
    }
    return written;
}

int RateConverterStage::Process(const int16_t* in, int n, int16_t* out)
{
    if (m_kind == Kind::Interpolate) {
        switch (m_lanes / 4) {
        case 1: return Interpolate<1>(in, n, out);
        case 2: return Interpolate<2>(in, n, out);
        default: return Interpolate<3>(in, n, out);  // factors up to 12
        }
    }
    // One output per `factor` inputs, computed when the last of them arrives. Inputs are appended in
    // runs behind the kept tail of window - 1 samples, so every window is contiguous and the filter
    // never reads a sample stored an instant before (which would stall the vector loads).
    float* x = m_history.data();
    const float* coefficients = m_coefficients.data();
    const int tail = m_window - 1;
    int written = 0;
    for (int done = 0; done < n;) {
        const int run = std::min(n - done, kDecimationRun);
        for (int j = 0; j < run; ++j) x[tail + j] = static_cast<float>(in[done + j]);
        for (int j = 0; j < run; ++j) {
            if (++m_phase == m_factor) {
                // Every window (a multiple of 20 taps) divides into lanes of four.
                out[written++] = ToSample(DotProduct(x + j, coefficients, m_window));
                m_phase = 0;
            }
        }
        std::memmove(x, x + run, static_cast<std::size_t>(tail) * sizeof(float));
        done += run;
    }
    return written;
}

}  // namespace VlmMedia
