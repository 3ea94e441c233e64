// Direct-form 49-tap filtering with a doubled history; decimation keeps every factor-th output,
// interpolation filters the input with factor - 1 zeros after each sample.
#include "dsp/resampler_filter.h"

#include <cmath>

#include "dsp/float_vector.h"

#include "dsp/rate_converter_tables.h"

namespace VlmMedia {

namespace {

using State = ResamplerFilterState;

// Saturates: a full-scale input overshoots the filter's ripple, and letting the low 16 bits wrap
// would turn a loud peak into a click of the opposite sign.
int16_t ToSample(float v)
{
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    // Half away from zero; inline, where the library's lrintf would be a call per sample.
    return static_cast<int16_t>(v >= 0.0f ? v + 0.5f : v - 0.5f);
}

void Push(State* s, float sample)
{
    s->history[s->index] = s->history[s->index + State::kTaps] = sample;
    s->index = s->index + 1 == State::kTaps ? 0 : s->index + 1;
}

float Filter(const State* s)
{
    const float* x = s->history + s->index;
    // 48 taps in lanes of four, then the last one.
    constexpr int kLanes = State::kTaps / 4 * 4;
    float sum = DotProduct(x, s->table, kLanes);
    for (int k = kLanes; k < State::kTaps; ++k) sum += x[k] * s->table[k];
    return sum / s->gainDivisor;
}

// Table A serves every pair that touches 32000 Hz, table B the one between 16000 and 8000 Hz.
bool ChooseTable(State* s, int factor, int lowCode, int highCode)
{
    if (factor == 2 && highCode == kRate32000 && lowCode == kRate16000) {
        s->table = kStreamTableA;
        s->gainDivisor = kStreamTableASum;
    } else if (factor == 2 && highCode == kRate16000 && lowCode == kRate8000) {
        s->table = kStreamTableB;
        s->gainDivisor = kStreamTableBSum;
    } else if (factor == 4 && highCode == kRate32000 && lowCode == kRate8000) {
        s->table = kStreamTableA;
        s->gainDivisor = kStreamTableASum;
    } else {
        return false;
    }
    return true;
}

void ResetHistory(State* s, int factor, int fromCode)
{
    *s = State{};
    s->factor = factor;
    s->fromCode = fromCode;
}

}  // namespace

bool decimate_init(ResamplerFilterState* state, int factor, int fromCode)
{
    ResetHistory(state, factor, fromCode);
    const int toCode = fromCode + (factor == 4 ? 2 : 1);
    return ChooseTable(state, factor, toCode, fromCode);
}

bool decimator_upsample_init(ResamplerFilterState* state, int factor, int fromCode)
{
    ResetHistory(state, factor, fromCode);
    const int toCode = fromCode - (factor == 4 ? 2 : 1);
    if (!ChooseTable(state, factor, fromCode, toCode)) return false;
    // Only one input in `factor` is a real sample, the others are stuffed zeros: scale up by the
    // factor so that the interpolated signal keeps the input's level.
    state->gainDivisor /= static_cast<float>(factor);
    return true;
}

void decimate(ResamplerFilterState* state, const int16_t* in, int n, int16_t* out, int* produced)
{
    int written = 0;
    if (state->table != nullptr) {
        for (int i = 0; i < n; ++i) {
            Push(state, in[i]);
            if (state->phase == 0) out[written++] = ToSample(Filter(state));
            state->phase = state->phase + 1 == state->factor ? 0 : state->phase + 1;
        }
    }
    *produced = written;
}

void decimator_upsample(ResamplerFilterState* state, const int16_t* in, int n, int16_t* out, int* produced)
{
    int written = 0;
    if (state->table != nullptr) {
        for (int i = 0; i < n; ++i) {
            Push(state, in[i]);
            out[written++] = ToSample(Filter(state));
            for (int z = 1; z < state->factor; ++z) {
                Push(state, 0.0f);
                out[written++] = ToSample(Filter(state));
            }
        }
    }
    *produced = written;
}

}  // namespace VlmMedia
