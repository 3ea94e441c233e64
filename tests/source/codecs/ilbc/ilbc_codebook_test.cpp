// The iLBC adaptive codebook: vector construction, short indices and gains.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "codecs/ilbc/ilbc_codebook.h"

namespace {

TEST(IlbcCodebookTest, SizesByMemoryAndTarget)
{
    EXPECT_EQ(ilbc::codebook_size(147, 40), 256);
    EXPECT_EQ(ilbc::codebook_size(85, 22), 128);
    EXPECT_EQ(ilbc::codebook_size(85, 23), 126);
}

TEST(IlbcCodebookTest, ShortIndicesAddressTheNearPart)
{
    struct Case {
        int sent;
        int index;
    };
    const Case cases[] = {{0, 0}, {43, 43}, {44, 108}, {107, 171}, {108, 236}, {127, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(ilbc::expand_short_index(c.sent), c.index) << c.sent;
        EXPECT_EQ(ilbc::shorten_index(c.index), c.sent) << c.index;
        EXPECT_TRUE(ilbc::is_short_index(c.index)) << c.index;
    }
    for (const int far : {44, 107, 172, 235})
        EXPECT_FALSE(ilbc::is_short_index(far)) << far;
}

TEST(IlbcCodebookTest, VectorsAreLagsOfTheMemory)
{
    std::vector<float> memory(147);
    std::iota(memory.begin(), memory.end(), 1.0f);
    float v[40];
    // Index 0: the newest 40 samples; index k: k samples further back.
    ilbc::codebook_vector(v, memory.data(), 147, 0, 40);
    EXPECT_EQ(v[0], 108.0f);
    EXPECT_EQ(v[39], 147.0f);
    ilbc::codebook_vector(v, memory.data(), 147, 107, 40);
    EXPECT_EQ(v[0], 1.0f);
    // Index 108: lag 20, the last 20 samples twice, faded over the five before the joint.
    ilbc::codebook_vector(v, memory.data(), 147, 108, 40);
    EXPECT_EQ(v[0], 128.0f);
    EXPECT_EQ(v[14], 142.0f);
    EXPECT_FLOAT_EQ(v[15], 143.0f);
    EXPECT_FLOAT_EQ(v[16], 0.8f * 144.0f + 0.2f * 124.0f);
    EXPECT_EQ(v[20], 128.0f);
    EXPECT_EQ(v[39], 147.0f);
    // Index 128 on: the same vectors from the memory run through the expansion
    // filter, centred half a sample ahead (zero past the newest sample).
    ilbc::codebook_vector(v, memory.data(), 147, 128, 40);
    for (int j = 0; j < 40; ++j) {
        float expected = 0.0f;
        for (int k = 0; k < ilbc::kCbFilterLength; ++k) {
            const int at = 107 + j + ilbc::kCbHalfFilter - k;
            if (at < 147)
                expected += ilbc::kCbFilter[k] * memory[at];
        }
        EXPECT_NEAR(v[j], expected, 1e-3f) << j;
    }
}

TEST(IlbcCodebookTest, GainsScaleByTheStageBefore)
{
    struct Case {
        int indices[3];
        float gains[3];
    };
    const Case cases[] = {
        {{31, 15, 7}, {1.200012f, 1.200012f * 1.200012f, 1.200012f * 1.200012f}},
        {{0, 7, 3}, {0.037476f, 0.0f, 0.0f}},
        // A stage gain below 0.1 still gives the next stage a scale of 0.1.
        {{0, 14, 0}, {0.037476f, 0.1f * 1.049988f, -0.1f * 1.049988f}},
    };
    for (const Case& c : cases) {
        float gains[3];
        ilbc::gains_dequantize(c.indices, gains);
        for (int s = 0; s < 3; ++s)
            EXPECT_NEAR(gains[s], c.gains[s], 1e-5) << c.indices[0] << " stage " << s;
    }
}

TEST(IlbcCodebookTest, SearchFindsAnExactLag)
{
    std::vector<float> memory(147);
    for (int i = 0; i < 147; ++i)
        memory[i] = std::sin(0.37f * i) * 1000.0f + std::cos(0.11f * i * i) * 300.0f;
    // The target repeats the memory 60 samples back at half level.
    float target[40];
    for (int j = 0; j < 40; ++j)
        target[j] = 0.5f * memory[147 - 60 + j];
    ilbc::Lpc flat{};
    flat[0] = 1.0f;
    int indices[3], gains[3];
    ilbc::codebook_search(indices, gains, target, memory.data(), 147, 40, flat, false);
    EXPECT_EQ(indices[0], 20);
    float rebuilt[40];
    ilbc::codebook_construct(rebuilt, indices, gains, memory.data(), 147, 40);
    double error = 0.0, energy = 0.0;
    for (int j = 0; j < 40; ++j) {
        error += (rebuilt[j] - target[j]) * (rebuilt[j] - target[j]);
        energy += target[j] * target[j];
    }
    EXPECT_LT(error, 0.01 * energy);
}

}  // namespace
