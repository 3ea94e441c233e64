// Clock-drift estimates and time stretching.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/skew_compensator.h"

namespace {

using VlmMedia::SkewCompensator;

// A tone that repeats exactly every `period` samples.
std::vector<int16_t> Periodic(size_t count, int period, double amplitude)
{
    std::vector<int16_t> block(count);
    // The integer k % period gives the sine the same argument in every period, so repeats are
    // equal to the bit and the stretch tests can compare samples exactly.
    for (size_t k = 0; k < count; ++k)
        block[k] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * static_cast<double>(k % period) / period)));
    return block;
}

// At 8000 Hz one millisecond is 8 samples. The raw drift is samples counted minus samples expected
// since the first update, whose own 160 are not counted. Each step keeps 0.625 of the old estimate
// and adds 0.375 of the raw drift: 0.375 * 80 = 30, then 0.625 * 30 + 0.375 * 80 = 48.75. The
// correction is the estimate with its sign turned.
TEST(SkewCompensator, DriftIsSmoothedFromTheSecondBlockOn)
{
    SkewCompensator skew(8000);
    skew.Update(160, 1000);  // only records the start
    EXPECT_EQ(skew.DriftCorrection(), 0.0);
    skew.Update(160, 1020);  // 160 samples counted, 160 expected
    EXPECT_DOUBLE_EQ(skew.SmoothedDrift(), 0.0);
    skew.Update(160, 1030);  // 320 counted, 240 expected
    EXPECT_DOUBLE_EQ(skew.SmoothedDrift(), 30.0);
    EXPECT_DOUBLE_EQ(skew.DriftCorrection(), -30.0);
    skew.Update(160, 1050);  // 480 counted, 400 expected
    EXPECT_DOUBLE_EQ(skew.SmoothedDrift(), 48.75);

    // A stretch that removed samples counts them.
    skew.AddCountedSamples(-80);
    skew.Update(160, 1070);  // 560 counted, 560 expected
    EXPECT_DOUBLE_EQ(skew.SmoothedDrift(), 0.625 * 48.75);
}

TEST(SkewCompensator, ResetAndAWrappedTickStartAgain)
{
    SkewCompensator skew(8000);
    skew.Update(160, 1000);
    // 160 samples in 10 ms, where 80 are expected, give a drift for the reset to clear.
    skew.Update(160, 1010);
    EXPECT_NE(skew.DriftCorrection(), 0.0);
    skew.Reset(16000);
    EXPECT_EQ(skew.SampleRate(), 16000);
    skew.Update(320, 5000);
    EXPECT_EQ(skew.DriftCorrection(), 0.0) << "the first update after a reset only records";

    SkewCompensator wrapped(8000);
    // From 2^31 - 10 to 10 is 20 ms across the wrap. A plain difference of the ticks would be
    // hugely negative and ruin the estimate.
    wrapped.Update(160, (1u << 31) - 10);
    wrapped.Update(160, 10);  // the 31-bit tick wrapped
    EXPECT_EQ(wrapped.DriftCorrection(), 0.0);
    wrapped.Update(160, 30);
    EXPECT_DOUBLE_EQ(wrapped.SmoothedDrift(), 0.0);
}

// The first call sets the reference. The second lies 10 away from it and counts with a weight of
// 1/32: 10 / 32 = 0.3125.
TEST(SkewCompensator, OffsetIsSmoothedAgainstTheFirstOffset)
{
    SkewCompensator skew(8000);
    skew.UpdateOffset(100, 40);
    EXPECT_EQ(skew.OffsetCorrection(), 0.0);
    skew.UpdateOffset(110, 40);
    EXPECT_DOUBLE_EQ(skew.SmoothedOffset(), 0.3125);
    EXPECT_DOUBLE_EQ(skew.OffsetCorrection(), -0.3125);
}

TEST(SkewCompensator, SegmentDistanceIsTheMeanAbsoluteDifference)
{
    std::vector<int16_t> block(64, 0);
    // Alternating signs would cancel in a signed mean, so 100 proves that absolute values are
    // taken. Only 16 samples are set; a longer segment would take in zeros and lower the mean.
    for (int k = 0; k < 16; ++k)
        block[32 + k] = static_cast<int16_t>(k % 2 ? 100 : -100);
    EXPECT_DOUBLE_EQ(SkewCompensator::SegmentDistance(block.data(), 0, 32), 100.0);
    EXPECT_DOUBLE_EQ(SkewCompensator::SegmentDistance(block.data(), 0, 8), 0.0);
}

TEST(SkewCompensator, LengthensByRepeatingWholePeriods)
{
    SkewCompensator skew(8000);
    std::vector<int16_t> block = Periodic(160, 40, 10000);
    const std::vector<int16_t> longer = Periodic(400, 40, 10000);
    // A negative drift lengthens. The last 16-sample segment starts at 144 and matches at 104, 64
    // and 24; the earliest gives 144 - 24 = 120 inserted samples. The maximum of 30 does not limit
    // this. The block keeps its 160 samples and the 120 that no longer fit wait in the overflow.
    const int inserted = skew.Stretch(block.data(), 160, 20, 30, -30);
    // The best match of the last segment lies a whole number of periods back; ties keep the earliest.
    EXPECT_EQ(inserted, 120);
    EXPECT_EQ(skew.OverflowAvailable(), 120);
    std::vector<int16_t> overflow(120);
    EXPECT_EQ(skew.ReadOverflow(overflow.data(), 120), 120);
    for (int k = 0; k < 160; ++k)
        ASSERT_EQ(block[k], longer[k]) << k;
    for (int k = 0; k < 120; ++k)
        ASSERT_EQ(overflow[k], longer[160 + k]) << k;
}

