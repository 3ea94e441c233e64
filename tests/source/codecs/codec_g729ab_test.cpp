// G.729 Annex A/B: two speech frames per packet, short input refused.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/codec_g729ab.h"

namespace {

TEST(CodecG729ABTest, EncodeNeedsAWholePacket)
{
    // The first packet needs 160 samples and 20 bytes of room, and a refusal leaves both counters
    // as they were. Beyond that, single frames of 80 samples and 10 bytes count: 240 samples with
    // room for 25 bytes give two frames, leaving 80 samples and 5 bytes.
    struct Case {
        const char* name;
        int samples, bytes;
        int result;
        int samplesLeft, bytesLeft;
    };
    const Case cases[] = {
        {"one packet", 160, 20, 0, 0, 0},
        {"159 samples", 159, 20, -1, 159, 20},
        {"19 bytes", 160, 19, -1, 160, 19},
        {"three frames", 240, 30, 0, 0, 0},
        {"room for two of three", 240, 25, 0, 80, 5},
    };
    for (const Case& c : cases) {
        CodecG729AB codec;
        std::vector<int16_t> pcm(c.samples, 300);
        std::vector<uint8_t> out(c.bytes);
        int samples = c.samples, bytes = c.bytes;
        EXPECT_EQ(codec.Encode(samples, pcm.data(), bytes, out.data()), c.result) << c.name;
        EXPECT_EQ(samples, c.samplesLeft) << c.name;
        EXPECT_EQ(bytes, c.bytesLeft) << c.name;
    }
}

TEST(CodecG729ABTest, DecodeNeedsAWholeSpeechFrame)
{
    // Decoding is content with one frame, 10 bytes and room for 80 samples. From 15 bytes it takes
    // 10, leaves 5 and uses 80 of the 2048 samples. A 2-byte silence description is refused with
    // -1 and stays unconsumed.
    struct Case {
        const char* name;
        int bytes, room;
        int result;
        int bytesLeft, roomLeft;
    };
    const Case cases[] = {
        {"one packet", 20, 2048, 0, 0, 1888},
        {"silence description", 2, 2048, -1, 2, 2048},
        {"9 bytes", 9, 2048, -1, 9, 2048},
        {"no room", 20, 79, -1, 20, 79},
        {"a frame and a half", 15, 2048, 0, 5, 1968},
        {"room for one", 20, 100, 0, 10, 20},
    };
    for (const Case& c : cases) {
        CodecG729AB codec;
        std::vector<uint8_t> payload(c.bytes, 0x5A);
        std::vector<int16_t> out(c.room + 1, 0x7777);
        int bytes = c.bytes, room = c.room;
        EXPECT_EQ(codec.Decode(bytes, payload.data(), room, out.data()), c.result) << c.name;
        EXPECT_EQ(bytes, c.bytesLeft) << c.name;
        EXPECT_EQ(room, c.roomLeft) << c.name;
        // The extra sample behind the room is a guard against writing too far, and it keeps the
        // buffer's end checkable when decoding is refused.
        EXPECT_EQ(out[c.room], 0x7777) << c.name;
    }
}

TEST(CodecG729ABTest, FrameArithmetic)
{
    CodecG729AB codec;
    EXPECT_STREQ(codec.GetName(), "G729");
    EXPECT_EQ(codec.SamplesToBytes(160), 20);
    EXPECT_EQ(codec.BytesToSamples(20), 160);
    EXPECT_EQ(codec.BytesToMs(20), 20);
}

}  // namespace
