// Four-lane float arithmetic for the signal-processing inner loops (GCC/Clang vector extensions,
// which map to SSE on x86-64 and NEON on ARM without any target flag).
#pragma once

#include <cstring>

namespace VlmMedia {

using Float4 = float __attribute__((vector_size(16)));

inline Float4 LoadFloat4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);  // no alignment needed
    return v;
}

inline void StoreFloat4(float* p, Float4 v)
{
    std::memcpy(p, &v, sizeof v);
}

inline float SumFloat4(Float4 v)
{
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// Dot product of two float arrays whose length is a multiple of 4. Four independent sums keep the
// adder busy on long arrays.
inline float DotProduct(const float* a, const float* b, int length)
{
    Float4 s0 = {0.0f, 0.0f, 0.0f, 0.0f};
    Float4 s1 = s0, s2 = s0, s3 = s0;
    int k = 0;
    for (; k + 16 <= length; k += 16) {
        s0 += LoadFloat4(a + k) * LoadFloat4(b + k);
        s1 += LoadFloat4(a + k + 4) * LoadFloat4(b + k + 4);
        s2 += LoadFloat4(a + k + 8) * LoadFloat4(b + k + 8);
        s3 += LoadFloat4(a + k + 12) * LoadFloat4(b + k + 12);
    }
    for (; k < length; k += 4) s0 += LoadFloat4(a + k) * LoadFloat4(b + k);
    return SumFloat4((s0 + s1) + (s2 + s3));
}

// a[k] += scale x b[k] over a length that is a multiple of 4.
inline void MultiplyAdd(float* a, const float* b, float scale, int length)
{
    const Float4 s = {scale, scale, scale, scale};
    for (int k = 0; k < length; k += 4) StoreFloat4(a + k, LoadFloat4(a + k) + s * LoadFloat4(b + k));
}

}  // namespace VlmMedia
