// G.711 mu-law (PCMU), codec id 0.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/g711_codec.h"

// Run by the owning call's media thread; the tables are read-only after construction.
class CodecUlaw : public G711Codec<CodecUlaw> {
public:
    CodecUlaw();

    // One sample's code and one code's sample, as Encode and Decode use them.
    uint8_t EncodeSample(int16_t sample) const { return m_encodeTable[static_cast<uint16_t>(sample) >> 2]; }
    int16_t DecodeSample(uint8_t code) const { return m_decodeTable[code]; }

private:
    std::array<int16_t, 256> m_decodeTable;
    // Indexed by the top 14 bits of the sample: the encoder needs one shift and one load.
    std::array<uint8_t, 16384> m_encodeTable;
};
