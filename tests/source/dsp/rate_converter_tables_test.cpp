// The converters' coefficient tables: unity DC gain per phase, the stream tables' shape and sums.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/rate_converter_tables.h"

namespace {

// One coefficient table and its number of phases. The values lie phase after phase, 20 taps each,
// so tap k of phase p is values[p * 20 + k].
struct DeviceTable {
    const char* name;
    const float* values;
    int phases;
};

// The phase count must match the array's size, since the DC test reads phases * 20 values: 9
// phases mean indices 0 to 179.
const DeviceTable kDeviceTables[] = {
    {"up_8000_9_20", up_8000_9_20, 9},       {"down_9000_8_20", down_9000_8_20, 8},
    {"up_9000_7_20", up_9000_7_20, 7},       {"down_12600_5_20", down_12600_5_20, 5},
    {"up_12600_7_20", up_12600_7_20, 7},     {"down_44100_2_20", down_44100_2_20, 2},
    {"up_8000_2_20", up_8000_2_20, 2},       {"up_16000_3_20", up_16000_3_20, 3},
};

// Gain of a filter at `cycles` per sample.
double Gain(const float* taps, int count, double cycles)
{
    // Magnitude of the filter's Fourier sum at one frequency. At 0 cycles it is the absolute sum
    // of the taps, so dividing by that sum gives the gain relative to DC.
    const double pi = std::acos(-1.0);
    double re = 0, im = 0;
    for (int k = 0; k < count; ++k) {
        re += taps[k] * std::cos(2 * pi * cycles * k);
        im -= taps[k] * std::sin(2 * pi * cycles * k);
    }
    return std::hypot(re, im);
}

}  // namespace

TEST(RateConverterTables, EveryDevicePhasePassesDcAtUnity)
{
    for (const DeviceTable& t : kDeviceTables) {
        for (int p = 0; p < t.phases; ++p) {
            double sum = 0;
            for (int k = 0; k < 20; ++k) sum += t.values[p * 20 + k];
            EXPECT_NEAR(sum, 1.0, 1e-6) << t.name << " phase " << p;
        }
    }
}

// ASSERT stops at the first difference. The 140 values are 7 phases of 20 taps, the 40 values 2
// phases.
TEST(RateConverterTables, SharedTablesHoldTheSameValues)
{
    for (int i = 0; i < 140; ++i) ASSERT_EQ(up_12600_7_20[i], up_9000_7_20[i]) << i;
    for (int i = 0; i < 40; ++i) ASSERT_EQ(up_8000_2_20[i], down_44100_2_20[i]) << i;
}

TEST(RateConverterTables, StreamTablesAreSymmetricLowPassesWithTheirFixedSums)
{
    struct StreamTable {
        const char* name;
        const float* values;
        float sum;
        double expectedSum;
        double rate;  // the higher rate it runs at
    } tables[] = {
        {"A", kStreamTableA, kStreamTableASum, 5.387047, 32000.0},
        {"B", kStreamTableB, kStreamTableBSum, 2.7194512, 16000.0},
    };
    // Tap 24 is the centre of 49 and pairs with itself. The added taps get the looser 1e-5 because
    // each float brings its own rounding.
    for (const StreamTable& t : tables) {
        EXPECT_EQ(t.values[24], 1.0f) << t.name;
        double sum = 0;
        for (int k = 0; k < 49; ++k) {
            EXPECT_EQ(t.values[k], t.values[48 - k]) << t.name << " tap " << k;
            sum += t.values[k];
        }
        EXPECT_NEAR(t.sum, t.expectedSum, 1e-6) << t.name;
        EXPECT_NEAR(sum, t.expectedSum, 1e-5) << t.name;
        // Flat through the voice band, stopped above 4 kHz.
        EXPECT_NEAR(Gain(t.values, 49, 1000.0 / t.rate) / sum, 1.0, 0.02) << t.name;
        // For A, 5000 / 32000 is 0.15625 cycles per sample. A limit of 0.03 is about 30 dB below
        // DC.
        EXPECT_LT(Gain(t.values, 49, 5000.0 / t.rate) / sum, 0.03) << t.name;
    }
}
