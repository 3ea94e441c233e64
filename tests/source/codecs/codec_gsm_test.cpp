// GSM 06.10: whole frames only, bad frames refused, frame arithmetic.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/codec_gsm.h"

namespace {

TEST(CodecGsmTest, EncodesWholeFramesOnly)
{
    // Encode returns 0 even when it takes nothing, so only the counters show what happened. For
    // two frames with 65 bytes of room, one is written: 160 samples and 32 bytes are left.
    struct Case {
        const char* name;
        int samples, bytes;
        int samplesLeft, bytesLeft;
    };
    const Case cases[] = {
        {"159 samples", 159, 33, 159, 33},
        {"32 bytes of room", 160, 32, 160, 32},
        {"one frame", 160, 33, 0, 0},
        {"two frames", 320, 66, 0, 0},
        {"room for one of two", 320, 65, 160, 32},
        {"a frame and a bit", 200, 100, 40, 67},
    };
    for (const Case& c : cases) {
        CodecGsm codec;
        std::vector<int16_t> pcm(c.samples, 500);
        std::vector<uint8_t> out(c.bytes + 1, 0xEE);
        int samples = c.samples, bytes = c.bytes;
        EXPECT_EQ(codec.Encode(samples, pcm.data(), bytes, out.data()), 0) << c.name;
        EXPECT_EQ(samples, c.samplesLeft) << c.name;
        EXPECT_EQ(bytes, c.bytesLeft) << c.name;
        EXPECT_EQ(out[c.bytes], 0xEE) << c.name;
    }
}

TEST(CodecGsmTest, DecodeRefusesAFrameWithoutItsSignatureAndKeepsTheOnesBefore)
{
    CodecGsm encoder, decoder;
    std::vector<int16_t> pcm(320, 700);
    std::vector<uint8_t> payload(66);
    int samples = 320, bytes = 66;
    encoder.Encode(samples, pcm.data(), bytes, payload.data());
    // The high nibble of a frame's first byte is the signature 0xD that the decoder looks for.
    EXPECT_EQ(payload[0] >> 4, 0xD);
    // Frames are 33 bytes long, so index 33 is the first byte of the second one.
    payload[33] = 0x00;  // the second frame loses its signature

    std::vector<int16_t> out(400);
    int inBytes = 66, room = 400;
    // The result is -1, but the first frame is still delivered: 400 - 160 leaves room for 240, and
    // the 33 bad bytes stay unconsumed.
    EXPECT_EQ(decoder.Decode(inBytes, payload.data(), room, out.data()), -1);
    EXPECT_EQ(inBytes, 33);
    EXPECT_EQ(room, 240);

    // Too little to decode is no error.
    inBytes = 32;
    room = 400;
    EXPECT_EQ(decoder.Decode(inBytes, payload.data(), room, out.data()), 0);
    EXPECT_EQ(inBytes, 32);
    EXPECT_EQ(room, 400);
    inBytes = 33;
    room = 159;
    EXPECT_EQ(decoder.Decode(inBytes, payload.data(), room, out.data()), 0);
    EXPECT_EQ(room, 159);
}

TEST(CodecGsmTest, FrameArithmetic)
{
    CodecGsm codec;
    EXPECT_STREQ(codec.GetName(), "GSM");
    EXPECT_EQ(codec.SamplesToBytes(160), 33);
    // 319 samples are one short of two frames, so the count rounds down to one.
    EXPECT_EQ(codec.SamplesToBytes(319), 33);
    EXPECT_EQ(codec.BytesToSamples(66), 320);
    EXPECT_EQ(codec.BytesToMs(33), 20);
    EXPECT_EQ(codec.BytesToMs(66), 40);
    // Time is not rounded to whole frames: 32 * 20 / 33 is 19.4, cut to 19.
    EXPECT_EQ(codec.BytesToMs(32), 19);
}

}  // namespace
