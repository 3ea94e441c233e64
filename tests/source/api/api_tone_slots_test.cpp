// Dual tones and DTMF tones into a caller's buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/call_manager_api.h"

namespace {

// Generates tones into plain sample buffers and checks the length, the refusals and the waveform.
// SetUp fills the table but no test initializes the engine, so the tone entries have to work
// without it. The version is set before the fill because the fill depends on it.
class Tones : public ::testing::Test {
protected:
    void SetUp() override
    {
        api.version = 2;
        FillCallManagerApi(&api);
    }
    CallManagerApi api{};
};

// Marks samples that must stay unwritten.
constexpr int16_t kSentinel = 0x5a5a;

TEST_F(Tones, WritesExactlyTheRequestedCount)
{
    std::vector<int16_t> buffer(8, kSentinel);
    api.GenerateDualTone(697, 1209, buffer.data(), 3);
    EXPECT_EQ(buffer[3], kSentinel);
    api.GenerateDualTone(697, 1209, buffer.data(), 0);
    // Neither a count of zero nor a null buffer has a result to compare; the calls must simply
    // return.
    api.GenerateDualTone(697, 1209, nullptr, 3);

    std::vector<int16_t> dtmf(20, kSentinel);
    api.GenerateDtmfTone(1, 2, dtmf.data());  // 2 ms at 8000 Hz
    // 2 ms at 8 samples per ms is 16 samples, so index 15 is the last one written and 16 must be
    // untouched.
    EXPECT_NE(dtmf[15], kSentinel);
    EXPECT_EQ(dtmf[16], kSentinel);
}

TEST_F(Tones, RefusedKeysAndArgumentsWriteNothing)
{
    std::vector<int16_t> buffer(16, kSentinel);
    // 16 is the highest key accepted in these tests, so 17 is the first one past the end.
    api.GenerateDtmfTone(17, 2, buffer.data());
    api.GenerateDtmfTone(0xffffffffu, 2, buffer.data());
    api.GenerateDtmfTone(1, 0, buffer.data());
    api.GenerateDtmfTone(1, 2, nullptr);
    for (int16_t s : buffer)
        EXPECT_EQ(s, kSentinel);
}

// The tone is a signed 16-bit signal around 0 that matches the two sines; an
// unsigned offset would wrap it.
TEST_F(Tones, DtmfKeysAreTheSumOfTheirTwoSinesWithoutWrapping)
{
    struct Key {
        unsigned key;
        double high, low;
    };
    const Key keys[] = {{0, 1336, 941}, {1, 1209, 697}, {5, 1336, 770}, {9, 1477, 852},
                        {10, 1209, 941}, {11, 1477, 941}, {15, 1633, 941}, {16, 1633, 697}};
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        std::vector<int16_t> samples(800);
        api.GenerateDtmfTone(k.key, 100, samples.data());
        EXPECT_EQ(samples[0], 0);
        double error = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            double t = static_cast<double>(i) / 8000.0;
            // Each sine has half the 16-bit range, so their sum stays within about 32768 either
            // way. The tolerance of 2 leaves room for rounding to whole samples.
            double expected = 16384 * std::sin(2 * M_PI * k.high * t) + 16384 * std::sin(2 * M_PI * k.low * t);
            error = std::max(error, std::fabs(samples[i] - expected));
        }
        EXPECT_LE(error, 2.0);
    }
}

TEST_F(Tones, KeySixteenRepeatsKeyTwelve)
{
    // 160 samples hold exactly the 20 ms asked for.
    std::vector<int16_t> a(160), b(160);
    api.GenerateDtmfTone(12, 20, a.data());
    api.GenerateDtmfTone(16, 20, b.data());
    EXPECT_EQ(a, b);
}

}  // namespace
