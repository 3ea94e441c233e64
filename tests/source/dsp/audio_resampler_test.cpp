// Stream-rate conversion: counts, copying pairs, unity gain both ways, tone quality and saturation at full scale.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/audio_resampler.h"
#include "source/dsp/signal_test_util.h"

using VlmMedia::AudioResampler;

namespace {

// Runs AudioResampler over the six pairs of different rates, building a new one for each case
// because filter history carries over from one Convert call to the next. Rates are passed as
// codes, and RateOf turns a code back into hertz for block sizes and messages. Tests of level and
// tone let the filter fill before they judge its output.
constexpr int k32000 = 0;
constexpr int k16000 = 1;
constexpr int k8000 = 2;

int RateOf(int code)
{
    // Each step of the code halves the rate: code 0 gives 32000, 1 gives 16000 and 2 gives 8000.
    // Only these three codes are meaningful here.
    return 32000 >> code;
}

struct Pair {
    const char* name;
    int from, to;
};

const Pair kPairs[] = {
    {"16000->8000", k16000, k8000}, {"8000->16000", k8000, k16000}, {"32000->16000", k32000, k16000},
    {"16000->32000", k16000, k32000}, {"32000->8000", k32000, k8000}, {"8000->32000", k8000, k32000},
};

}  // namespace

TEST(AudioResampler, TwentyMillisecondBlocksGiveTwentyMilliseconds)
{
    for (const Pair& p : kPairs) {
        AudioResampler resampler(p.from, p.to);
        const int in = RateOf(p.from) / 50;
        const int expected = RateOf(p.to) / 50;
        EXPECT_GT(resampler.Factor(), 0) << p.name;
        std::vector<int16_t> input(in, 1), output(resampler.MaxOutput(in));
        for (int block = 0; block < 3; ++block) {
            // Set to an impossible count, so a call that leaves it unwritten fails the check
            // below.
            int produced = -1;
            ASSERT_EQ(resampler.Convert(input.data(), in, output.data(), &produced), 0) << p.name;
            EXPECT_EQ(produced, expected) << p.name;
        }
    }
}

// A factor of 0 marks a resampler that only copies. Codes outside 0 to 2 on either side end up
// there too, so they yield the input unchanged and not an error.
TEST(AudioResampler, EqualOrUnknownRatesCopy)
{
    struct Case {
        const char* name;
        int from, to;
    } cases[] = {{"8000->8000", k8000, k8000}, {"code 3", 3, k8000}, {"to code 3", k16000, 3}, {"negative", -1, k8000}};
    const std::vector<int16_t> input = signal_test::Tone(160, 500.0, 8000.0, 9000.0);
    for (const Case& c : cases) {
        AudioResampler resampler(c.from, c.to);
        EXPECT_EQ(resampler.Factor(), 0) << c.name;
        std::vector<int16_t> output(160);
        int produced = 0;
        ASSERT_EQ(resampler.Convert(input.data(), 160, output.data(), &produced), 0) << c.name;
        EXPECT_EQ(produced, 160) << c.name;
        EXPECT_EQ(output, input) << c.name;
    }
}

TEST(AudioResampler, RefusesNullPointers)
{
    AudioResampler resampler(k16000, k8000);
    int16_t buffer[8] = {};
    int produced = 0;
    EXPECT_EQ(resampler.Convert(nullptr, 8, buffer, &produced), -2);
    EXPECT_EQ(resampler.Convert(buffer, 8, nullptr, &produced), -2);
    EXPECT_EQ(resampler.Convert(buffer, 8, buffer, nullptr), -2);
    // A negative count gets the same -2 as a null pointer.
    EXPECT_EQ(resampler.Convert(buffer, -1, buffer, &produced), -2);
}

TEST(AudioResampler, ConstantLevelPassesUnchangedBothWays)
{
    // Interpolation included: the stuffed zeros must not halve (or quarter) the level.
    for (const Pair& p : kPairs) {
        for (int16_t level : {int16_t{1000}, int16_t{-20000}}) {
            AudioResampler resampler(p.from, p.to);
            const int in = RateOf(p.from) / 50;
            std::vector<int16_t> input(in, level), output(resampler.MaxOutput(in));
            int produced = 0;
            // Every block overwrites the last, so only the fourth is checked, when the filter has
            // seen nothing but the constant level.
            for (int block = 0; block < 4; ++block) resampler.Convert(input.data(), in, output.data(), &produced);
            // The tolerance is one percent of the level: 10 for 1000 and 200 for -20000.
            for (int i = 0; i < produced; ++i) ASSERT_NEAR(output[i], level, std::abs(level) / 100) << p.name << " " << i;
        }
    }
}

TEST(AudioResampler, ToneSurvivesUpAndDown)
{
    // 1 kHz lies well inside both filters' pass band.
    for (int high : {k16000, k32000}) {
        AudioResampler up(k8000, high);
        AudioResampler down(high, k8000);
        const std::vector<int16_t> tone = signal_test::Tone(8000, 1000.0, 8000.0, 10000.0);
        // The factor is 2 for 16000 Hz and 4 for 32000 Hz, so one second widens to 16000 or 32000
        // samples.
        std::vector<int16_t> wide(8000 * up.Factor()), back(8000);
        int produced = 0;
        ASSERT_EQ(up.Convert(tone.data(), 8000, wide.data(), &produced), 0);
        ASSERT_EQ(produced, static_cast<int>(wide.size()));
        // The count goes in by value before the same variable receives the new output count, so
        // reusing it is fine.
        ASSERT_EQ(down.Convert(wide.data(), produced, back.data(), &produced), 0);
        ASSERT_EQ(produced, 8000);
        // Leaves out the first 400 samples, 50 ms at 8000 Hz, while both filters fill.
        EXPECT_GE(signal_test::ToneSnrDb(back.data() + 400, 7600, 1000.0, 8000.0), 30.0) << RateOf(high);
        EXPECT_NEAR(signal_test::Rms(back.data() + 400, 7600) / signal_test::Rms(tone.data() + 400, 7600), 1.0, 0.05)
            << RateOf(high);
    }
}

TEST(AudioResampler, FullScaleStepSaturatesInsteadOfWrapping)
{
    // A full-scale step overshoots the filter; once the output has crossed to the positive side it must stay
    // there, clipped at the top, rather than wrap round to a loud negative click.
    for (const Pair& p : kPairs) {
        AudioResampler resampler(p.from, p.to);
        std::vector<int16_t> input(200, int16_t{-32767});
        std::vector<int16_t> output(resampler.MaxOutput(200));
        int produced = 0;
        // Fills the filter history with the lowest level, so the next block starts with a step
        // across nearly the whole 16-bit range.
        ASSERT_EQ(resampler.Convert(input.data(), 200, output.data(), &produced), 0);  // settle at the bottom
        std::fill(input.begin(), input.end(), int16_t{32767});
        ASSERT_EQ(resampler.Convert(input.data(), 200, output.data(), &produced), 0);
        bool crossed = false;
        int16_t highest = -32768;
        for (int i = 0; i < produced; ++i) {
            // Negative samples are legitimate until the step has passed through the filter, so the
            // sign is only checked from the first positive one on.
            if (output[i] > 0) crossed = true;
            if (crossed) {
                ASSERT_GT(output[i], 0) << p.name << " sample " << i;
                highest = std::max(highest, output[i]);
            }
        }
        EXPECT_TRUE(crossed) << p.name;
        // Without reaching the limit the test would prove nothing about clipping.
        EXPECT_EQ(highest, 32767) << p.name << ": the step should overshoot into the limit";
    }
}
