// The iLBC decoder: one 38-byte (20 ms) or 50-byte (30 ms) frame to 160 or 240
// samples, with the optional enhancer and concealment of lost frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codecs/ilbc/ilbc_concealment.h"
#include "codecs/ilbc/ilbc_enhancer.h"
#include "codecs/ilbc/ilbc_lpc.h"

namespace ilbc {

// Owned by one codec object and driven by its media thread only.
struct DecoderState {
    bool mode30 = true;
    bool useEnhancer = true;
    Lsf previousLsf = kLsfMean;
    std::array<float, kOrder> synthesisMemory{};
    Biquad outputFilter;
    std::array<Lpc, kMaxSubBlocks> previousLpc{};
    EnhancerState enhancer;
    ConcealmentState concealment;
    int lastLag = 20;
    bool previousLost = false;
};

// modeMs is 20 or 30 (anything else is taken as 30).
void decoder_init(DecoderState& s, int modeMs, bool enhancer);

int decoder_block_length(const DecoderState& s);
int decoder_frame_bytes(const DecoderState& s);

// Decodes one frame into decoder_block_length() samples (speech scale, about
// +-32768). A payload of the wrong size or with impossible values is concealed
// like a lost frame; nothing beyond `size` bytes is read.
// Returns false when the payload was concealed instead of decoded.
bool decode_frame(DecoderState& s, const uint8_t* payload, size_t size, float* out);

// Makes up one frame for a lost packet.
void conceal_frame(DecoderState& s, float* out);

}  // namespace ilbc
