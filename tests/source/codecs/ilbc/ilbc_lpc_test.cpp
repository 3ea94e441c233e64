// Linear prediction of the iLBC coder: LSF conversions, quantisation, stability.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "codecs/ilbc/ilbc_lpc.h"

namespace {

TEST(IlbcLpcTest, LsfSurvivesTheRoundTripThroughLpc)
{
    std::mt19937 random(10);
    std::uniform_real_distribution<float> spread(0.05f, 3.05f);
    for (int round = 0; round < 100; ++round) {
        ilbc::Lsf lsf;
        for (float& f : lsf)
            f = spread(random);
        std::sort(lsf.begin(), lsf.end());
        ilbc::lsf_stabilize(lsf);
        ilbc::Lsf back;
        ASSERT_TRUE(ilbc::lpc_to_lsf(ilbc::lsf_to_lpc(lsf), back)) << round;
        for (int i = 0; i < ilbc::kOrder; ++i)
            EXPECT_NEAR(back[i], lsf[i], 1e-3) << round << " " << i;
    }
}

TEST(IlbcLpcTest, KnownFilters)
{
    // Evenly spread frequencies are the spectrum of a flat filter: A(z) = 1.
    ilbc::Lsf flat;
    for (int i = 0; i < ilbc::kOrder; ++i)
        flat[i] = static_cast<float>(std::numbers::pi * (i + 1) / (ilbc::kOrder + 1));
    const ilbc::Lpc a = ilbc::lsf_to_lpc(flat);
    EXPECT_FLOAT_EQ(a[0], 1.0f);
    for (int i = 1; i <= ilbc::kOrder; ++i)
        EXPECT_NEAR(a[i], 0.0f, 1e-5) << i;

    // An unstable filter has no interlaced roots.
    ilbc::Lpc unstable{};
    unstable[0] = 1.0f;
    unstable[1] = -2.5f;
    unstable[2] = 1.6f;
    ilbc::Lsf out;
    EXPECT_FALSE(ilbc::lpc_to_lsf(unstable, out));
}

TEST(IlbcLpcTest, LevinsonDurbinFindsAnAutoregressiveProcess)
{
    // r[k] = 0.9^k is the autocorrelation of x[n] = 0.9 x[n-1] + noise.
    float r[ilbc::kLpcLength];
    for (int k = 0; k < ilbc::kLpcLength; ++k)
        r[k] = std::pow(0.9f, static_cast<float>(k));
    const ilbc::Lpc a = ilbc::levinson_durbin(r);
    EXPECT_NEAR(a[1], -0.9f, 1e-5);
    for (int i = 2; i <= ilbc::kOrder; ++i)
        EXPECT_NEAR(a[i], 0.0f, 1e-5) << i;
    const float silent[ilbc::kLpcLength] = {};
    EXPECT_EQ(ilbc::levinson_durbin(silent)[1], 0.0f);
}

TEST(IlbcLpcTest, QuantisingACodebookVectorFindsIt)
{
    const int indices[] = {17, 100, 5};
    const ilbc::Lsf lsf = ilbc::lsf_dequantize(indices);
    int found[3];
    ilbc::Lsf quantized;
    ilbc::lsf_quantize(lsf, found, quantized);
    EXPECT_EQ(found[0], 17);
    EXPECT_EQ(found[1], 100);
    EXPECT_EQ(found[2], 5);
    EXPECT_EQ(quantized, lsf);
}

TEST(IlbcLpcTest, StabilizeSeparatesAndBounds)
{
    struct Case {
        const char* name;
        ilbc::Lsf lsf;
    };
    const Case cases[] = {
        {"crowded pair", {0.3f, 0.31f, 0.9f, 1.2f, 1.5f, 1.8f, 2.1f, 2.4f, 2.7f, 3.0f}},
        {"swapped pair", {0.3f, 0.6f, 0.55f, 1.2f, 1.5f, 1.8f, 2.1f, 2.4f, 2.7f, 3.0f}},
        {"below zero", {-0.2f, 0.6f, 0.9f, 1.2f, 1.5f, 1.8f, 2.1f, 2.4f, 2.7f, 3.0f}},
        // What indices no encoder made give: split vectors out of order, all reversed, a top past pi.
        {"split vectors out of order", {0.224f, 0.413f, 0.822f, 1.492f, 1.788f, 2.040f, 1.408f, 1.768f, 2.343f, 2.668f}},
        {"reversed", {3.0f, 2.7f, 2.4f, 2.1f, 1.8f, 1.5f, 1.2f, 0.9f, 0.6f, 0.3f}},
        {"top past pi", {0.3f, 0.6f, 0.9f, 1.2f, 1.5f, 1.8f, 2.1f, 2.4f, 2.7f, 3.3f}},
    };
    for (const Case& c : cases) {
        ilbc::Lsf lsf = c.lsf;
        ilbc::lsf_stabilize(lsf);
        EXPECT_GE(lsf[0], 0.01f) << c.name;
        for (int i = 0; i + 1 < ilbc::kOrder; ++i)
            EXPECT_GT(lsf[i + 1] - lsf[i], 0.03f) << c.name << " " << i;
        EXPECT_LE(lsf[ilbc::kOrder - 1], 3.14f) << c.name;
        ilbc::Lsf back;
        EXPECT_TRUE(ilbc::lpc_to_lsf(ilbc::lsf_to_lpc(lsf), back)) << c.name;
    }
}

TEST(IlbcLpcTest, SubBlocksMoveFromTheOldFilterToTheNew)
{
    const int oldIndices[] = {0, 0, 0};
    const int newIndices[] = {63, 127, 127};
    const ilbc::Lsf previous = ilbc::lsf_dequantize(oldIndices);
    const ilbc::Lsf next = ilbc::lsf_dequantize(newIndices);
    ilbc::Lpc lpc[ilbc::kMaxSubBlocks];
    ilbc::interpolate_lpc(false, previous, next, next, lpc);
    // The last sub-block of a 20 ms frame uses the new filter alone.
    const ilbc::Lpc expected = ilbc::lsf_to_lpc(next);
    for (int i = 0; i < ilbc::kLpcLength; ++i)
        EXPECT_FLOAT_EQ(lpc[3][i], expected[i]);
    // The first one lies three quarters of the way back to the old one.
    ilbc::Lsf first;
    ASSERT_TRUE(ilbc::lpc_to_lsf(lpc[0], first));
    for (int i = 0; i < ilbc::kOrder; ++i)
        EXPECT_NEAR(first[i], 0.75f * previous[i] + 0.25f * next[i], 1e-3) << i;
}

}  // namespace
