// The iLBC encoder: 160 (20 ms) or 240 (30 ms) samples to one 38- or 50-byte frame.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/ilbc/ilbc_lpc.h"

namespace ilbc {

// Owned by one codec object and driven by its media thread only.
struct EncoderState {
    bool mode30 = true;
    Biquad inputFilter;
    LpcAnalyzer analyzer;
    Lsf previousLsf = kLsfMean;           // unquantised, for the weighting filters
    Lsf previousQuantizedLsf = kLsfMean;  // what the decoder holds
    std::array<float, kOrder> analysisMemory{};
};

// modeMs is 20 or 30 (anything else is taken as 30).
void encoder_init(EncoderState& s, int modeMs);

int encoder_block_length(const EncoderState& s);
int encoder_frame_bytes(const EncoderState& s);

// Encodes encoder_block_length() samples (speech scale, about +-32768) into
// encoder_frame_bytes() bytes at `out`.
void encode_frame(EncoderState& s, const float* block, uint8_t* out);

}  // namespace ilbc
