// G.726-32: the RTP packing (earlier sample in the low nibble) and counters.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/codec_g726.h"

namespace {

TEST(CodecG726Test, ThreeSamplesMakeTwoBytesWithASilentPartner)
{
    const int16_t three[3] = {1000, -2000, 3000};
    // The zero at the end is the partner the encoder is expected to supply for the third sample,
    // so both calls must write the same bytes.
    const int16_t four[4] = {1000, -2000, 3000, 0};
    // The coder adapts with each sample, so both inputs need an encoder in its initial state.
    CodecG726 a, b;
    uint8_t outThree[4] = {}, outFour[4] = {};
    int samples = 3, bytes = 4;
    EXPECT_EQ(a.Encode(samples, three, bytes, outThree), 0);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(bytes, 2);
    samples = 4;
    bytes = 4;
    b.Encode(samples, four, bytes, outFour);
    EXPECT_EQ(outThree[0], outFour[0]);
    EXPECT_EQ(outThree[1], outFour[1]);
}

TEST(CodecG726Test, EarlierSampleTakesTheLowNibble)
{
    // The coder is causal: a fresh encoder given the first i + 1 samples
    // writes the code of sample i last, which tells each sample's own code.
    const int16_t pcm[4] = {8000, -8000, 4000, -4000};
    uint8_t codes[4] = {};
    for (int i = 0; i < 4; ++i) {
        CodecG726 fresh;
        uint8_t out[2] = {};
        int samples = i + 1, bytes = 2;
        fresh.Encode(samples, pcm, bytes, out);
        // With i = 2, three samples make two bytes and the last code is in the low nibble of
        // out[1]. With i = 1 it is in the high nibble of out[0].
        codes[i] = (i & 1) ? (out[i / 2] >> 4) : (out[i / 2] & 0x0F);
    }
    // If these two codes were equal, the first byte would look the same in either nibble order and
    // prove nothing.
    EXPECT_NE(codes[0], codes[1]);
    CodecG726 codec;
    uint8_t packed[2] = {};
    int samples = 4, bytes = 2;
    codec.Encode(samples, pcm, bytes, packed);
    EXPECT_EQ(packed[0], codes[0] | (codes[1] << 4));
    EXPECT_EQ(packed[1], codes[2] | (codes[3] << 4));
}

TEST(CodecG726Test, Counters)
{
    // The counters go in as what is offered and come back as what is left. With room for 50 bytes,
    // 100 samples are taken and 60 stay; 5 samples need 3 bytes, so 157 of 160 remain.
    struct Case {
        const char* name;
        int samples, bytes;
        int samplesLeft, bytesLeft;
    };
    const Case cases[] = {
        {"a frame", 160, 160, 0, 80},
        {"exact room", 160, 80, 0, 0},
        {"room short", 160, 50, 60, 0},
        {"odd", 5, 160, 0, 157},
        {"nothing", 0, 160, 0, 160},
        {"more than a chunk", 1000, 600, 0, 100},
    };
    for (const Case& c : cases) {
        CodecG726 codec;
        std::vector<int16_t> pcm(c.samples + 1, 1234);
        std::vector<uint8_t> out(c.bytes + 1, 0xEE);
        int samples = c.samples, bytes = c.bytes;
        EXPECT_EQ(codec.Encode(samples, pcm.data(), bytes, out.data()), 0) << c.name;
        EXPECT_EQ(samples, c.samplesLeft) << c.name;
        EXPECT_EQ(bytes, c.bytesLeft) << c.name;
        // The guard byte behind the offered room must survive.
        EXPECT_EQ(out[c.bytes], 0xEE) << c.name;
    }
}

TEST(CodecG726Test, DecodeStopsWhenTheRoomEnds)
{
    // An odd room ends in the middle of a byte: 101 samples use up 51 of 80 bytes, leaving 29, and
    // the second code of the last byte is dropped.
    struct Case {
        const char* name;
        int bytes, room;
        int bytesLeft, roomLeft;
    };
    const Case cases[] = {
        {"a frame", 80, 2048, 0, 1888},
        {"room for one code of a byte", 1, 1, 0, 0},
        {"odd room", 80, 101, 29, 0},
        {"more than a chunk", 1000, 2048, 0, 48},
        {"no room", 10, 0, 10, 0},
    };
    for (const Case& c : cases) {
        CodecG726 codec;
        std::vector<uint8_t> payload(c.bytes, 0x97);
        std::vector<int16_t> out(c.room + 1, 0x7777);
        int bytes = c.bytes, room = c.room;
        EXPECT_EQ(codec.Decode(bytes, payload.data(), room, out.data()), 0) << c.name;
        EXPECT_EQ(bytes, c.bytesLeft) << c.name;
        EXPECT_EQ(room, c.roomLeft) << c.name;
        EXPECT_EQ(out[c.room], 0x7777) << c.name;
    }
}

TEST(CodecG726Test, FrameArithmetic)
{
    CodecG726 codec;
    EXPECT_STREQ(codec.GetName(), "G726-32");
    // This is an upper bound, twice the 80 bytes that Encode writes for 160 samples.
    EXPECT_EQ(codec.SamplesToBytes(160), 160);
    EXPECT_EQ(codec.BytesToSamples(80), 160);
    EXPECT_EQ(codec.BytesToMs(80), 20);
    // Three bytes hold only 6 samples, under a millisecond, yet the answer is still 20.
    EXPECT_EQ(codec.BytesToMs(3), 20);
}

}  // namespace
