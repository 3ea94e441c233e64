// Stored sounds: once, in a loop with a gap, at odd rates, copies and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/sound_media_stream_source.h"

namespace {

using VlmMedia::SoundMediaStreamSource;

// Sample i of a sound is i + 1, so every position is recognisable.
std::vector<int16_t> Ramp(size_t count)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(i + 1);
    return samples;
}

// Callers pass a named vector declared before the sound, never a temporary, so the pointer handed
// over stays valid for the whole test.
SoundMediaStreamSource MakeSound(const std::vector<int16_t>& samples, uint16_t rate, bool loop, uint16_t gapMs)
{
    // The constructor counts bytes, two to each 16-bit sample, so 8000 samples go in as 16000.
    return SoundMediaStreamSource(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2, 2, rate, loop,
                                  gapMs);
}

// Pulls one block as the driver does: ask, then advance by the milliseconds asked.
int Pull(SoundMediaStreamSource& sound, std::vector<int16_t>& block)
{
    // The length is in bytes too: a block of 160 samples asks for 320.
    uint32_t length = static_cast<uint32_t>(block.size() * 2);
    const int result = sound.GetPlayoutData(reinterpret_cast<uint8_t*>(block.data()), &length);
    // Integer division keeps whole milliseconds: 160 samples are 20 ms at 8 per millisecond and 14
    // ms at 11. This runs even after a refused pull, which is why the first test rewinds before it
    // counts blocks.
    sound.OnPlayedOut(static_cast<uint32_t>(block.size() / sound.GetSamplesPerMs()));
    return result;
}

// 8000 samples at 8 per millisecond last 1000 ms, which is exactly fifty blocks of 160 samples or
// 20 ms.
TEST(SoundMediaStreamSource, AOneSecondSoundEndsInItsFiftiethBlock)
{
    const std::vector<int16_t> samples = Ramp(8000);
    SoundMediaStreamSource sound = MakeSound(samples, 8000, false, 0);
    ASSERT_EQ(sound.Open(), 0);
    EXPECT_EQ(sound.GetLengthMs(), 1000u);
    EXPECT_EQ(sound.GetBufferSize(), 16000u);
    std::vector<int16_t> block(160);
    EXPECT_EQ(Pull(sound, block), -2) << "not started";
    // As the driver plays it: started and rewound.
    ASSERT_EQ(sound.Start(), 0);
    sound.Rewind();
    for (int i = 1; i <= 49; ++i) {
        ASSERT_EQ(Pull(sound, block), 0) << i;
        // Block 1 begins with sample value 1, block 2 with 161 and block 49 with 7681, so a
        // skipped or repeated block shows at once.
        ASSERT_EQ(block[0], (i - 1) * 160 + 1) << i;
        ASSERT_EQ(sound.GetState(), SoundMediaStreamSource::kPlaying) << i;
    }
    // The last block still returns 0 although the sound is idle right after it. A caller that
    // drops a sound on -2 therefore plays the final 160 samples first.
    EXPECT_EQ(Pull(sound, block), 0);
    EXPECT_EQ(block[159], 8000) << "the last block carries the last sample";
    EXPECT_EQ(sound.GetState(), SoundMediaStreamSource::kIdle);
    EXPECT_EQ(Pull(sound, block), -2) << "then the driver drops it";
    // The refused pull leaves silence in the block, not the 7841 that the fiftieth block began
    // with.
    EXPECT_EQ(block[0], 0);

    sound.Start();
    sound.Rewind();
    EXPECT_EQ(Pull(sound, block), 0) << "played again from the start";
    EXPECT_EQ(block[0], 1);
}

// 240 samples fill one block and half of the next. The second block carries 161 to 240 in its
// first 80 places and zeros in the rest, and still counts as a success.
TEST(SoundMediaStreamSource, ASoundShorterThanItsLastBlockEndsWithSilence)
{
    const std::vector<int16_t> samples = Ramp(8 * 30);  // 30 ms
    SoundMediaStreamSource sound = MakeSound(samples, 8000, false, 0);
    ASSERT_EQ(sound.Open(), 0);
    sound.Start();
    std::vector<int16_t> block(160);
    EXPECT_EQ(Pull(sound, block), 0);
    EXPECT_EQ(Pull(sound, block), 0);
    EXPECT_EQ(block[79], 240);
    EXPECT_EQ(block[80], 0);
    EXPECT_EQ(block[159], 0);
    EXPECT_EQ(sound.GetState(), SoundMediaStreamSource::kIdle);
}

// One round is 1000 ms of sound and 500 ms of gap, 12000 samples in all, so the buffer size of
// 24000 bytes includes the gap.
TEST(SoundMediaStreamSource, ALoopRepeatsEveryLengthPlusGap)
{
    const std::vector<int16_t> samples(8000, 1000);
    SoundMediaStreamSource sound = MakeSound(samples, 8000, true, 500);
    ASSERT_EQ(sound.Open(), 0);
    EXPECT_EQ(sound.GetBufferSize(), 24000u);
    sound.Start();
    std::vector<int16_t> played;
    std::vector<int16_t> block(160);
    // 250 blocks make 40000 samples: three full rounds and 4000 samples of a fourth, so the seam
    // between rounds is crossed three times.
    for (int i = 0; i < 250; ++i) {  // five seconds
        ASSERT_EQ(Pull(sound, block), 0) << "a loop never ends by itself";
        played.insert(played.end(), block.begin(), block.end());
    }
    for (size_t i = 0; i < played.size(); ++i) {
        const bool inGap = (i % 12000) >= 8000;
        ASSERT_EQ(played[i], inGap ? 0 : 1000) << i;
    }
    // Stop only records a request. The state changes at once, but pulls go on succeeding, so the
    // sound is not cut off by the call itself.
    sound.Stop();
    EXPECT_EQ(sound.GetState(), SoundMediaStreamSource::kStopRequested);
    EXPECT_EQ(Pull(sound, block), 0) << "a stopped sound plays on until the driver drops it";
}

