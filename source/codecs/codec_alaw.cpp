// G.711 A-law by rule, without tables.
#include "codecs/codec_alaw.h"

#include "codecs/audio_codecs.h"

CodecAlaw::CodecAlaw() : G711Codec(CODEC_PCMA) {}

uint8_t CodecAlaw::AlawEncode(int16_t sample)
{
    // The upper limits of segments 0 to 7.
    static constexpr int kSegmentEnd[8] = {255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
    int x = sample;
    int mask = 0xD5;
    if (x < 0) {
        mask = 0x55;
        x = x == -32768 ? 32767 : -x;
    }
    int segment = 0;
    while (segment < 7 && x > kSegmentEnd[segment])
        ++segment;
    const int mantissa = segment < 2 ? (x >> 4) & 0x0F : (x >> (segment + 3)) & 0x0F;
    return static_cast<uint8_t>(((segment << 4) | mantissa) ^ mask);
}

int16_t CodecAlaw::AlawDecode(uint8_t code)
{
    const int a = code ^ 0x55;
    const int segment = (a >> 4) & 0x07;
    int t = (a & 0x0F) * 16 + 8;
    if (segment == 1)
        t += 0x100;
    else if (segment > 1)
        t = (t + 0x100) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}
