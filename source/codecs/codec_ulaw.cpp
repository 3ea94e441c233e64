// G.711 mu-law through two tables built per object.
#include "codecs/codec_ulaw.h"

#include <algorithm>

#include "codecs/audio_codecs.h"

namespace {

// Magnitudes above this clip to the loudest code.
constexpr int kUlawClip = 32635;
// G.711's mu-law bias (33) on the 16-bit scale.
constexpr int kUlawBias = 132;

uint8_t UlawCode(int v)
{
    int sign = 0;
    if (v < 0) {
        sign = 0x80;
        v = -v;
    }
    const int magnitude = std::min(v, kUlawClip) + kUlawBias;
    int exponent = 0;
    for (int top = magnitude >> 7; top > 1 && exponent < 7; top >>= 1)
        ++exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    const uint8_t code = static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
    // The all-zero code is never sent (old trunks read it as a line condition).
    return code == 0x00 ? 0x02 : code;
}

}  // namespace

CodecUlaw::CodecUlaw() : G711Codec(CODEC_PCMU)
{
    for (int c = 0; c < 256; ++c) {
        const int inverted = ~c & 0xFF;
        const int segment = (inverted >> 4) & 0x07;
        const int mantissa = inverted & 0x0F;
        const int magnitude = (mantissa << (segment + 3)) + kUlawBias * ((1 << segment) - 1);
        m_decodeTable[c] = static_cast<int16_t>((c & 0x80) ? magnitude : -magnitude);
    }
    for (int k = 0; k < 16384; ++k) {
        // Every sample of a bucket shares the code of its member that is 1 mod 4.
        const int v = static_cast<int16_t>(static_cast<uint16_t>((k << 2) | 1));
        m_encodeTable[k] = UlawCode(v);
    }
}
