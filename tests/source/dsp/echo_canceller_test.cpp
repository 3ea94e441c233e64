// Echo cancellation: the delay from the latencies, untouched blocks without history or when off,
// the frozen filter while the far end is silent, the limiter, and a real echo path cancelled.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "dsp/echo_canceller.h"
#include "source/dsp/signal_test_util.h"

namespace {

constexpr int kBlock = 160;  // 20 ms at 8000 Hz

// Speech-like far-end signal: noise through a gentle low-pass, with pauses every 1.5 s.
std::vector<int16_t> FarEnd(int samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<int16_t> out(samples);
    double state = 0.0;
    for (int n = 0; n < samples; ++n) {
        state = 0.6 * state + 0.4 * noise(random);
        out[n] = static_cast<int16_t>(std::lround(state * 16000.0));
    }
    return out;
}

double Energy(const int16_t* x, int n)
{
    double s = 0;
    for (int i = 0; i < n; ++i) s += double(x[i]) * x[i];
    return s;
}

}  // namespace

TEST(EchoCanceller, DelayIsAShareOfBothLatencies)
{
    struct Case {
        const char* name;
        double input, output;
        int delay;
    } cases[] = {
        {"initial", 0.05, 0.05, 480}, {"reported", 0.02, 0.04, 288}, {"none", 0.0, 0.0, 0},
        {"negative", -0.05, 0.0, 0},  {"beyond the history", 5.0, 5.0, EchoCanceller::kRingSamples},
    };
    for (const Case& c : cases) {
        EchoCanceller ec(160, 8000, c.input, c.output);
        EXPECT_EQ(ec.GetDelay(), c.delay) << c.name;
    }
    EchoCanceller ec(160, 8000, 0.05, 0.05);
    ec.SetInputLatency(0.02);
    ec.SetOutputLatency(0.04);
    EXPECT_EQ(ec.GetDelay(), 288);
    ec.SetInputLatency(0.02 + 1e-5);  // too small a change to count
    ec.SetOutputLatency(0.04 - 0.9e-5);
    EXPECT_EQ(ec.GetDelay(), 288);
    ec.SetInputLatency(std::nan(""));
    EXPECT_EQ(ec.GetDelay(), 288);
    ec.SetOutputLatency(0.06);
    EXPECT_EQ(ec.GetDelay(), 384);
}

TEST(EchoCanceller, MicrophonePassesUntouchedUntilTheSpeakerHistoryHoldsTheDelay)
{
    EchoCanceller ec(160, 8000, 0.05, 0.05);
    ec.SetEnabled(true);
    const std::vector<int16_t> speaker = FarEnd(320, 1);
    ec.PutSpeaker(speaker.data(), 320);
    const std::vector<int16_t> mic = signal_test::Tone(kBlock, 700.0, 8000.0, 5000.0);
    std::vector<int16_t> block = mic;
    ec.ProcessMic(block.data(), kBlock);
    EXPECT_EQ(block, mic);
    EXPECT_EQ(ec.SpeakerSamplesAvailable(), 320) << "nothing may be consumed yet";
    ec.PutSpeaker(speaker.data(), 160);
    ec.ProcessMic(block.data(), kBlock);
    EXPECT_NE(block, mic);
    EXPECT_EQ(ec.SpeakerSamplesAvailable(), 320);
}

TEST(EchoCanceller, DisabledPassesBlocksButKeepsConsumingTheSpeaker)
{
    EchoCanceller ec(160, 8000, 0.05, 0.05);
    const std::vector<int16_t> speaker = FarEnd(4000, 2);
    const std::vector<int16_t> mic = signal_test::Tone(kBlock, 700.0, 8000.0, 5000.0);
    ec.PutSpeaker(speaker.data(), 640);
    for (int b = 0; b < 10; ++b) {
        ec.PutSpeaker(speaker.data() + 640 + b * kBlock, kBlock);
        std::vector<int16_t> block = mic;
        ec.ProcessMic(block.data(), kBlock);
        ASSERT_EQ(block, mic) << b;
        ASSERT_EQ(ec.SpeakerSamplesAvailable(), 640) << b;
    }
    for (int k = 0; k < EchoCancellerCore::kTaps; ++k) ASSERT_EQ(ec.Core().Weights()[k], 0.0f);
}

