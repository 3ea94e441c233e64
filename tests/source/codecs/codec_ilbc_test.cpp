// The iLBC wrapper: frame arithmetic, counters, 16-bit conversion and concealment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "codecs/audio_codecs.h"
#include "codecs/codec_ilbc.h"
#include "codecs/ilbc/ilbc_decoder.h"
#include "source/codecs/ilbc/ilbc_test_util.h"

namespace {

TEST(CodeciLBCTest, ModesAndFrameArithmetic)
{
    // One mode with its expected id and the samples, bytes and milliseconds of a single frame.
    struct Case {
        bool mode30;
        int id;
        int samples;
        int bytes;
        int ms;
    };
    const Case cases[] = {{true, CODEC_ILBC_30, 240, 50, 30}, {false, CODEC_ILBC_20, 160, 38, 20}};
    for (const Case& c : cases) {
        CodeciLBC codec(c.mode30, true);
        EXPECT_TRUE(codec.IsReady());
        EXPECT_EQ(codec.GetCodecId(), c.id);
        EXPECT_STREQ(codec.GetName(), "iLBC");
        EXPECT_EQ(codec.GetSamplesPerFrame(), c.samples);
        EXPECT_EQ(codec.GetFrameBytes(), c.bytes);
        EXPECT_EQ(codec.SamplesToBytes(c.samples), c.bytes);
        // The odd sample past two frames adds no bytes: 481 samples in the 30 ms mode still give
        // 100.
        EXPECT_EQ(codec.SamplesToBytes(2 * c.samples + 1), 2 * c.bytes);
        EXPECT_EQ(codec.BytesToSamples(2 * c.bytes), 2 * c.samples);
        EXPECT_EQ(codec.BytesToMs(c.bytes), c.ms);
    }
}

TEST(CodeciLBCTest, EncodeTakesWholeFrames)
{
    // Encode returns 0 in each case, including those where it takes nothing, so the caller has to
    // read the counters. With 330 samples and 100 bytes in the 20 ms mode, two frames take 320 and
    // 76, leaving 10 and 24.
    struct Case {
        const char* name;
        bool mode30;
        int samples;
        int room;
        int samplesLeft;
        int roomLeft;
    };
    const Case cases[] = {
        {"one 30 ms frame", true, 240, 50, 0, 0},
        {"too few samples", true, 239, 50, 239, 50},
        {"room for one of two", true, 480, 60, 240, 10},
        {"two 20 ms frames and a rest", false, 330, 100, 10, 24},
        {"no room", false, 160, 37, 160, 37},
    };
    const auto speech = ilbc_test::Speech();
    for (const Case& c : cases) {
        CodeciLBC codec(c.mode30, true);
        std::vector<uint8_t> out(c.room);
        int samples = c.samples;
        int room = c.room;
        // The longest case offers 480 samples from this offset, so the fixture must hold at least
        // 8480.
        EXPECT_EQ(codec.Encode(samples, speech.data() + 8000, room, out.data()), 0) << c.name;
        EXPECT_EQ(samples, c.samplesLeft) << c.name;
        EXPECT_EQ(room, c.roomLeft) << c.name;
    }
}

TEST(CodeciLBCTest, DecodeTakesWholeFrames)
{
    // Frames are counted by the mode's own size, 50 or 38 bytes, whatever the payload length
    // suggests. So 38 bytes are too few for the 30 ms mode and stay untouched, while 100 bytes are
    // two frames and 480 samples.
    struct Case {
        const char* name;
        bool mode30;
        int payload;
        int room;
        int produced;
        int bytesLeft;
    };
    const Case cases[] = {
        {"38 bytes to the 30 ms mode", true, 38, 2048, 0, 38},
        {"100 bytes to the 30 ms mode", true, 100, 2048, 480, 0},
        {"one 20 ms frame", false, 38, 2048, 160, 0},
        {"room for one frame of two", false, 76, 200, 160, 38},
    };
    for (const Case& c : cases) {
        CodeciLBC codec(c.mode30, true);
        // The payload is a fill pattern and not encoded speech, so only the counters are checked,
        // not the sound.
        std::vector<uint8_t> payload(c.payload, 0x5A);
        std::vector<int16_t> pcm(c.room);
        int bytes = c.payload;
        int room = c.room;
        EXPECT_EQ(codec.Decode(bytes, payload.data(), room, pcm.data()), 0) << c.name;
        EXPECT_EQ(c.room - room, c.produced) << c.name;
        EXPECT_EQ(bytes, c.bytesLeft) << c.name;
    }
}

TEST(CodeciLBCTest, ConcealWritesOneFrameWhenThereIsRoom)
{
    // At most one frame is made per call: with room for 400 samples the 20 ms mode writes 160 and
    // leaves 240, though a second frame would fit.
    struct Case {
        bool mode30;
        int asked;
        int left;
    };
    // A room shorter than a frame gets nothing rather than an overrun.
    const Case cases[] = {{false, 160, 0}, {true, 240, 0}, {true, 160, 160}, {false, 400, 240}};
    for (const Case& c : cases) {
        CodeciLBC codec(c.mode30, true);
        std::vector<int16_t> pcm(c.asked, 1234);
        int samples = c.asked;
        // The decoder has not seen a frame yet, and concealment must succeed from that initial
        // state as well.
        EXPECT_EQ(codec.Conceal(samples, pcm.data()), 0);
        EXPECT_EQ(samples, c.left) << c.mode30 << " " << c.asked;
    }
}

TEST(CodeciLBCTest, SpeechThroughTheWrapper)
{
    const auto speech = ilbc_test::Speech();
    for (const bool mode30 : {false, true}) {
        // Both objects live through the whole loop, because each frame is coded against state left
        // by the ones before.
        CodeciLBC sender(mode30, true);
        CodeciLBC receiver(mode30, false);
        const int frame = sender.GetSamplesPerFrame();
        std::vector<float> decoded;
        for (size_t at = 0; at + frame <= speech.size(); at += frame) {
            // 50 bytes is the larger of the two frame sizes, so the buffer fits both modes.
            uint8_t payload[50];
            int samples = frame;
            // The room is exactly one frame, so a rest of zero after Encode shows that a whole
            // frame was written.
            int room = sender.SamplesToBytes(frame);
            sender.Encode(samples, speech.data() + at, room, payload);
            ASSERT_EQ(room, 0);
            int bytes = sender.GetFrameBytes();
            int16_t pcm[2048];
            int space = 2048;
            receiver.Decode(bytes, payload, space, pcm);
            ASSERT_EQ(2048 - space, frame);
            decoded.insert(decoded.end(), pcm, pcm + frame);
        }
        // The iLBC encoder high-passes its input, so the reference is filtered too. Against the
        // raw speech, the low frequencies it removes would count as noise.
        EXPECT_GE(ilbc_test::SnrDb(ilbc_test::HighPassed(speech), decoded, 0), 10.0) << mode30;
    }
}

// Whatever the microphone delivers, the encoder writes frames a decoder takes
// as valid, and the wrapper clips what the decoder overshoots.
TEST(CodeciLBCTest, ExtremeInputStaysValidAndIsClipped)
{
    // The fixed seed gives the same noise on each run. The lambda below holds the generator by
    // reference, so the sequence runs on and the two modes get different noise.
    std::mt19937 random(20);
    struct Case {
        const char* name;
        // Maps a running sample index to a sample. The index counts on across frames, so the
        // patterns do not restart at a frame border.
        std::function<int16_t(int)> sample;
        bool overshoots;  // the decoder goes past full scale, so the wrapper must clip
    };
    // The square wave holds each level for 20 samples, a period of 40, or 200 Hz at 8 kHz. Clicks
    // come every 97 samples, which divides neither frame length, so they fall at a different place
    // in each frame.
    const Case cases[] = {
        {"digital silence", [](int) { return int16_t{0}; }, false},
        {"one bit of noise", [](int i) { return static_cast<int16_t>(i % 3 - 1); }, false},
        {"a constant level", [](int) { return int16_t{20000}; }, false},
        {"a full-scale square wave", [](int i) { return static_cast<int16_t>((i / 20) % 2 ? 32767 : -32768); }, true},
        {"full-scale noise", [&random](int) { return static_cast<int16_t>(random()); }, false},
        {"lone clicks", [](int i) { return static_cast<int16_t>(i % 97 == 0 ? 32767 : 0); }, false},
    };
    for (const bool mode30 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode30 ? " 30 ms" : " 20 ms"));
            CodeciLBC sender(mode30, true);
            CodeciLBC receiver(mode30, true);
            // The bare decoder runs beside the wrapper, because its result tells whether a frame
            // was accepted as valid. It must be given each frame in order, as its state follows
            // the stream.
            ilbc::DecoderState checker;
            ilbc::decoder_init(checker, mode30 ? 30 : 20, true);
            const int frame = sender.GetSamplesPerFrame();
            std::vector<int16_t> pcm(frame);
            int clipped = 0;
            for (int f = 0; f < 30; ++f) {
                for (int i = 0; i < frame; ++i)
                    pcm[i] = c.sample(f * frame + i);
                uint8_t payload[50];
                int samples = frame;
                int room = sender.GetFrameBytes();
                ASSERT_EQ(sender.Encode(samples, pcm.data(), room, payload), 0);
                ASSERT_EQ(room, 0);
                float block[ilbc::kMaxBlockLength];
                ASSERT_TRUE(ilbc::decode_frame(checker, payload, sender.GetFrameBytes(), block)) << "frame " << f;
                int bytes = sender.GetFrameBytes();
                int16_t out[2048];
                int space = 2048;
                ASSERT_EQ(receiver.Decode(bytes, payload, space, out), 0);
                ASSERT_EQ(2048 - space, frame);
                // A sample at either end of the 16-bit range counts as clipped, even if the
                // decoder landed there exactly.
                clipped += static_cast<int>(std::count_if(out, out + frame, [](int16_t v) { return v == 32767 || v == -32768; }));
            }
            // Only cases marked as overshooting are checked. For the others the count may be
            // anything.
            if (c.overshoots)
                EXPECT_GT(clipped, 0);
        }
    }
}

}  // namespace
