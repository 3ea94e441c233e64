// The iLBC frame layout: every parameter of a frame and its bits in the
// payload, most significant bits in the best protected class first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codecs/ilbc/ilbc_tables.h"

namespace ilbc {

struct FrameParameters {
    std::array<int, 3 * kMaxLsfSets> lsf{};
    int start = 1;       // sub-block after the first one of the start state (1-based pair index)
    int stateFirst = 0;  // 1: the scalar state opens the 80 samples, 0: it closes them
    int scaleIndex = 0;
    std::array<int, 58> state{};
    std::array<int, kStages> extraIndex{};
    std::array<int, kStages> extraGain{};
    // Per coded sub-block in coding order (after the state, then before it, reversed).
    std::array<std::array<int, kStages>, kMaxCodedSubBlocks> index{};
    std::array<std::array<int, kStages>, kMaxCodedSubBlocks> gain{};
};

// Writes exactly mode_info(mode30).bytes bytes.
void pack_frame(const FrameParameters& p, bool mode30, uint8_t* out);

// Reads exactly mode_info(mode30).bytes bytes; false when the frame is not one
// an encoder can write (start position out of range or the spare bit set).
bool unpack_frame(const uint8_t* in, bool mode30, FrameParameters& p);

}  // namespace ilbc
