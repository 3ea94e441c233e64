// G.711 A-law: exact codes, the whole 16-bit range, counters and frame arithmetic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "codecs/codec_alaw.h"

namespace {

// The quantiser step of the segment a decoded A-law value falls in.
int AlawStep(int decoded)
{
    const int magnitude = std::abs(decoded);
    // The two lowest segments share one step, so everything below 512 is handled together.
    if (magnitude < 512)
        return 16;
    // Each further segment doubles both its range and its step. A magnitude of 1000 is below 1024,
    // stays in segment 2 and gives 32; the largest, 32256, climbs to segment 7 and gives 1024.
    int segment = 2;
    while (segment < 7 && magnitude >= (512 << (segment - 1)))
        ++segment;
    return 8 << segment;
}

TEST(CodecAlawTest, ExactCodes)
{
    struct Case {
        int16_t sample;
        uint8_t code;
    };
    // 0 and -1 differ only in the top bit of the code, the sign. -32768 has no positive
    // counterpart in 16 bits and must land on the same code as -32767.
    const Case encode[] = {{0, 0xD5}, {32767, 0xAA}, {-32768, 0x2A}, {-32767, 0x2A}, {-1, 0x55}, {255, 0xDA}};
    for (const Case& c : encode)
        EXPECT_EQ(CodecAlaw::AlawEncode(c.sample), c.code) << c.sample;
    const Case decode[] = {{8, 0xD5}, {-8, 0x55}, {32256, 0xAA}, {-32256, 0x2A}};
    for (const Case& c : decode)
        EXPECT_EQ(CodecAlaw::AlawDecode(c.code), c.sample) << int(c.code);
}

TEST(CodecAlawTest, EverySampleRoundTripsWithinItsStep)
{
    int previous = -32768;
    // The counter is an int because an int16_t could never exceed 32767 and the loop would not
    // end.
    for (int v = -32768; v <= 32767; ++v) {
        const int decoded = CodecAlaw::AlawDecode(CodecAlaw::AlawEncode(static_cast<int16_t>(v)));
        ASSERT_LE(std::abs(decoded - v), AlawStep(decoded)) << v;
        // Decoded values may repeat but never fall as the sample rises. Starting at -32768 lets
        // the first one, -32256, pass.
        ASSERT_GE(decoded, previous) << v;
        previous = decoded;
    }
}

TEST(CodecAlawTest, EveryCodeRoundTrips)
{
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(CodecAlaw::AlawEncode(CodecAlaw::AlawDecode(static_cast<uint8_t>(c))), c) << c;
}

TEST(CodecAlawTest, CountersAndFrameArithmetic)
{
    CodecAlaw codec;
    EXPECT_STREQ(codec.GetName(), "PCMA");
    EXPECT_EQ(codec.GetCodecId(), 6);
    EXPECT_EQ(codec.GetSamplesPerFrame(), 160);
    EXPECT_EQ(codec.SamplesToBytes(160), 160);
    EXPECT_EQ(codec.BytesToMs(160), 20);

    std::vector<int16_t> pcm(160, -1234);
    std::vector<uint8_t> payload(200);
    // There is more room than needed: 160 samples take one byte each and leave 40 of 200.
    int samples = 160, bytes = 200;
    EXPECT_EQ(codec.Encode(samples, pcm.data(), bytes, payload.data()), 0);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(bytes, 40);
    std::vector<int16_t> decoded(100);
    // Here the output is the limit: decoding stops after 100 samples and leaves 60 bytes unread.
    int inBytes = 160, room = 100;
    EXPECT_EQ(codec.Decode(inBytes, payload.data(), room, decoded.data()), 0);
    EXPECT_EQ(inBytes, 60);
    EXPECT_EQ(room, 0);
    EXPECT_EQ(decoded[99], CodecAlaw::AlawDecode(CodecAlaw::AlawEncode(-1234)));
}

}  // namespace