TEST(EchoCanceller, SilentFarEndFreezesTheFilterAndLeavesSpeechUnscaled)
{
    EchoCanceller ec(160, 8000, 0.05, 0.05);
    ec.SetEnabled(true);
    const std::vector<int16_t> silence(4000, 0);
    ec.PutSpeaker(silence.data(), 480);
    const std::vector<int16_t> speech = signal_test::Tone(kBlock * 20, 1000.0, 8000.0, 8000.0);
    std::vector<int16_t> out = speech;
    for (int b = 0; b < 20; ++b) {
        ec.PutSpeaker(silence.data(), kBlock);
        ec.ProcessMic(out.data() + b * kBlock, kBlock);
    }
    for (int k = 0; k < EchoCancellerCore::kTaps; ++k) ASSERT_EQ(ec.Core().Weights()[k], 0.0f);
    // The high-pass keeps 1 kHz at about unity; the 12 dB residual suppression must not apply.
    const double ratio = signal_test::Rms(out.data() + 800, 2400) / signal_test::Rms(speech.data() + 800, 2400);
    EXPECT_NEAR(ratio, 0.99, 0.05);
}

TEST(EchoCanceller, LimiterRoundsDownAndStaysSymmetric)
{
    struct Case {
        float in;
        int16_t out;
    } cases[] = {{-40000.0f, -32767}, {40000.0f, 32767},  {-0.5f, -1},        {0.5f, 0},
                 {32767.5f, 32767},  {-32767.0f, -32767}, {-32767.5f, -32767}, {1234.9f, 1234}};
    for (const Case& c : cases) EXPECT_EQ(EchoCancellerCore::Limit(c.in), c.out) << c.in;
}

TEST(EchoCanceller, EchoPathIsCancelledWithinTwoSeconds)
{
    // The loudspeaker reaches the microphone 12.5 ms later at a tenth of its amplitude (-20 dB), with a
    // weaker reflection 30 ms later; playback runs three blocks ahead of capture.
    constexpr int kSeconds = 3;
    constexpr int kSamples = kSeconds * 8000;
    constexpr int kLead = 3 * kBlock;
    const std::vector<int16_t> far = FarEnd(kSamples + kLead, 3);
    std::vector<int16_t> echo(kSamples);
    for (int n = 0; n < kSamples; ++n) {
        const double direct = n >= 100 ? 0.1 * far[n - 100] : 0.0;
        const double reflection = n >= 340 ? -0.04 * far[n - 340] : 0.0;
        echo[n] = static_cast<int16_t>(std::lround(direct + reflection));
    }
    EchoCanceller ec(160, 8000, 0.05, 0.05);
    ec.SetEnabled(true);
    ec.PutSpeaker(far.data(), kLead);
    std::vector<int16_t> out = echo;
    for (int b = 0; b < kSamples / kBlock; ++b) {
        ec.PutSpeaker(far.data() + kLead + b * kBlock, kBlock);
        ec.ProcessMic(out.data() + b * kBlock, kBlock);
    }
    // From 2 s on, measured over the last second.
    const int from = 2 * 8000;
    const int n = kSamples - from;
    const double reductionDb = 10 * std::log10(Energy(echo.data() + from, n) / Energy(out.data() + from, n));
    EXPECT_GE(reductionDb, 15.0);
    // The residual suppression alone gives 12 dB from the start; the filter adds to it as it adapts.
    const double firstSecondDb = 10 * std::log10(Energy(echo.data(), 8000) / Energy(out.data(), 8000));
    EXPECT_GT(reductionDb, firstSecondDb + 2.0);
}

