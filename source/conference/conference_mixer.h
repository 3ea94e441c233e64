// The sums of a conference: every participant hears the others, weighted by
// how loud each is, and never itself.
#pragma once

#include <cstdint>

// Pure computation on the caller's thread (the mixer thread, under the
// conference's mutex); no state.
class ConferenceMixer {
public:
    // The most participants one conference mixes.
    static constexpr int kMaxPeers = 16;

    // For every position i below `positions` and every peer k below `peers`
    // (at most kMaxPeers): outputs[k][i] = N / D over all other peers m,
    // N = sum of s_m x |s_m|, D = sum of |s_m| (s_m = inputs[m][i]), the
    // quotient truncated towards zero; 0 where D is 0. The result is a
    // weighted mean of samples and so always fits 16 bits.
    static void Mix(const int16_t* const* inputs, int16_t* const* outputs, int peers, int positions);
};
