// Device-rate conversion: exact block sizes, refusals, unity DC gain, tone quality and both directions at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dsp/device_rate_converter.h"
#include "source/dsp/signal_test_util.h"

using VlmMedia::DeviceRateConverter;

namespace {

// Drives DeviceRateConverter between an 8000 Hz mix and devices at 48000 and 44100 Hz, mostly in
// 20 ms blocks: ToDevice for playback, FromDevice for capture. Both directions keep filter history
// and phase between calls, so tests feed consecutive blocks to one converter and make a new one
// where a clean start matters. The caller passes the output capacity, and a block that would
// exceed it is refused with 0.
constexpr int kMixingBlock = 160;  // 20 ms at 8000 Hz

int DeviceBlock(unsigned deviceRate)
{
    // 20 ms is 48000 / 50 = 960 or 44100 / 50 = 882 samples. Any rate other than 48000 gets 882,
    // so a further rate needs its own case here.
    return deviceRate == 48000 ? 960 : 882;
}

}  // namespace

TEST(DeviceRateConverter, TwentyMillisecondBlocksConvertToExactCounts)
{
    for (unsigned rate : {48000u, 44100u}) {
        DeviceRateConverter converter(8000, rate);
        ASSERT_TRUE(converter.IsReady()) << rate;
        std::vector<int16_t> mixing(kMixingBlock, 100);
        std::vector<int16_t> device(DeviceBlock(rate), 100);
        // Larger than any block here, so it is the capacity argument and not the buffer that sets
        // the limit.
        std::vector<int16_t> out(2000);
        // Every block, not just the first: the stages' phases must line up again at each boundary.
        for (int block = 0; block < 25; ++block) {
            ASSERT_EQ(converter.ToDevice(mixing.data(), kMixingBlock, out.data(), DeviceBlock(rate)), DeviceBlock(rate))
                << rate << " block " << block;
            ASSERT_EQ(converter.FromDevice(device.data(), DeviceBlock(rate), out.data(), kMixingBlock), kMixingBlock)
                << rate << " block " << block;
        }
    }
}

TEST(DeviceRateConverter, ModesAndTerms)
{
    struct Case {
        unsigned mixing, device;
        DeviceRateConverter::Mode mode;
        // The two terms give the rate ratio, not always in lowest terms: 80 to 441 for 44100 Hz,
        // and 8 to 48, a factor of 6, for 48000 Hz. Both are 0 when the pair is not supported.
        int mixingTerm, deviceTerm;
    } cases[] = {
        {8000, 44100, DeviceRateConverter::Mode44100, 80, 441},
        {8000, 48000, DeviceRateConverter::Mode48000, 8, 48},
        {8000, 32000, DeviceRateConverter::ModeNone, 0, 0},
        {16000, 48000, DeviceRateConverter::ModeNone, 0, 0},
        {8000, 8000, DeviceRateConverter::ModeNone, 0, 0},
    };
    for (const Case& c : cases) {
        DeviceRateConverter converter(c.mixing, c.device);
        EXPECT_EQ(converter.GetMode(), c.mode) << c.mixing << "->" << c.device;
        EXPECT_EQ(converter.IsReady(), c.mode != DeviceRateConverter::ModeNone);
        EXPECT_EQ(converter.MixingTerm(), c.mixingTerm);
        EXPECT_EQ(converter.DeviceTerm(), c.deviceTerm);
    }
}

