// The start state of an iLBC frame: 57 or 58 residual samples coded with a
// 3-bit scalar quantiser in an all-pass filtered domain, plus their peak level.
#pragma once

#include "codecs/ilbc/ilbc_filters.h"

namespace ilbc {

// Decoder: rebuilds `length` residual samples from the peak index and the levels.
void state_construct(int scaleIndex, const int* levels, const Lpc& a, float* out, int length);

// Encoder: `weighting` holds the filters of the two sub-blocks the state spans;
// the state switches to the second one after `firstPart` samples.
void state_search(const float* residual, const Lpc& a, const Lpc* weighting, int length, int firstPart,
                  int& scaleIndex, int* levels);

}  // namespace ilbc
