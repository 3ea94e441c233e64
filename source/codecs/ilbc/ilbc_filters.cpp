// Small filters shared by the iLBC encoder and decoder.
#include "codecs/ilbc/ilbc_filters.h"

namespace ilbc {

void synthesis_filter(float* data, int length, const float* a, float* memory)
{
    // Work on one buffer with the memory in front so that every tap is a plain index.
    float buffer[kOrder + kMaxBlockLength];
    // `length` may not exceed kMaxBlockLength, the room left behind the memory.
    for (int i = 0; i < kOrder; ++i)
        buffer[i] = memory[i];
    float* y = buffer + kOrder;
    for (int n = 0; n < length; ++n) {
        float acc = data[n];
        // Starts at 1: a[0] is never read and is taken as 1.
        for (int i = 1; i <= kOrder; ++i)
            acc -= a[i] * y[n - i];
        y[n] = acc;
        data[n] = acc;
    }
    // Also right for blocks shorter than kOrder: the index then goes below y[0] into the old
    // memory, so the newest old outputs are kept and shifted.
    for (int i = 0; i < kOrder; ++i)
        memory[i] = y[length - kOrder + i];
}

void all_pole_in_place(float* data, int length, const float* a)
{
    // For n below kOrder the taps read before data[0], so the caller must own those kOrder samples
    // and have them filled.
    for (int n = 0; n < length; ++n) {
        float acc = data[n];
        for (int i = 1; i <= kOrder; ++i)
            acc -= a[i] * data[n - i];
        data[n] = acc;
    }
}

void analysis_filter(const float* in, int length, const float* a, float* out, float* memory)
{
    float buffer[kOrder + kMaxBlockLength];
    for (int i = 0; i < kOrder; ++i)
        buffer[i] = memory[i];
    // The whole input is copied before any output is written, so `in` and `out` may be the same
    // array.
    for (int n = 0; n < length; ++n)
        buffer[kOrder + n] = in[n];
    const float* x = buffer + kOrder;
    for (int n = 0; n < length; ++n) {
        float acc = 0.0f;
        for (int i = 0; i <= kOrder; ++i)
            acc += a[i] * x[n - i];
        out[n] = acc;
    }
    for (int i = 0; i < kOrder; ++i)
        memory[i] = x[length - kOrder + i];
}

void zero_pole_filter(const float* in, int length, const float* b, const float* a, float* out)
{
    for (int n = 0; n < length; ++n) {
        float acc = 0.0f;
        // The i <= n bound cuts off taps before the block, which is what makes the state zero.
        // Earlier inputs are read again after outputs are written, so `in` and `out` must not
        // overlap.
        for (int i = 0; i <= kOrder && i <= n; ++i)
            acc += b[i] * in[n - i];
        for (int i = 1; i <= kOrder && i <= n; ++i)
            acc -= a[i] * out[n - i];
        out[n] = acc;
    }
}

void Biquad::run(const float* in, float* out, int length, const std::array<float, 3>& zeros,
                 const std::array<float, 3>& poles)
{
    for (int n = 0; n < length; ++n) {
        const float x = in[n];
        // poles[0] is not used and is taken as 1. The input sample is read before out[n] is
        // written, so filtering in place works.
        const float y = zeros[0] * x + zeros[1] * memory[0] + zeros[2] * memory[1] -
                        poles[1] * memory[2] - poles[2] * memory[3];
        // The older slot is filled first; the other order would lose the previous sample.
        memory[1] = memory[0];
        memory[0] = x;
        memory[3] = memory[2];
        memory[2] = y;
        out[n] = y;
    }
}

Lpc bandwidth_expand(const Lpc& a, float chirp)
{
    Lpc out;
    float factor = 1.0f;
    for (int i = 0; i < kLpcLength; ++i) {
        out[i] = a[i] * factor;
        factor *= chirp;
    }
    return out;
}

float correlation_ratio(const float* target, const float* regressor, int length)
{
    const float cross = dot(target, regressor, length);
    const float energy = dot(regressor, regressor, length);
    // Squaring would hide the sign and let an inverted regressor score as a match, so negative
    // correlation gives zero. The energy test avoids dividing by zero. Target {1, 2} with
    // regressor {2, 4} gives 10 * 10 / 20 = 5, the target's own energy and thus the highest
    // possible score.
    if (cross > 0.0f && energy > 0.0f)
        return cross * cross / energy;
    return 0.0f;
}

}  // namespace ilbc