TEST(SkewCompensator, ShortensByCuttingWholePeriods)
{
    SkewCompensator skew(8000);
    std::vector<int16_t> block = Periodic(160, 40, 10000);
    const std::vector<int16_t> expected = Periodic(160, 40, 10000);
    // A positive drift shortens and the result is negative. The cut may be 36 to 66 samples,
    // minimum and maximum plus 16, and 40 is the only whole number of periods in that range. The
    // first 120 samples then hold the result.
    EXPECT_EQ(skew.Stretch(block.data(), 160, 20, 50, 50), -40);
    for (int k = 0; k < 120; ++k)
        ASSERT_EQ(block[k], expected[k]) << k;
    EXPECT_EQ(skew.OverflowAvailable(), 0);
}

TEST(SkewCompensator, StretchStaysWithinItsBounds)
{
    // low and high are signed results, so for a cut low is the longest one: -76 is -(60 + 16) and
    // -36 is -(20 + 16). With 160 samples, count - 16 is 144.
    struct Case {
        const char* name;
        int minimum;
        int maximum;
        double drift;
        int low;
        int high;
    } cases[] = {
        {"lengthen: at least the minimum, at most count - 16", 20, 300, -300, 20, 144},
        {"lengthen: a large minimum", 100, 300, -300, 100, 144},
        {"shorten: between minimum + 16 and maximum + 16", 20, 60, 60, -76, -36},
        {"shorten: a maximum beyond the block stops at count - 16", 20, 300, 300, -144, -36},
    };
    for (const Case& c : cases) {
        for (int period : {23, 37, 50, 61}) {
            SkewCompensator skew(8000);
            std::vector<int16_t> block = Periodic(160, period, 8000);
            const int result = skew.Stretch(block.data(), 160, c.minimum, c.maximum, c.drift);
            // 0 means that no match was good enough, which is allowed here; the bounds apply to
            // stretches that took place.
            if (result == 0)
                continue;
            EXPECT_GE(result, c.low) << c.name << ", period " << period;
            EXPECT_LE(result, c.high) << c.name << ", period " << period;
        }
    }
}

TEST(SkewCompensator, NothingChangesWithoutAGoodMatch)
{
    // The fixed seed repeats the same noise on each run. Two unrelated stretches of it differ by
    // about 13000 on average, far from a match.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-20000, 20000);
    std::vector<int16_t> block(160);
    for (int16_t& sample : block)
        sample = static_cast<int16_t>(noise(random));
    const std::vector<int16_t> original = block;
    SkewCompensator skew(8000);
    EXPECT_EQ(skew.Stretch(block.data(), 160, 20, 100, -100), 0);
    EXPECT_EQ(skew.Stretch(block.data(), 160, 20, 100, 100), 0);
    // Compared after both directions, so neither failed search may have written to the block.
    EXPECT_EQ(block, original);

    // Too short to search, or a minimum beyond the block.
    EXPECT_EQ(skew.Stretch(block.data(), 20, 0, 10, -10), 0);
    std::vector<int16_t> tone = Periodic(160, 40, 10000);
    // A minimum of 150 exceeds the 144 samples that a 160-sample block allows, so even a perfectly
    // periodic tone stays as it is.
    EXPECT_EQ(skew.Stretch(tone.data(), 160, 150, 200, -200), 0);
}

TEST(SkewCompensator, QuietBlocksMatchLikeLoudOnes)
{
    // The same shape 100 times quieter: normalised before matching, so the cut is the same.
    SkewCompensator loud(8000), quiet(8000);
    std::vector<int16_t> loudBlock = Periodic(160, 40, 20000);
    std::vector<int16_t> quietBlock = Periodic(160, 40, 200);
    // An absolute limit on the segment distance would judge the quiet block 100 times more mildly.
    // Rounding to whole numbers also distorts the quiet tone slightly more, and the result must
    // not depend on that.
    EXPECT_EQ(loud.Stretch(loudBlock.data(), 160, 20, 50, 50), quiet.Stretch(quietBlock.data(), 160, 20, 50, 50));
}

TEST(SkewCompensator, CopyKeepsTheEstimateButNotTheOverflow)
{
    SkewCompensator skew(8000);
    skew.Update(160, 1000);
    // 160 samples against 240 expected leave an estimate other than zero, so the comparison with
    // the copy means something.
    skew.Update(160, 1030);
    std::vector<int16_t> block = Periodic(160, 40, 10000);
    // Must lengthen, or there would be no overflow to tell the copy from the original.
    ASSERT_GT(skew.Stretch(block.data(), 160, 20, 30, -30), 0);
    SkewCompensator copy(skew);
    EXPECT_EQ(copy.SmoothedDrift(), skew.SmoothedDrift());
    EXPECT_EQ(copy.OverflowAvailable(), 0);
    EXPECT_GT(skew.OverflowAvailable(), 0);
}

}  // namespace
