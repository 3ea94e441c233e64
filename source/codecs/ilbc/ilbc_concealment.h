// Loss concealment of the iLBC decoder: a lost frame's excitation is made from
// the last good one by pitch repetition mixed with noise, fading over long losses.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/ilbc/ilbc_filters.h"

namespace ilbc {

struct ConcealmentState {
    int consecutiveLosses = 0;
    bool previousLost = false;
    int previousLag = 120;
    float periodicity = 0.0f;
    uint32_t seed = 777;
    Lpc lastLpc{1.0f};
    std::array<float, kMaxBlockLength> lastResidual{};
};

// Records a correctly received frame's excitation and last LPC filter.
void conceal_good_frame(ConcealmentState& s, const float* residual, const Lpc& lpc, int blockLength);

// Makes up the excitation of a lost frame; `lagHint` is the last pitch estimate.
void conceal_lost_frame(ConcealmentState& s, int lagHint, int blockLength, float* residual, Lpc& lpc);

}  // namespace ilbc
