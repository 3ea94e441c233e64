// G.711 mu-law: exact codes, the whole 16-bit range, counters and frame arithmetic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "codecs/codec_ulaw.h"

namespace {

// The quantiser step of the segment a decoded mu-law value falls in.
int UlawStep(int decoded)
{
    // Adding the mu-law bias of 132 puts the segment borders on powers of two, so counting the
    // bits above the low eight gives the segment. For 32124 the sum is 32256, shifted 126, which
    // makes exponent 7 and a step of 1024.
    const int biased = std::abs(decoded) + 132;
    int exponent = 0;
    for (int top = biased >> 8; top > 0 && exponent < 7; top >>= 1)
        ++exponent;
    return 8 << exponent;
}

TEST(CodecUlawTest, ExactCodes)
{
    CodecUlaw codec;
    struct Case {
        int16_t sample;
        uint8_t code;
    };
    // Mu-law has two zeros, 0xFF and 0x7F, and -1 falls on the negative one. Large inputs are
    // clipped to the end of the scale.
    const Case encode[] = {{0, 0xFF}, {32767, 0x80}, {-32768, 0x02}, {-32767, 0x02}, {-1, 0x7F}, {1, 0xFF}};
    for (const Case& c : encode)
        EXPECT_EQ(codec.EncodeSample(c.sample), c.code) << c.sample;
    // 0x00 must still decode to full negative scale, even though our encoder does not write it.
    const Case decode[] = {{0, 0xFF}, {0, 0x7F}, {32124, 0x80}, {-32124, 0x00}};
    for (const Case& c : decode)
        EXPECT_EQ(codec.DecodeSample(c.code), c.sample) << int(c.code);
    // Inverted, 0x02 is 0xFD: negative, segment 7, mantissa 13. Its magnitude is (13 * 8 + 132) *
    // 128 - 132 = 30076, the same as 13312 + 16764 here.
    EXPECT_EQ(codec.DecodeSample(0x02), -(13 << 10) - 132 * 127);
}

TEST(CodecUlawTest, NeverProducesTheAllZeroCode)
{
    CodecUlaw codec;
    // The counter is an int because an int16_t could not step past 32767 to end the loop.
    for (int v = -32768; v <= 32767; ++v)
        ASSERT_NE(codec.EncodeSample(static_cast<int16_t>(v)), 0x00) << v;
}

// Samples below this would take the all-zero code; they get 0x02 instead.
constexpr int kZeroCodeLimit = -31612;

TEST(CodecUlawTest, EverySampleRoundTripsWithinItsStep)
{
    CodecUlaw codec;
    int previous = -32768;
    for (int v = -32768; v <= 32767; ++v) {
        const uint8_t code = codec.EncodeSample(static_cast<int16_t>(v));
        const int decoded = codec.DecodeSample(code);
        // Here the step bound cannot hold: -32768 comes back as -30076, off by 2692. The two
        // samples on either side of the limit are left unchecked.
        if (v < kZeroCodeLimit - 2) {
            ASSERT_EQ(code, 0x02) << v;
            continue;
        }
        if (v > kZeroCodeLimit + 2) {
            ASSERT_LE(std::abs(decoded - v), UlawStep(decoded)) << v;
            // A louder sample must not decode lower than the one before. The 0x02 range leaves
            // previous alone, since its -30076 lies above the -31100 of the next code.
            ASSERT_GE(decoded, previous) << v;
        }
        previous = decoded;
    }
}

TEST(CodecUlawTest, CountersStopAtTheShorterSide)
{
    struct Case {
        const char* name;
        int samples, bytes;
        int samplesLeft, bytesLeft;
    };
    const Case cases[] = {
        {"one frame", 160, 160, 0, 0},
        {"room short", 160, 100, 60, 0},
        {"samples short", 50, 160, 0, 110},
        {"nothing offered", 0, 160, 0, 160},
        {"no room", 160, 0, 160, 0},
    };
    CodecUlaw codec;
    std::vector<int16_t> pcm(160, 1000);
    std::vector<uint8_t> payload(160);
    for (const Case& c : cases) {
        int samples = c.samples, bytes = c.bytes;
        EXPECT_EQ(codec.Encode(samples, pcm.data(), bytes, payload.data()), 0) << c.name;
        EXPECT_EQ(samples, c.samplesLeft) << c.name;
        EXPECT_EQ(bytes, c.bytesLeft) << c.name;
        // Decoding mirrors it: bytes offered, room in samples.
        int inBytes = c.samples, room = c.bytes;
        // One byte is one sample, so the same left-over counts hold in both directions. Decode
        // overwrites pcm, which later cases then encode; the counters do not depend on the values.
        EXPECT_EQ(codec.Decode(inBytes, payload.data(), room, pcm.data()), 0) << c.name;
        EXPECT_EQ(inBytes, c.samplesLeft) << c.name;
        EXPECT_EQ(room, c.bytesLeft) << c.name;
    }
}

TEST(CodecUlawTest, FrameArithmetic)
{
    CodecUlaw codec;
    EXPECT_STREQ(codec.GetName(), "PCMU");
    EXPECT_EQ(codec.GetCodecId(), 0);
    EXPECT_EQ(codec.GetSamplesPerFrame(), 160);
    EXPECT_EQ(codec.SamplesToBytes(160), 160);
    EXPECT_EQ(codec.BytesToSamples(160), 160);
    EXPECT_EQ(codec.BytesToMs(160), 20);
    // Seven samples last 0.875 ms, and the result is cut to whole milliseconds.
    EXPECT_EQ(codec.BytesToMs(7), 0);
}

}  // namespace
