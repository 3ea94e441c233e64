// The smoothed peak level behind the audio level events.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_level_accumulator.h"

namespace {

using VlmMedia::AudioLevelAccumulator;

// Feeds sample blocks to the accumulator and checks the smoothed peak it keeps, as a fraction and
// in decibels. Each block moves the level a fifth of the way to the block's peak divided by 32767,
// so a level of 0.5 and a peak of 0 give 0.4.
TEST(AudioLevelAccumulator, MovesAFifthOfTheWayToThePeak)
{
    struct Case {
        const char* name;
        double start;
        std::vector<int16_t> block;
        double level;
    } cases[] = {
        {"full-scale peak from silence", 0.0, {0, 32767, -5}, 0.2},
        {"-32768 counts as 32768", 0.0, {-32768}, 32768.0 / 32767.0 / 5.0},
        {"an empty block moves towards 0", 0.5, {}, 0.4},
        {"silence moves towards 0", 1.0, {0, 0}, 0.8},
    };
    for (const Case& c : cases) {
        AudioLevelAccumulator accumulator;
        accumulator.SetLevel(c.start);
        accumulator.Accumulate(c.block.data(), static_cast<uint32_t>(c.block.size()));
        EXPECT_NEAR(accumulator.Level(), c.level, 1e-9) << c.name;
    }
}

TEST(AudioLevelAccumulator, ReportsDecibels)
{
    AudioLevelAccumulator accumulator;
    const int16_t peak[] = {32767};
    accumulator.Accumulate(peak, 1);
    // One full-scale block from silence leaves 0.2, and 20 * log10(0.2) is about -13.9794.
    EXPECT_NEAR(AudioLevelAccumulator::ToDecibels(accumulator.Level()), -13.9794, 1e-3);
    EXPECT_DOUBLE_EQ(AudioLevelAccumulator::ToDecibels(0.0), -1980.0);
    accumulator.Reset();
    EXPECT_EQ(accumulator.Level(), 0.0);
    // The level is 0 after Reset, and the count of 5 must not cause a read through the null
    // pointer.
    accumulator.Accumulate(nullptr, 5);
    EXPECT_EQ(AudioLevelAccumulator::ToDecibels(accumulator.Level()), -1980.0) << "no block is silence";
}

}  // namespace
