// Small filters shared by the iLBC encoder and decoder.
#pragma once

#include <array>

#include "codecs/ilbc/ilbc_tables.h"

namespace ilbc {

using Lpc = std::array<float, kLpcLength>;  // 1, a1 .. a10 of A(z)

// 1/A(z) in place; `memory` holds the last kOrder outputs, oldest first.
void synthesis_filter(float* data, int length, const float* a, float* memory);

// 1/A(z) in place, where the kOrder samples before `data` are the filter's past output.
void all_pole_in_place(float* data, int length, const float* a);

// A(z) from `in` to `out`; `memory` holds the last kOrder inputs, oldest first.
void analysis_filter(const float* in, int length, const float* a, float* out, float* memory);

// B(z)/A(z) from a zero state: out[n] = sum b[i] in[n-i] - sum a[i] out[n-i].
void zero_pole_filter(const float* in, int length, const float* b, const float* a, float* out);

// Second-order section with memory {x[n-1], x[n-2], y[n-1], y[n-2]}.
struct Biquad {
    std::array<float, 4> memory{};
    void run(const float* in, float* out, int length, const std::array<float, 3>& zeros,
             const std::array<float, 3>& poles);
};

// a[i] *= chirp^i: widens the formant bandwidths.
Lpc bandwidth_expand(const Lpc& a, float chirp);

// Normalised cross-correlation to energy, zero when the correlation is not positive.
float correlation_ratio(const float* target, const float* regressor, int length);

inline float dot(const float* a, const float* b, int length)
{
    // Four partial sums let the compiler keep several multiplications in flight.
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    int i = 0;
    for (; i + 4 <= length; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < length; ++i)
        s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

}  // namespace ilbc
