// Fax tones and signal routines: the sine table, CED and CNG, the tone
// detectors, the power scale and the equaliser.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "fax/fax_equalizer.h"
#include "fax/fax_power_meter.h"
#include "fax/fax_sine.h"
#include "fax/fax_tone_detect.h"
#include "fax/fax_tone_gen.h"

namespace {

// The strength of f in the samples, by correlation.
double Strength(const int16_t* s, int n, double f)
{
    std::complex<double> sum;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(s[i]) * std::polar(1.0, -2.0 * M_PI * f * i / 8000.0);
    return std::abs(sum) / n;
}

TEST(FaxTones, SineTableHoldsACycleAndIsBuiltOnce)
{
    fax_sine_init();
    fax_sine_init();
    EXPECT_EQ(fax_sine_builds(), 1);
    struct Case {
        uint32_t phase;
        float cos;
        float sin;
    };
    const std::vector<Case> cases = {
        {0, 1.0f, 0.0f}, {16384, 0.0f, 1.0f}, {32768, -1.0f, 0.0f}, {49152, 0.0f, -1.0f}, {65536 + 8192, 0.7071068f, 0.7071068f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(fax_cos(c.phase), c.cos, 1e-6f) << c.phase;
        EXPECT_NEAR(fax_sin(c.phase), c.sin, 1e-6f) << c.phase;
    }
    EXPECT_EQ(fax_phase_increment(2100), (2100 << 16) / 8000);
    EXPECT_EQ(fax_phase_increment(1100), 9011);
    EXPECT_NEAR(fax_phase_of_angle(static_cast<float>(M_PI)), 32768.0f, 0.01f);
}

TEST(FaxTones, T30ContextsShareTheOneTable)
{
    fax_sine_init();
    int before = fax_sine_builds();
    for (int i = 0; i < 3; ++i) {
        fax_ced_gen ced;
        fax_ced_gen_init(&ced, 8000);
        fax_cng_gen cng;
        fax_cng_gen_init(&cng, 8000);
    }
    EXPECT_EQ(fax_sine_builds(), before);
    EXPECT_EQ(before, 1);
}

TEST(FaxTones, CedIsSilenceThenThreeSecondsOf2100HzThenSilence)
{
    fax_ced_gen g;
    fax_ced_gen_init(&g, 8000);
    std::vector<int16_t> first(8000, 1);
    ASSERT_EQ(fax_ced_gen_run(&g, first.data(), 8000), 8000);
    for (int i = 0; i < 1600; ++i)
        ASSERT_EQ(first[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(first[1600], 10000);  // the tone starts at phase 0
    EXPECT_NEAR(Strength(first.data() + 1600, 6400, 2100.0), 5000.0, 50.0);
    EXPECT_LT(Strength(first.data() + 1600, 6400, 1100.0), 50.0);
    // The rest of the 3 s of tone and 640 samples of silence, then the end.
    std::vector<int16_t> rest(30000, 1);
    ASSERT_EQ(fax_ced_gen_run(&g, rest.data(), 30000), 17600 + 640);
    for (int i = 17600; i < 18240; ++i)
        ASSERT_EQ(rest[static_cast<size_t>(i)], 0) << i;
    EXPECT_NEAR(Strength(rest.data(), 17600, 2100.0), 5000.0, 50.0);
    EXPECT_EQ(fax_ced_gen_run(&g, rest.data(), 10), 0);
}

TEST(FaxTones, CngIsThreeSecondsOffThenHalfASecondOf1100HzAndRepeats)
{
    fax_cng_gen g;
    fax_cng_gen_init(&g, 8000);
    std::vector<int16_t> s(8000 * 8);
    ASSERT_EQ(fax_cng_gen_run(&g, s.data(), static_cast<int>(s.size())), static_cast<int>(s.size()));
    for (int i = 0; i < 24000; ++i)
        ASSERT_EQ(s[static_cast<size_t>(i)], 0) << i;
    EXPECT_NEAR(Strength(s.data() + 24000, 4000, 1100.0), 5000.0, 50.0);
    for (int i = 28000; i < 52000; ++i)
        ASSERT_EQ(s[static_cast<size_t>(i)], 0) << i;
    EXPECT_NEAR(Strength(s.data() + 52000, 4000, 1100.0), 5000.0, 50.0);
}

TEST(FaxTones, BlockDetectorsFindTheirToneOnly)
{
    std::vector<int16_t> ced(8000 * 4);
    fax_ced_gen cg;
    fax_ced_gen_init(&cg, 8000);
    fax_ced_gen_run(&cg, ced.data(), static_cast<int>(ced.size()));
    std::vector<int16_t> cng(8000 * 4);
    fax_cng_gen ng;
    fax_cng_gen_init(&ng, 8000);
    fax_cng_gen_run(&ng, cng.data(), static_cast<int>(cng.size()));

    struct Case {
        const char* name;
        bool cedDetector;
        const std::vector<int16_t>* signal;
        bool found;
    };
    const std::vector<Case> cases = {
        {"CED finds CED", true, &ced, true},
        {"CED ignores CNG", true, &cng, false},
        {"CNG finds CNG", false, &cng, true},
        {"CNG ignores CED", false, &ced, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fax_tone_block_detector d;
        if (c.cedDetector)
            fax_ced_detector_init(&d, 8000, FAX_TONE_BLOCKS, FAX_TONE_THRESHOLD);
        else
            fax_cng_detector_init(&d, 8000, FAX_TONE_BLOCKS, FAX_TONE_THRESHOLD);
        bool found = false;
        int at = -1;
        for (size_t i = 0; i < c.signal->size() && !found; i += 80) {
            found = fax_tone_block_detect(&d, c.signal->data() + i, 80) != 0;
            at = static_cast<int>(i);
        }
        EXPECT_EQ(found, c.found);
        if (c.found && c.cedDetector)
            EXPECT_LT(at, 1600 + 8 * 8000 / 30);  // 7 blocks into the tone
    }
}

TEST(FaxTones, CedDetectorStartsCountingAgainAfterAWeakBlock)
{
    // 6 strong blocks, one silent, 6 strong: never 7 in a row.
    int block = 8000 / 30;
    std::vector<int16_t> s;
    fax_sine_init();
    uint32_t phase = 0;
    for (int b = 0; b < 13; ++b)
        for (int i = 0; i < block; ++i) {
            s.push_back(b == 6 ? 0 : static_cast<int16_t>(10000.0f * fax_cos(phase)));
            phase += static_cast<uint32_t>(fax_phase_increment(2100));
        }
    fax_tone_block_detector d;
    fax_ced_detector_init(&d, 8000, FAX_TONE_BLOCKS, FAX_TONE_THRESHOLD);
    EXPECT_EQ(fax_tone_block_detect(&d, s.data(), static_cast<int>(s.size())), 0);
    // The CNG detector counts without reset: 7 strong blocks among 8 do.
    std::vector<int16_t> c;
    int cblock = 8000 / 76;
    phase = 0;
    for (int b = 0; b < 8; ++b)
        for (int i = 0; i < cblock; ++i) {
            c.push_back(b == 3 ? 0 : static_cast<int16_t>(10000.0f * fax_cos(phase)));
            phase += static_cast<uint32_t>(fax_phase_increment(1100));
        }
    fax_cng_detector_init(&d, 8000, FAX_TONE_BLOCKS, FAX_TONE_THRESHOLD);
    EXPECT_EQ(fax_tone_block_detect(&d, c.data(), static_cast<int>(c.size())), 1);
}

TEST(FaxTones, PowerMeterAndDbm0Scale)
{
    struct Case {
        float dbm0;
        float power;
    };
    const std::vector<Case> cases = {
        {0.0f, 2.0f * std::pow(10.0f, 8.11484f)},
        {-43.0f, 2.0f * std::pow(10.0f, 3.81484f)},
        {-48.0f, 2.0f * std::pow(10.0f, 3.31484f)},
        {3.14f, 2.0f * std::pow(10.0f, 8.42884f)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(fax_power_of_dbm0(c.dbm0) / c.power, 1.0f, 1e-4f) << c.dbm0;
        EXPECT_NEAR(fax_dbm0_of_power(c.power), c.dbm0, 1e-3f) << c.dbm0;
    }
    EXPECT_TRUE(std::isinf(fax_dbm0_of_power(0.0f)));
    EXPECT_LT(fax_dbm0_of_power(-1.0f), 0.0f);

    // A sine of 22767 peak settles at 0 dBm0.
    fax_power_meter m;
    fax_power_meter_init(&m, 0.01f);
    fax_sine_init();
    uint32_t phase = 0;
    float level = 0.0f;
    for (int i = 0; i < 4000; ++i) {
        level = fax_power_meter_update(&m, static_cast<int16_t>(22767.0f * fax_cos(phase)));
        phase += static_cast<uint32_t>(fax_phase_increment(1000));
    }
    EXPECT_NEAR(fax_dbm0_of_power(level), 0.0f, 0.2f);
}

TEST(FaxTones, EqualiserPassesThroughAtFirstAndLearnsAChannel)
{
    fax_equalizer e;
    fax_equalizer_init(&e, 16, 7, 0.05f);
    EXPECT_EQ(e.taps[7], std::complex<float>(1.0f, 0.0f));
    // At first the output is the sample 7 places back.
    for (int i = 0; i < 15; ++i)
        fax_equalizer_insert(&e, {static_cast<float>(i), 0.0f});
    EXPECT_EQ(fax_equalizer_output(&e), std::complex<float>(7.0f, 0.0f));

    // A channel with an echo half as strong one sample late: the equaliser
    // learns to undo it from known symbols.
    fax_equalizer_init(&e, 16, 7, 0.05f);
    std::mt19937 gen(3);
    std::vector<std::complex<float>> sent;
    std::complex<float> previous;
    float error = 0.0f;
    for (int i = 0; i < 4000; ++i) {
        std::complex<float> s{gen() & 1 ? 1.0f : -1.0f, gen() & 1 ? 1.0f : -1.0f};
        sent.push_back(s);
        fax_equalizer_insert(&e, s + 0.5f * previous);
        previous = s;
        if (sent.size() < 8)
            continue;
        std::complex<float> wanted = sent[sent.size() - 8];
        std::complex<float> out = fax_equalizer_output(&e);
        error = std::norm(wanted - out);
        fax_equalizer_update(&e, wanted - out);
    }
    EXPECT_LT(error, 0.01f);
    // Rotating the stored samples rotates the output with them.
    std::complex<float> before = fax_equalizer_output(&e);
    fax_equalizer_rotate(&e, {0.0f, 1.0f});
    std::complex<float> after = fax_equalizer_output(&e);
    EXPECT_NEAR(std::abs(after - before * std::complex<float>(0.0f, 1.0f)), 0.0f, 1e-4f);
}

}  // namespace
