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

CodecUlaw::CodecUlaw() : AudioCodec(CODEC_PCMU, kSamplesPerFrame)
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

int CodecUlaw::Encode(int& samples, const int16_t* pcm, int& bytes, uint8_t* out)
{
    if (!pcm || !out || samples <= 0 || bytes <= 0)
        return 0;
    const int n = std::min(samples, bytes);
    for (int i = 0; i < n; ++i)
        out[i] = EncodeSample(pcm[i]);
    samples -= n;
    bytes -= n;
    return 0;
}

int CodecUlaw::Decode(int& bytes, const uint8_t* in, int& samples, int16_t* pcm)
{
    if (!in || !pcm || bytes <= 0 || samples <= 0)
        return 0;
    const int n = std::min(samples, bytes);
    for (int i = 0; i < n; ++i)
        pcm[i] = DecodeSample(in[i]);
    bytes -= n;
    samples -= n;
    m_concealer.AfterDecode(pcm, n);
    return 0;
}

int CodecUlaw::Conceal(int& samples, int16_t* pcm)
{
    m_concealer.Conceal(samples, pcm);
    return 0;
}