TEST(DeviceRateConverter, RefusesBlocksItCannotTake)
{
    std::vector<int16_t> in(50000, 1);
    std::vector<int16_t> out(100000);
    DeviceRateConverter c44(8000, 44100);
    DeviceRateConverter c48(8000, 48000);
    DeviceRateConverter none(8000, 32000);
    // The conversions run while the table is being filled, from top to bottom, and rows naming the
    // same converter share its state. A refused or unsupported block gives 0 and a null pointer
    // -1. The largest accepted capture row is 49 blocks of 882, which is 43218 samples in and 49 *
    // 160 = 7840 out.
    struct Case {
        const char* name;
        int result;
        int expected;
    } cases[] = {
        {"8000 samples towards the device", c44.ToDevice(in.data(), 8000, out.data(), 100000), 0},
        {"7999 samples towards the device", c48.ToDevice(in.data(), 7999, out.data(), 100000), 7999 * 6},
        {"output does not fit", c48.ToDevice(in.data(), 160, out.data(), 959), 0},
        {"one second from a 48000 Hz device", c48.FromDevice(in.data(), 48000, out.data(), 100000), 0},
        {"one second from a 44100 Hz device", c44.FromDevice(in.data(), 44100, out.data(), 100000), 0},
        {"49 blocks from 44100 Hz", c44.FromDevice(in.data(), 43218, out.data(), 100000), 7840},
        {"capture output does not fit", c44.FromDevice(in.data(), 882, out.data(), 159), 0},
        {"negative count", c48.ToDevice(in.data(), -160, out.data(), 1000), 0},
        {"null input", c48.ToDevice(nullptr, 160, out.data(), 1000), -1},
        {"null output", c48.FromDevice(in.data(), 960, nullptr, 1000), -1},
        {"rates not converted", none.ToDevice(in.data(), 160, out.data(), 1000), 0},
    };
    // The calls are already done by now, so this loop only compares stored results.
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST(DeviceRateConverter, OddBlockSizesNeverWritePastTheCapacity)
{
    // Decimating stages carry their phase across blocks, so a block may yield more samples than
    // its share (a few more after the later interpolators); a capacity of exactly the share must then be
    // refused, not overrun.
    DeviceRateConverter converter(8000, 44100);
    std::vector<int16_t> in(1000, 7);
    std::vector<int16_t> out(1000);
    int totalIn = 0;
    int totalOut = 0;
    for (int n : {1, 3, 7, 13, 29, 80, 161, 5, 2, 99}) {
        // Rounded down: 1 sample gives 441 / 80 = 5, and 161 samples give 71001 / 80 = 887. The
        // fraction left over is why some blocks produce more than their share.
        const int share = n * 441 / 80;
        int written = converter.ToDevice(in.data(), n, out.data(), share);
        ASSERT_LE(written, share) << n;
        if (written == 0) {
            // The same samples are offered again, so a refusal must leave phase and history
            // untouched, or they would count twice. Eight extra places are enough for the surplus,
            // and the result must exceed the share, which shows that the refusal was justified.
            written = converter.ToDevice(in.data(), n, out.data(), share + 8);
            ASSERT_GT(written, share) << n << ": refused although it fitted";
            ASSERT_LE(written, share + 8) << n;
        }
        totalIn += n;
        totalOut += written;
    }
    // Over many blocks the counts keep the exact ratio (up to the samples still inside the stages).
    EXPECT_NEAR(totalOut, totalIn * 441.0 / 80.0, 10.0);
}

TEST(DeviceRateConverter, ConstantInputSettlesAtTheSameLevel)
{
    for (unsigned rate : {48000u, 44100u}) {
        // 30000 lies close to the 16-bit limit, where a small gain error or an overflow in a stage
        // would show.
        for (int16_t level : {int16_t{1000}, int16_t{-1000}, int16_t{30000}}) {
            DeviceRateConverter converter(8000, rate);
            std::vector<int16_t> mixing(kMixingBlock, level);
            std::vector<int16_t> device(DeviceBlock(rate), level);
            std::vector<int16_t> toDevice(DeviceBlock(rate));
            std::vector<int16_t> fromDevice(kMixingBlock);
            // Each pass overwrites the output, so only the fifth block is compared, once the
            // filters hold nothing but the constant.
            for (int block = 0; block < 5; ++block) {
                converter.ToDevice(mixing.data(), kMixingBlock, toDevice.data(), DeviceBlock(rate));
                converter.FromDevice(device.data(), DeviceBlock(rate), fromDevice.data(), kMixingBlock);
            }
            // Exact equality, without a tolerance: a settled constant must not be off by even one
            // step.
            for (int16_t s : toDevice) ASSERT_EQ(s, level) << rate << " towards the device";
            for (int16_t s : fromDevice) ASSERT_EQ(s, level) << rate << " from the device";
        }
    }
}

TEST(DeviceRateConverter, ToneSurvivesTheRoundTrip)
{
    // 1 kHz through 8000 -> device rate -> 8000 Hz, one second in 20 ms blocks.
    struct Case {
        unsigned rate;
        double minSnrDb;
    } cases[] = {{48000, 30.0}, {44100, 30.0}};
    for (const Case& c : cases) {
        DeviceRateConverter converter(8000, c.rate);
        const std::vector<int16_t> tone = signal_test::Tone(8000, 1000.0, 8000.0, 10000.0);
        std::vector<int16_t> back(8000);
        std::vector<int16_t> device(DeviceBlock(c.rate));
        for (int block = 0; block < 50; ++block) {
            // Insisting on full blocks keeps the pieces in the result contiguous. A short block
            // would leave a gap that the tone measurement would count as noise.
            ASSERT_EQ(converter.ToDevice(tone.data() + block * kMixingBlock, kMixingBlock, device.data(), DeviceBlock(c.rate)),
                      DeviceBlock(c.rate));
            ASSERT_EQ(converter.FromDevice(device.data(), DeviceBlock(c.rate), back.data() + block * kMixingBlock, kMixingBlock),
                      kMixingBlock);
        }
        // Skip the first 100 ms while the filters fill.
        const double snr = signal_test::ToneSnrDb(back.data() + 800, 7200, 1000.0, 8000.0);
        EXPECT_GE(snr, c.minSnrDb) << c.rate;
        EXPECT_NEAR(signal_test::Rms(back.data() + 800, 7200) / signal_test::Rms(tone.data() + 800, 7200), 1.0, 0.1)
            << c.rate;
        // The device side carries the same tone.
        DeviceRateConverter alone(8000, c.rate);
        std::vector<int16_t> deviceTone;
        for (int block = 0; block < 50; ++block) {
            alone.ToDevice(tone.data() + block * kMixingBlock, kMixingBlock, device.data(), DeviceBlock(c.rate));
            // The block buffer is reused, so its samples are appended before the next conversion
            // overwrites them.
            deviceTone.insert(deviceTone.end(), device.begin(), device.end());
        }
        // Five blocks are 100 ms at either rate: 4800 samples at 48000 Hz and 4410 at 44100 Hz.
        const int skip = DeviceBlock(c.rate) * 5;
        EXPECT_GE(signal_test::ToneSnrDb(deviceTone.data() + skip, static_cast<int>(deviceTone.size()) - skip, 1000.0, c.rate),
                  c.minSnrDb)
            << c.rate << " at the device";
    }
}

TEST(DeviceRateConverter, BothDirectionsMayRunAtOnce)
{
    // Playback and capture callbacks convert at the same time; each direction must give exactly what it
    // gives alone.
    for (unsigned rate : {48000u, 44100u}) {
        const int deviceBlock = DeviceBlock(rate);
        const std::vector<int16_t> speaker = signal_test::Tone(kMixingBlock * 50, 440.0, 8000.0, 12000.0);
        const std::vector<int16_t> mic = signal_test::Tone(deviceBlock * 50, 700.0, rate, 9000.0);

        // Resizes the result before converting, and each thread is given a vector of its own, so
        // the converter is the only object written from both threads.
        auto toDevice = [&](DeviceRateConverter& c, std::vector<int16_t>& out) {
            out.resize(deviceBlock * 50);
            for (int b = 0; b < 50; ++b)
                c.ToDevice(speaker.data() + b * kMixingBlock, kMixingBlock, out.data() + b * deviceBlock, deviceBlock);
        };
        auto fromDevice = [&](DeviceRateConverter& c, std::vector<int16_t>& out) {
            out.resize(kMixingBlock * 50);
            for (int b = 0; b < 50; ++b)
                c.FromDevice(mic.data() + b * deviceBlock, deviceBlock, out.data() + b * kMixingBlock, kMixingBlock);
        };
        // Runs the two directions one after the other to obtain the expected samples.
        DeviceRateConverter reference(8000, rate);
        std::vector<int16_t> expectedOut, expectedIn;
        toDevice(reference, expectedOut);
        fromDevice(reference, expectedIn);

        // Starts from the same empty state as the reference, so equal input must give identical
        // samples. State shared between the directions could make them differ.
        DeviceRateConverter shared(8000, rate);
        std::vector<int16_t> out, in;
        std::thread playback([&] { toDevice(shared, out); });
        std::thread capture([&] { fromDevice(shared, in); });
        playback.join();
        capture.join();
        // Compared only after both joins, when neither thread can still be writing.
        EXPECT_EQ(out, expectedOut) << rate;
        EXPECT_EQ(in, expectedIn) << rate;
    }
}

TEST(DeviceRateConverter, CaptureAboveFourKilohertzDoesNotFoldIntoTheVoiceBand)
{
    // A microphone picks up more than the 8000 Hz mix can carry. Every decimating stage must low-pass before
    // it drops the rate; filtering each input by one phase of the table at the old rate would let these tones
    // fold back into the voice band only 13 to 23 dB down.
    for (unsigned rate : {48000u, 44100u}) {
        // All four lie above 4000 Hz, the highest frequency an 8000 Hz stream can hold, so
        // anything that comes out is leakage. Unfiltered, 5000 Hz would appear at 3000 Hz, 7000
        // and 15000 Hz at 1000 Hz, and 10000 Hz at 2000 Hz.
        for (double frequency : {5000.0, 7000.0, 10000.0, 15000.0}) {
            const int deviceBlock = DeviceBlock(rate);
            DeviceRateConverter converter(8000, rate);
            const std::vector<int16_t> tone = signal_test::Tone(deviceBlock * 50, frequency, rate, 10000.0);
            std::vector<int16_t> back(kMixingBlock * 50);
            for (int b = 0; b < 50; ++b)
                ASSERT_EQ(converter.FromDevice(tone.data() + b * deviceBlock, deviceBlock, back.data() + b * kMixingBlock,
                                               kMixingBlock),
                          kMixingBlock);
            // Compares output with input level, leaving out the first 100 ms of output while the
            // filters fill. The tiny addend keeps the logarithm finite when the output is pure
            // silence.
            const double leakDb = 20 * std::log10(signal_test::Rms(back.data() + 800, 7200) /
                                                      signal_test::Rms(tone.data(), static_cast<int>(tone.size())) +
                                                  1e-12);
            // -50 dB is a ratio of about 0.003, so a tone with an RMS near 7071 may leave about
            // 22.
            EXPECT_LE(leakDb, -50.0) << rate << " Hz device, " << frequency << " Hz";
        }
    }
}
