// The iLBC decoder's enhancer: a pitch-synchronous smoothing of the decoded
// excitation over the surrounding pitch cycles. It delays the output by 40
// samples (20 ms frames) or 80 samples (30 ms frames).
#pragma once

#include <array>

#include "codecs/ilbc/ilbc_tables.h"

namespace ilbc {

struct EnhancerState {
    std::array<float, kEnhBufferLength> buffer{};
    std::array<float, kEnhBlocksTotal> period{40.0f, 40.0f, 40.0f, 40.0f, 40.0f, 40.0f, 40.0f, 40.0f};
};

// Takes one frame of excitation, writes one frame of enhanced (delayed)
// excitation; returns the newest pitch period estimate in samples.
int enhance(EnhancerState& s, bool mode30, const float* in, float* out, bool previousLost);

}  // namespace ilbc