// A round is 24 samples, so one pull of 80 has to wrap three times: 72 samples in full rounds,
// then 8 of the next.
TEST(SoundMediaStreamSource, ABlockLongerThanTheLoopWrapsAsOftenAsNeeded)
{
    const std::vector<int16_t> samples = Ramp(16);  // 2 ms and a 1 ms gap
    SoundMediaStreamSource sound = MakeSound(samples, 8000, true, 1);
    ASSERT_EQ(sound.Open(), 0);
    sound.Start();
    std::vector<int16_t> block(80);  // 10 ms
    ASSERT_EQ(Pull(sound, block), 0);
    for (size_t i = 0; i < block.size(); ++i) {
        // Place 40 falls on 16 and is gap; place 48 falls on 0 and holds sample value 1 again.
        const size_t at = i % 24;
        ASSERT_EQ(block[i], at < 16 ? static_cast<int16_t>(at + 1) : 0) << i;
    }
}

// 11025 / 1000 is cut to 11 samples a millisecond, and the length follows from that: 11025 / 11 is
// 1002, not 1000.
TEST(SoundMediaStreamSource, RatesThatAreNoMultipleOfAThousandCountWholeMilliseconds)
{
    const std::vector<int16_t> samples = Ramp(11025);
    SoundMediaStreamSource sound = MakeSound(samples, 11025, false, 0);
    EXPECT_EQ(sound.GetSamplesPerMs(), 11);
    EXPECT_EQ(sound.GetLengthMs(), 1002u);
    ASSERT_EQ(sound.Open(), 0);
    sound.Start();
    std::vector<int16_t> block(160);
    ASSERT_EQ(Pull(sound, block), 0);
    // 14 ms of 11 samples fill places 0 to 153. The six places left are too few for another
    // millisecond and are silenced.
    EXPECT_EQ(block[153], 154) << "14 whole milliseconds";
    EXPECT_EQ(block[154], 0);
    EXPECT_EQ(sound.GetPosition(), 14u);
}

TEST(SoundMediaStreamSource, ACopyHasItsOwnIdAndPosition)
{
    const std::vector<int16_t> samples = Ramp(800);
    SoundMediaStreamSource sound = MakeSound(samples, 8000, false, 0);
    ASSERT_EQ(sound.Open(), 0);
    sound.Start();
    std::vector<int16_t> block(160);
    Pull(sound, block);
    // The copy is taken after one 20 ms pull, so it inherits position 20 under a new id. From then
    // on the two move apart: rewinding the copy must not move the original.
    SoundMediaStreamSource copy(sound);
    EXPECT_NE(copy.GetId(), sound.GetId());
    EXPECT_EQ(copy.GetPosition(), 20u);
    copy.Rewind();
    ASSERT_EQ(Pull(copy, block), 0);
    EXPECT_EQ(block[0], 1);
    ASSERT_EQ(Pull(sound, block), 0);
    EXPECT_EQ(block[0], 161) << "the original went on where it was";
}

TEST(SoundMediaStreamSource, BadInputIsRefused)
{
    const std::vector<int16_t> samples = Ramp(800);
    struct Case {
        const char* name;
        const uint8_t* data;
        uint64_t length;
        uint16_t rate;
    } cases[] = {
        {"no samples", nullptr, 1600, 8000},
        {"no length", reinterpret_cast<const uint8_t*>(samples.data()), 0, 8000},
        {"less than a millisecond", reinterpret_cast<const uint8_t*>(samples.data()), 14, 8000},
        {"a rate below one sample a millisecond", reinterpret_cast<const uint8_t*>(samples.data()), 1600, 999},
    };
    // The constructor accepts all of these and Open refuses them. 14 bytes are 7 samples, one
    // short of a millisecond at 8000 Hz, and a rate of 999 gives 0 whole samples a millisecond.
    for (const Case& c : cases) {
        SoundMediaStreamSource sound(c.data, c.length, 2, c.rate, false, 0);
        EXPECT_EQ(sound.Open(), -2) << c.name;
    }

    // This sound is valid and started, so each -2 below comes from the arguments and not from the
    // state.
    SoundMediaStreamSource sound = MakeSound(samples, 8000, false, 0);
    ASSERT_EQ(sound.Open(), 0);
    sound.Start();
    std::vector<int16_t> block(160, 7);
    uint32_t length = 320;
    EXPECT_EQ(sound.GetPlayoutData(nullptr, &length), -2);
    EXPECT_EQ(sound.GetPlayoutData(reinterpret_cast<uint8_t*>(block.data()), nullptr), -2);
    length = 0;
    EXPECT_EQ(sound.GetPlayoutData(reinterpret_cast<uint8_t*>(block.data()), &length), -2);
    EXPECT_EQ(sound.PutCaptureData(reinterpret_cast<uint8_t*>(block.data()), 320), -2);
}

}  // namespace
