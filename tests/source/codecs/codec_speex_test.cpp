// Speex: modes by rate, lost packets, concealment and the packet terminator.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/audio_codecs.h"
#include "codecs/codec_speex.h"

namespace {

CodecSpeex MakeSpeex(int rate)
{
    // The object is built directly in the caller's variable, so no codec state is copied. Only the
    // rate varies between the tests; the other arguments stay the same.
    return CodecSpeex(true, rate, false, 0, 3, 4.0f);
}

TEST(CodecSpeexTest, RateSelectsIdNameAndFrame)
{
    // An unsupported rate, such as 11025 or 0, still constructs: it shows as id 255 and an empty
    // name, with the frame size staying at 160.
    struct Case {
        int rate;
        int id;
        const char* name;
        int samplesPerFrame;
    };
    const Case cases[] = {
        {8000, 24, "speex", 160}, {16000, 25, "speex", 320}, {32000, 26, "speex", 640}, {11025, 255, "", 160},
        {0, 255, "", 160},
    };
    for (const Case& c : cases) {
        CodecSpeex codec(true, c.rate, false, 0, 3, 4.0f);
        EXPECT_EQ(codec.GetCodecId(), c.id) << c.rate;
        EXPECT_STREQ(codec.GetName(), c.name) << c.rate;
        EXPECT_EQ(codec.GetSamplesPerFrame(), c.samplesPerFrame) << c.rate;
        EXPECT_EQ(codec.SamplesToBytes(c.samplesPerFrame), 160);
        // This does not follow the rate: it gives 160 even at 32000, where a frame has 640
        // samples, so it cannot size a PCM buffer.
        EXPECT_EQ(codec.BytesToSamples(33), 160);
        EXPECT_EQ(codec.BytesToMs(75), 20);
    }
}

TEST(CodecSpeexTest, AnEmptyPayloadIsOneMadeUpFrame)
{
    for (int rate : {8000, 16000, 32000}) {
        CodecSpeex codec = MakeSpeex(rate);
        std::vector<int16_t> out(2048);
        int bytes = 0, room = 2048;
        // With zero bytes the payload pointer may be null. One frame is written although the room
        // would hold several.
        EXPECT_EQ(codec.Decode(bytes, nullptr, room, out.data()), 0);
        EXPECT_EQ(room, 2048 - codec.GetSamplesPerFrame()) << rate;
    }
}

TEST(CodecSpeexTest, ConcealMakesWholeFramesOnly)
{
    CodecSpeex codec = MakeSpeex(8000);
    std::vector<int16_t> out(400);
    struct Case {
        int asked, left;
    };
    // Concealment fills as many whole frames as fit: 400 samples take two of 160 and leave 80,
    // while 100 are too few and stay untouched.
    for (const Case& c : {Case{160, 0}, Case{100, 100}, Case{400, 80}}) {
        int samples = c.asked;
        EXPECT_EQ(codec.Conceal(samples, out.data()), 0);
        EXPECT_EQ(samples, c.left) << c.asked;
    }
}

TEST(CodecSpeexTest, TwoFramesInOnePacketDecodeAsTwo)
{
    CodecSpeex encoder = MakeSpeex(8000), decoder = MakeSpeex(8000);
    std::vector<int16_t> pcm(320);
    // A sawtooth from -8000 to 7600 that repeats every 40 samples.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>((i % 40) * 400 - 8000);
    std::vector<uint8_t> payload(160);
    int samples = 320, bytes = 160;
    EXPECT_EQ(encoder.Encode(samples, pcm.data(), bytes, payload.data()), 0);
    EXPECT_EQ(samples, 0);
    const int size = 160 - bytes;
    // 2 * 160 + 5 is 325 bits, which needs 41 bytes and leaves 3 bits of padding.
    EXPECT_EQ(size, 41);  // two 160-bit frames and the 5-bit terminator

    std::vector<int16_t> out(2048);
    int inBytes = size, room = 2048;
    // The decoder must stop at the terminator and not take the rest of the last byte for a third
    // frame.
    EXPECT_EQ(decoder.Decode(inBytes, payload.data(), room, out.data()), 0);
    EXPECT_EQ(inBytes, 0);
    EXPECT_EQ(room, 2048 - 320);

    // Room for one frame decodes one.
    inBytes = size;
    room = 200;
    EXPECT_EQ(decoder.Decode(inBytes, payload.data(), room, out.data()), 0);
    EXPECT_EQ(room, 40);
}

TEST(CodecSpeexTest, TooLittleInputEncodesNothing)
{
    // At 16000 a frame has 320 samples, so 319 are one short. Encode returns 0 all the same, and
    // the unchanged counters are the only sign.
    CodecSpeex codec = MakeSpeex(16000);
    std::vector<int16_t> pcm(319);
    std::vector<uint8_t> payload(160);
    int samples = 319, bytes = 160;
    EXPECT_EQ(codec.Encode(samples, pcm.data(), bytes, payload.data()), 0);
    EXPECT_EQ(samples, 319);
    EXPECT_EQ(bytes, 160);
}

}  // namespace