TEST(EchoCanceller, PlaybackAndCaptureThreadsShareTheHistory)
{
    EchoCanceller ec(160, 8000, 0.02, 0.02);
    ec.SetEnabled(true);
    const std::vector<int16_t> far = FarEnd(kBlock * 300, 4);
    std::atomic<int> played{0};
    std::thread playback([&] {
        for (int b = 0; b < 300; ++b) {
            while (ec.SpeakerSamplesAvailable() > EchoCanceller::kRingSamples - kBlock) std::this_thread::yield();
            ec.PutSpeaker(far.data() + b * kBlock, kBlock);
            played = b + 1;
        }
    });
    std::vector<int16_t> mic(kBlock);
    for (int b = 0; b < 300; ++b) {
        while (played.load() < b + 1 && played.load() < 300) std::this_thread::yield();
        for (int i = 0; i < kBlock; ++i) mic[i] = static_cast<int16_t>(far[b * kBlock + i] / 8);
        ec.ProcessMic(mic.data(), kBlock);
    }
    playback.join();
    EXPECT_LE(ec.SpeakerSamplesAvailable(), EchoCanceller::kRingSamples);
}

TEST(EchoCanceller, ResetStartsTheFilterAgain)
{
    EchoCanceller ec(160, 8000, 0.05, 0.05);
    ec.SetEnabled(true);
    const std::vector<int16_t> far = FarEnd(8000, 5);
    ec.PutSpeaker(far.data(), 480);
    std::vector<int16_t> mic(kBlock);
    for (int b = 0; b < 40; ++b) {
        ec.PutSpeaker(far.data() + 480 + b * kBlock, kBlock);
        for (int i = 0; i < kBlock; ++i) mic[i] = static_cast<int16_t>(far[b * kBlock + i] / 10);
        ec.ProcessMic(mic.data(), kBlock);
    }
    bool adapted = false;
    for (int k = 0; k < EchoCancellerCore::kTaps; ++k) adapted = adapted || ec.Core().Weights()[k] != 0.0f;
    EXPECT_TRUE(adapted);
    ec.Reset();
    ec.FlushSpeakerHistory();
    EXPECT_EQ(ec.SpeakerSamplesAvailable(), 0);
    for (int k = 0; k < EchoCancellerCore::kTaps; ++k) ASSERT_EQ(ec.Core().Weights()[k], 0.0f);
    EXPECT_EQ(ec.Core().SpeakerEnergy(), EchoCancellerCore::kInitialEnergy);
}

TEST(EchoCanceller, OversizedBlocksStayInsideTheirBuffers)
{
    // Blocks longer than the scratch space and than the delay: processed in pieces, the part past the
    // newest speaker sample with a silent reference, and never more speaker history consumed than exists.
    EchoCanceller ec(160, 8000, 0.02, 0.02);  // delay 192
    ec.SetEnabled(true);
    const std::vector<int16_t> far = FarEnd(6000, 6);
    ec.PutSpeaker(far.data(), 6000);
    std::vector<int16_t> mic(10000, 100);
    ec.ProcessMic(mic.data(), static_cast<int>(mic.size()));
    EXPECT_EQ(ec.SpeakerSamplesAvailable(), 0);
    ec.PutSpeaker(far.data(), 200);
    ec.ProcessMic(mic.data(), static_cast<int>(mic.size()));
    EXPECT_EQ(ec.SpeakerSamplesAvailable(), 0);
}

TEST(EchoCanceller, SpeakerEnergyKeepsNoRoundingErrorOverALongCall)
{
    // The step size divides by the sliding energy of the speaker window. After a loud stretch and then
    // silence it must be back at its floor: summing single-precision differences of squares would leave
    // it several hundred off after only seconds, wandering further for as long as the call lasts.
    EchoCancellerCore core;
    const std::vector<int16_t> far = FarEnd(20 * 8000, 7);
    for (int16_t s : far) core.Process(0, s);
    for (int n = 0; n < 2000; ++n) core.Process(0, 0);
    EXPECT_NEAR(core.SpeakerEnergy(), EchoCancellerCore::kInitialEnergy, 1.0);
}
