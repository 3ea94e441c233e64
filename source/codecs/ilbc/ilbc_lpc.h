// Linear prediction of the iLBC coder: analysis, line spectral frequencies,
// their split vector quantisation and the per-sub-block interpolation.
#pragma once

#include <array>

#include "codecs/ilbc/ilbc_filters.h"

namespace ilbc {

using Lsf = std::array<float, kOrder>;  // radians, increasing

Lpc lsf_to_lpc(const Lsf& lsf);

// False when A(z) has no ten interlaced roots (an unstable or degenerate filter).
bool lpc_to_lsf(const Lpc& a, Lsf& lsf);

// Levinson-Durbin recursion on r[0..kOrder]; a zero r[0] gives A(z) = 1.
Lpc levinson_durbin(const float* r);

// Split vector quantisation of one LSF vector: three codebook indices.
void lsf_quantize(const Lsf& lsf, int* indices, Lsf& quantized);
// Indices are checked by the caller (the bit widths bound them).
Lsf lsf_dequantize(const int* indices);

// Keeps adjacent frequencies apart and inside (0, pi) so that 1/A(z) stays stable.
void lsf_stabilize(Lsf& lsf);

// The LPC filter of every sub-block, interpolated between the previous frame's
// last LSF vector and this frame's one or two vectors.
void interpolate_lpc(bool mode30, const Lsf& previous, const Lsf& first, const Lsf& second, Lpc* perSubBlock);

// Windowed autocorrelation analysis of the encoder; keeps the look-back samples.
// Part of an encoder state: runs on the thread that owns that state.
class LpcAnalyzer {
public:
    // Returns one (mode 20) or two (mode 30) LSF vectors for `block`.
    void analyze(const float* block, bool mode30, Lsf* out);

private:
    std::array<float, kLpcLookback + kMaxBlockLength> m_buffer{};
    Lsf m_lastGood = kLsfMean;
};

}  // namespace ilbc
