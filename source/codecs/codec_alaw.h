// G.711 A-law (PCMA), codec id 6.
#pragma once

#include <cstdint>

#include "codecs/g711_codec.h"

// Run by the owning call's media thread.
class CodecAlaw : public G711Codec<CodecAlaw> {
public:
    CodecAlaw();

    static uint8_t AlawEncode(int16_t sample);
    static int16_t AlawDecode(uint8_t code);
    // One sample's code and one code's sample, as Encode and Decode use them.
    uint8_t EncodeSample(int16_t sample) const { return AlawEncode(sample); }
    int16_t DecodeSample(uint8_t code) const { return AlawDecode(code); }
};
