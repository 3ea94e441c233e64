// The audio modems through the dispatcher: our transmitter into our
// receiver over noise, training failures, carrier loss, parking.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fax/fax_audio_modem.h"
#include "fax/fax_mode.h"
#include "fax/fax_modem.h"
#include "fax/fax_sine.h"

#include "fax_modem_loop.h"

namespace {

using fax_test::Prbs;
using fax_test::PrbsChecker;

// A dispatcher in audio mode with its own modems.
struct AudioModem {
    fax_audio_modem_state state{};
    fax_modem modem{};
    AudioModem() { fax_audio_modem_bind(&modem, &state); }
};

// Transmits the source through a dispatcher; the samples produced.
std::vector<int16_t> Transmit(int mode, int flag, Prbs* source, int max_seconds = 20)
{
    AudioModem tx;
    fax_modem_tx_init(&tx.modem, mode, Prbs::Source, flag);
    fax_modem_set_source_user(&tx.modem, source);
    std::vector<int16_t> out;
    int16_t block[160];
    for (int i = 0; i < max_seconds * 50; ++i) {
        int got = fax_modem_tx(&tx.modem, block, 160);
        out.insert(out.end(), block, block + got);
        if (got < 160)
            break;
    }
    return out;
}

struct Received {
    int last = 0;  // the first negative result, or the last one
};

// Receives the samples in 20 ms blocks, stopping at the first negative result.
Received Receive(int mode, int flag, const std::vector<int16_t>& samples, PrbsChecker* checker, AudioModem* rx)
{
    fax_modem_rx_init(&rx->modem, mode, PrbsChecker::Sink, flag);
    fax_modem_set_sink_user(&rx->modem, checker);
    Received r;
    for (size_t i = 0; i < samples.size(); i += 160) {
        int n = static_cast<int>(std::min<size_t>(160, samples.size() - i));
        r.last = fax_modem_rx(&rx->modem, samples.data() + i, n);
        if (r.last < 0)
            break;
    }
    return r;
}

std::vector<int16_t> Silence(int n)
{
    return std::vector<int16_t>(static_cast<size_t>(n), 0);
}

struct LoopCase {
    const char* name;
    int mode;
    int flag;  // long training for the high-speed modems; V.21: 0 sends on channel 2, 1 on channel 1
    double snr_db;
    double max_error_rate = 0.0;
};

// 40 dB, then the levels where the same modems must still be clean against
// an independent receiver (see the spandsp test), and 3 dB below them
// with at most one error in a thousand bits.
const std::vector<LoopCase>& LoopCases()
{
    static const std::vector<LoopCase> cases = {
        {"V.21 clean", FAX_MODE_V21, 0, 40}, {"V.21 channel 1 clean", FAX_MODE_V21, 1, 40},
        {"V.21 6 dB", FAX_MODE_V21, 0, 6},
        {"V.21 3 dB", FAX_MODE_V21, 0, 3, 1e-3},
        {"V.27 ter 2400 long clean", FAX_MODE_V27TER_2400, 1, 40},
        {"V.27 ter 2400 10 dB", FAX_MODE_V27TER_2400, 0, 10},
        {"V.27 ter 2400 7 dB", FAX_MODE_V27TER_2400, 0, 7, 1e-3},
        {"V.27 ter 4800 long clean", FAX_MODE_V27TER_4800, 1, 40},
        {"V.27 ter 4800 17 dB", FAX_MODE_V27TER_4800, 0, 17},
        {"V.27 ter 4800 14 dB", FAX_MODE_V27TER_4800, 0, 14, 1e-3},
        {"V.29 4800 long clean", FAX_MODE_V29_4800, 1, 40},
        {"V.29 4800 12 dB", FAX_MODE_V29_4800, 0, 12},
        {"V.29 7200 long clean", FAX_MODE_V29_7200, 1, 40},
        {"V.29 7200 17 dB", FAX_MODE_V29_7200, 0, 17},
        {"V.29 9600 long clean", FAX_MODE_V29_9600, 1, 40},
        {"V.29 9600 22 dB", FAX_MODE_V29_9600, 0, 22},
        {"V.29 9600 long 22 dB", FAX_MODE_V29_9600, 1, 22},
    };
    return cases;
}

TEST(FaxAudioModem, LoopbackCarriesTenSecondsOfDataWithoutErrors)
{
    for (const LoopCase& c : LoopCases()) {
        SCOPED_TRACE(c.name);
        int rate = fax_mode_bit_rate(c.mode);
        Prbs source;
        source.limit = 10 * rate;
        std::vector<int16_t> line = Transmit(c.mode, c.flag, &source);
        ASSERT_EQ(source.given, source.limit);
        std::vector<int16_t> tail = Silence(1600);
        line.insert(line.end(), tail.begin(), tail.end());
        std::vector<int16_t> noisy = fax_test::WithNoise(line, c.snr_db, 11);
        PrbsChecker checker;
        // The receiver ends with the modem's trailing scrambled ones.
        checker.max_bits = source.limit - 2 * rate / 10 - 100;
        AudioModem rx;
        testing::internal::CaptureStderr();  // the carrier lines
        // V.21: the receiver's flag 1 takes channel 2, which the
        // transmitter's flag 0 sends, and 0 channel 1.
        Receive(c.mode, c.mode == FAX_MODE_V21 ? 1 - c.flag : c.flag, noisy, &checker, &rx);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(checker.locked);
        EXPECT_GE(checker.bits, checker.max_bits);
        EXPECT_LE(static_cast<double>(checker.errors), c.max_error_rate * static_cast<double>(checker.bits));
    }
}

// A sender's sample clock off by a few hundred ppm, or a carrier moved by a
// few hertz on the way, is tracked through ten seconds of data.
TEST(FaxAudioModem, ClockSkewAndCarrierOffsetAreTracked)
{
    struct Case {
        const char* name;
        int mode;
        double ppm;
        double hz;
    };
    const std::vector<Case> cases = {
        {"V.27 ter 4800, +300 ppm", FAX_MODE_V27TER_4800, 300, 0},
        {"V.27 ter 4800, -7 Hz", FAX_MODE_V27TER_4800, 0, -7},
        {"V.29 9600, +300 ppm", FAX_MODE_V29_9600, 300, 0},
        {"V.29 9600, -300 ppm", FAX_MODE_V29_9600, -300, 0},
        {"V.29 9600, +7 Hz", FAX_MODE_V29_9600, 0, 7},
        {"V.29 9600, -100 ppm and -7 Hz", FAX_MODE_V29_9600, -100, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int rate = fax_mode_bit_rate(c.mode);
        Prbs source;
        source.limit = 10 * rate;
        std::vector<int16_t> line = Transmit(c.mode, 0, &source);
        std::vector<int16_t> tail = Silence(1600);
        line.insert(line.end(), tail.begin(), tail.end());
        if (c.ppm != 0)
            line = fax_test::Resampled(line, c.ppm);
        if (c.hz != 0)
            line = fax_test::FrequencyShifted(line, c.hz);
        std::vector<int16_t> noisy = fax_test::WithNoise(line, 30, 5);
        PrbsChecker checker;
        checker.max_bits = source.limit - rate / 2;
        AudioModem rx;
        testing::internal::CaptureStderr();
        Receive(c.mode, 0, noisy, &checker, &rx);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(checker.locked);
        EXPECT_GE(checker.bits, checker.max_bits);
        EXPECT_EQ(checker.errors, 0);
    }
}

TEST(FaxAudioModem, TransmittersEndAfterTheirTrailingOnesWithTheTrainingOfTheirFlag)
{
    struct Case {
        const char* name;
        int mode;
        int flag;
        int symbols;  // to the end, after a source of no bits
        int baud;
    };
    const std::vector<Case> cases = {
        {"V.27 ter 2400 long", FAX_MODE_V27TER_2400, 1, 1525, 1200},
        {"V.27 ter 2400 short", FAX_MODE_V27TER_2400, 0, 1261, 1200},
        {"V.27 ter 4800 long", FAX_MODE_V27TER_4800, 1, 1613, 1600},
        {"V.29 9600 long", FAX_MODE_V29_9600, 1, 1205, 2400},
        {"V.29 7200 short", FAX_MODE_V29_7200, 0, 737, 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prbs none;
        none.limit = 0;
        std::vector<int16_t> out = Transmit(c.mode, c.flag, &none);
        // The source ends at the data switch, which starts the count to the
        // stop value again: the whole training plus the trailing ones.
        double expected = static_cast<double>(c.symbols) * 8000.0 / c.baud;
        EXPECT_NEAR(static_cast<double>(out.size()), expected, 8000.0 / c.baud + 1);
    }
}

TEST(FaxAudioModem, V21BurstRaisesTheCarrierAndGivesOnesAtThreeHundredBitsASecond)
{
    fax_sine_init();
    // 1650 Hz (channel 2's 1) at about -20 dBm0 for one second, then silence.
    std::vector<int16_t> burst(8000);
    uint32_t phase = 0;
    for (auto& s : burst) {
        s = static_cast<int16_t>(2300.0f * fax_cos(phase));
        phase += static_cast<uint32_t>(fax_phase_increment(1650));
    }
    struct Bits {
        int ones = 0;
        int zeros = 0;
        static void Sink(void* user, int bit)
        {
            auto* b = static_cast<Bits*>(user);
            (bit == 1 ? b->ones : b->zeros) += bit >= 0 ? 1 : 0;
        }
    } bits;
    AudioModem rx;
    fax_modem_rx_init(&rx.modem, FAX_MODE_V21, Bits::Sink, 1);
    fax_modem_set_sink_user(&rx.modem, &bits);
    testing::internal::CaptureStderr();
    EXPECT_EQ(fax_modem_rx(&rx.modem, burst.data(), 8000), 8000);
    std::vector<int16_t> quiet = Silence(800);
    // The carrier goes within these 100 ms: the call returns 0 and the
    // demodulator starts again.
    EXPECT_EQ(fax_modem_rx(&rx.modem, quiet.data(), 800), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "CARRIER\nNO CARRIER\n");
    EXPECT_EQ(bits.zeros, 0);
    EXPECT_NEAR(bits.ones, 300, 12);
    EXPECT_EQ(rx.state.v21_rx.carrier, 0);
}

// A signal that is no training: each receiver fails with -2 and stays so
// until set up again; weak noise raises no carrier at all.
TEST(FaxAudioModem, NoiseAndToneFailTheTrainingAndWeakNoiseIsIgnored)
{
    const int modes[] = {FAX_MODE_V27TER_2400, FAX_MODE_V27TER_4800, FAX_MODE_V29_4800, FAX_MODE_V29_7200,
                         FAX_MODE_V29_9600};
    fax_test::NotTraining signals;
    for (int mode : modes) {
        SCOPED_TRACE(fax_mode_name(mode));
        testing::internal::CaptureStderr();
        for (const auto* signal : {&signals.loud, &signals.tone}) {
            PrbsChecker checker;
            AudioModem rx;
            EXPECT_EQ(Receive(mode, 0, *signal, &checker, &rx).last, -2);
            int16_t more[160] = {};
            EXPECT_EQ(fax_modem_rx(&rx.modem, more, 160), -2);
            EXPECT_FALSE(fax_modem_parked(&rx.modem));
            EXPECT_EQ(checker.filled, 0);
        }
        PrbsChecker checker;
        AudioModem rx;
        EXPECT_EQ(Receive(mode, 0, signals.weak, &checker, &rx).last, 160);
        EXPECT_EQ(checker.filled, 0);
        std::string log = testing::internal::GetCapturedStderr();
        // The weak noise adds no carrier line to the two failed trainings.
        size_t carriers = 0;
        for (size_t at = log.find("CARRIER\n"); at != std::string::npos; at = log.find("CARRIER\n", at + 1))
            carriers += at == 0 || log[at - 1] == '\n' ? 1 : 0;
        EXPECT_EQ(carriers, 2u) << log;
    }
}

TEST(FaxAudioModem, CarrierLossInDataEndsTheSignalAndAParkedReceiverWaitsForIt)
{
    const int modes[] = {FAX_MODE_V27TER_4800, FAX_MODE_V29_9600};
    for (int mode : modes) {
        SCOPED_TRACE(fax_mode_name(mode));
        Prbs source;
        source.limit = fax_mode_bit_rate(mode);
        std::vector<int16_t> line = Transmit(mode, 0, &source);
        std::vector<int16_t> tail = Silence(800);
        line.insert(line.end(), tail.begin(), tail.end());
        PrbsChecker checker;
        AudioModem rx;
        testing::internal::CaptureStderr();
        Received r = Receive(mode, 0, line, &checker, &rx);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.last, -1);
        EXPECT_EQ(checker.ended, 1);  // the sink heard the end
        EXPECT_TRUE(checker.locked);

        // Parked, the receiver takes nothing from the signal and reports
        // only the carrier's end.
        PrbsChecker parked;
        AudioModem rx2;
        fax_modem_rx_init(&rx2.modem, mode, PrbsChecker::Sink, 0);
        fax_modem_set_sink_user(&rx2.modem, &parked);
        EXPECT_FALSE(fax_modem_parked(&rx2.modem));
        fax_modem_park(&rx2.modem);
        EXPECT_TRUE(fax_modem_parked(&rx2.modem));
        testing::internal::CaptureStderr();
        int last = 0;
        for (size_t i = 0; i < line.size() && last >= 0; i += 160)
            last = fax_modem_rx(&rx2.modem, line.data() + i, static_cast<int>(std::min<size_t>(160, line.size() - i)));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(last, -1);
        EXPECT_EQ(parked.filled, 0);
        EXPECT_EQ(parked.ended, 0);
    }
}

TEST(FaxAudioModem, V29WithAWrongRateSaysSoAndStaysFailed)
{
    fax_v29_rx rx;
    testing::internal::CaptureStderr();
    fax_v29_rx_init(&rx, 12000, nullptr, nullptr);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "Bad rate - 12000\n");
    int16_t samples[160] = {};
    EXPECT_EQ(fax_v29_rx_run(&rx, samples, 160), -2);
    EXPECT_EQ(rx.state, FAX_V29_RX_FAILED);

    fax_v29_tx tx;
    testing::internal::CaptureStderr();
    fax_v29_tx_init(&tx, 2400, 1, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad rate - 2400\n");
    int16_t out[160];
    EXPECT_EQ(fax_v29_tx_run(&tx, out, 160), 160);
    for (int16_t s : out)
        EXPECT_EQ(s, 0);
}

TEST(FaxAudioModem, WithoutSamplesOrAModemNothingIsTakenOrGiven)
{
    AudioModem m;
    fax_modem_rx_init(&m.modem, FAX_MODE_V29_9600, PrbsChecker::Sink, 0);
    EXPECT_EQ(fax_modem_rx(&m.modem, nullptr, 160), 0);
    int16_t out[160];
    fax_modem_tx_init(&m.modem, FAX_MODE_NIL, Prbs::Source, 0);
    EXPECT_EQ(fax_modem_tx(&m.modem, out, 160), 0);
    fax_modem_rx_init(&m.modem, FAX_MODE_NIL, PrbsChecker::Sink, 0);
    EXPECT_EQ(fax_modem_rx(&m.modem, out, 160), 0);
    EXPECT_FALSE(fax_modem_parked(&m.modem));
}

}  // namespace
