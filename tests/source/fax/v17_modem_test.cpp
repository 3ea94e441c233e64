// The V.17 modem: signal sets and slicer, the trellis code round trip, and
// our transmitter into our receiver through the dispatcher.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fax/fax_audio_modem.h"
#include "fax/fax_mode.h"
#include "fax/fax_modem.h"
#include "fax/fax_modem_trace.h"
#include "fax/fax_sine.h"
#include "fax/v17_constellation.h"
#include "fax/v17_modem.h"
#include "fax/v17_trellis.h"

#include "fax_modem_loop.h"

namespace {

using fax_test::Prbs;
using fax_test::PrbsChecker;

const int kRates[] = {7200, 9600, 12000, 14400};

TEST(V17Trellis, SignalSetsHaveEqualSubsetsAtTheTrainingPower)
{
    for (int rate : kRates) {
        SCOPED_TRACE(rate);
        const fax_v17_constellation* c = fax_v17_constellation_of(rate);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->points, 2 << (rate / 2400));
        double power = 0.0;
        int per_subset[FAX_V17_SUBSETS] = {};
        for (int p = 0; p < c->points; ++p) {
            power += std::norm(c->point[p]);
            ++per_subset[c->subset[p]];
            EXPECT_EQ(fax_v17_point(c, c->subset[p], c->index[p]), c->point[p]);
            // Within a subset, points stay at least twice the grid's
            // spacing times root 2 apart: the partition's last level.
            for (int q = 0; q < p; ++q)
                if (c->subset[q] == c->subset[p])
                    EXPECT_GE(std::norm(c->point[p] - c->point[q]), 32.0f * c->unit * c->unit * 0.999f);
        }
        EXPECT_NEAR(power / c->points, 1.0, 1e-4);
        for (int n : per_subset)
            EXPECT_EQ(n, c->points / FAX_V17_SUBSETS);
    }
    EXPECT_EQ(fax_v17_constellation_of(4800), nullptr);
}

TEST(V17Trellis, SubsetSlicerFindsTheNearestPointOfEverySubset)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> where(-1.8f, 1.8f);
    for (int rate : kRates) {
        SCOPED_TRACE(rate);
        const fax_v17_constellation* c = fax_v17_constellation_of(rate);
        for (int i = 0; i < 4000; ++i) {
            std::complex<float> z{where(gen), where(gen)};
            int nearest[FAX_V17_SUBSETS];
            float distance[FAX_V17_SUBSETS];
            fax_v17_slice(c, z, nearest, distance);
            for (int s = 0; s < FAX_V17_SUBSETS; ++s) {
                float best = 1e30f;
                for (int p = 0; p < c->points; ++p)
                    if (c->subset[p] == s)
                        best = std::min(best, std::norm(z - c->point[p]));
                ASSERT_EQ(c->subset[nearest[s]], s);
                ASSERT_FLOAT_EQ(distance[s], best);
            }
        }
    }
}

// Bits through the differential and convolutional encoders to points, with
// noise, back through the slicer, the Viterbi decoder and the differential
// decoder, 15 symbols later.
struct RoundTrip {
    long symbols = 0;
    long errors = 0;  // symbols decoded wrong
    long raw_errors = 0;  // symbols the nearest point alone would have got wrong
};

RoundTrip TrellisRoundTrip(int rate, float sigma, int count, uint32_t seed, int disturbed = -1)
{
    const fax_v17_constellation* c = fax_v17_constellation_of(rate);
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(0.0f, sigma);
    fax_v17_trellis_encoder enc;
    fax_v17_trellis_encoder_init(&enc);
    fax_v17_viterbi dec;
    fax_v17_viterbi_init(&dec);
    std::vector<int> sent;
    RoundTrip r;
    for (int n = 0; n < count + 15; ++n) {
        int word = static_cast<int>(gen() & ((1u << c->bits) - 1));
        sent.push_back(word);
        int subset = fax_v17_trellis_encode(&enc, word & 1, (word >> 1) & 1);
        std::complex<float> z = fax_v17_point(c, subset, word >> 2) + std::complex<float>(noise(gen), noise(gen));
        if (n == disturbed)
            z += std::complex<float>(2.2f * c->unit, 0.6f * c->unit);  // past the nearest neighbour
        int nearest[FAX_V17_SUBSETS];
        float distance[FAX_V17_SUBSETS];
        fax_v17_slice(c, z, nearest, distance);
        int best = 0;
        for (int s = 1; s < FAX_V17_SUBSETS; ++s)
            if (distance[s] < distance[best])
                best = s;
        if (c->point[nearest[best]] != fax_v17_point(c, subset, word >> 2))
            ++r.raw_errors;
        int p = fax_v17_viterbi_push(&dec, nearest, distance);
        if (n < 15) {
            EXPECT_EQ(p, -1);
            continue;
        }
        int q = fax_v17_differential_decode(&dec, c->subset[p]);
        int got = q | (c->index[p] << 2);
        ++r.symbols;
        if (got != sent[static_cast<size_t>(n - 15)])
            ++r.errors;
    }
    return r;
}

TEST(V17Trellis, ViterbiDecoderUndoesTheEncoderAndCorrectsWhatTheSlicerAloneGetsWrong)
{
    for (int rate : kRates) {
        SCOPED_TRACE(rate);
        RoundTrip clean = TrellisRoundTrip(rate, 0.0f, 3000, 1);
        EXPECT_EQ(clean.symbols, 3000);
        EXPECT_EQ(clean.errors, 0);
        // One point pushed past its neighbour: the code's distance decides.
        RoundTrip one = TrellisRoundTrip(rate, 0.0f, 200, 2, 100);
        EXPECT_EQ(one.raw_errors, 1);
        EXPECT_EQ(one.errors, 0);
        // Noise where plain slicing errs about once in a few hundred symbols.
        const fax_v17_constellation* c = fax_v17_constellation_of(rate);
        RoundTrip noisy = TrellisRoundTrip(rate, 0.36f * c->unit, 20000, 3);
        EXPECT_GT(noisy.raw_errors, 20);
        EXPECT_LT(noisy.errors * 5, noisy.raw_errors);
    }
}

// A dispatcher in audio mode with its own modems.
struct AudioModem {
    fax_audio_modem_state state{};
    fax_modem modem{};
    AudioModem() { fax_audio_modem_bind(&modem, &state); }
};

std::vector<int16_t> Transmit(int mode, int flag, Prbs* source)
{
    AudioModem tx;
    fax_modem_tx_init(&tx.modem, mode, Prbs::Source, flag);
    fax_modem_set_source_user(&tx.modem, source);
    std::vector<int16_t> out;
    int16_t block[160];
    for (int i = 0; i < 20 * 50; ++i) {
        int got = fax_modem_tx(&tx.modem, block, 160);
        out.insert(out.end(), block, block + got);
        if (got < 160)
            break;
    }
    return out;
}

// Receives in 20 ms blocks up to the first negative result, which it returns
// (or the last result).
int Receive(AudioModem* rx, int mode, const std::vector<int16_t>& samples, PrbsChecker* checker)
{
    fax_modem_rx_init(&rx->modem, mode, PrbsChecker::Sink, 0);
    fax_modem_set_sink_user(&rx->modem, checker);
    int last = 0;
    for (size_t i = 0; i < samples.size(); i += 160) {
        int n = static_cast<int>(std::min<size_t>(160, samples.size() - i));
        last = fax_modem_rx(&rx->modem, samples.data() + i, n);
        if (last < 0)
            break;
    }
    return last;
}

std::vector<int16_t> Burst(int mode, int flag, int seconds, double snr_db, uint32_t seed, Prbs* source)
{
    source->limit = seconds * fax_mode_bit_rate(mode);
    std::vector<int16_t> line = Transmit(mode, flag, source);
    line.insert(line.end(), 1600, 0);
    return fax_test::WithNoise(line, snr_db, seed);
}

struct LoopCase {
    int mode;
    int flag;  // the preamble of unmodulated carrier and silence
    double snr_db;
};

TEST(V17Modem, LoopbackCarriesTenSecondsOfDataWithoutErrors)
{
    fax_modem_trace_to(stderr);  // other tests may have silenced the lines
    const LoopCase cases[] = {
        {FAX_MODE_V17_7200_LONG, 0, 40},  {FAX_MODE_V17_7200_LONG, 1, 40},  {FAX_MODE_V17_7200_LONG, 0, 21},
        {FAX_MODE_V17_9600_LONG, 0, 40},  {FAX_MODE_V17_9600_LONG, 0, 21},  {FAX_MODE_V17_12000_LONG, 0, 40},
        {FAX_MODE_V17_12000_LONG, 0, 25}, {FAX_MODE_V17_14400_LONG, 0, 40}, {FAX_MODE_V17_14400_LONG, 1, 40},
        {FAX_MODE_V17_14400_LONG, 0, 28},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(std::string(fax_mode_name(c.mode)) + " preamble " + std::to_string(c.flag) + " at " +
                     std::to_string(c.snr_db) + " dB");
        Prbs source;
        std::vector<int16_t> line = Burst(c.mode, c.flag, 10, c.snr_db, 7, &source);
        PrbsChecker checker;
        checker.max_bits = source.limit - 100;
        AudioModem rx;
        testing::internal::CaptureStderr();
        int last = Receive(&rx, c.mode, line, &checker);
        std::string log = testing::internal::GetCapturedStderr();
        // The noise behind a noisy burst keeps the carrier up.
        if (c.snr_db >= 40) {
            EXPECT_EQ(last, -1) << log;
            EXPECT_EQ(checker.ended, 1);
        }
        EXPECT_TRUE(checker.locked) << log;
        EXPECT_GE(checker.bits, checker.max_bits) << log;
        EXPECT_EQ(checker.errors, 0);
        EXPECT_EQ(log.find("not equal"), std::string::npos) << log;
        EXPECT_EQ(log.find("GOT 0"), std::string::npos) << log;
        EXPECT_EQ(log.find("ERRI"), std::string::npos) << log;
        // Every bridge word came through.
        size_t words = 0;
        for (size_t at = log.find("got bridge word 34944\n"); at != std::string::npos;
             at = log.find("got bridge word 34944\n", at + 1))
            ++words;
        EXPECT_EQ(words, 8u);
    }
}

// A sender's clock off by a few hundred ppm or a carrier moved by a few
// hertz is tracked through ten seconds of the densest signal set.
TEST(V17Modem, ClockSkewAndCarrierOffsetAreTracked)
{
    fax_modem_trace_to(stderr);  // other tests may have silenced the lines
    struct Case {
        double ppm;
        double hz;
    };
    const Case cases[] = {{300, 0}, {-300, 0}, {0, 7}, {0, -7}, {-100, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ppm) + " ppm, " + std::to_string(c.hz) + " Hz");
        Prbs source;
        source.limit = 10 * 14400;
        std::vector<int16_t> line = Transmit(FAX_MODE_V17_14400_LONG, 0, &source);
        line.insert(line.end(), 1600, 0);
        if (c.ppm != 0)
            line = fax_test::Resampled(line, c.ppm);
        if (c.hz != 0)
            line = fax_test::FrequencyShifted(line, c.hz);
        std::vector<int16_t> noisy = fax_test::WithNoise(line, 33, 5);
        PrbsChecker checker;
        checker.max_bits = source.limit - 14400 / 2;
        AudioModem rx;
        testing::internal::CaptureStderr();
        Receive(&rx, FAX_MODE_V17_14400_LONG, noisy, &checker);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(checker.locked) << log;
        EXPECT_GE(checker.bits, checker.max_bits);
        EXPECT_EQ(checker.errors, 0);
    }
}

// A short training lasts 38 conditioning symbols: the receiver starts it from
// the timing, carrier and equaliser its last long training saved, also when
// it restarts on its own after a lost carrier.
TEST(V17Modem, ShortTrainingAfterALongOneDecodesWithTheSavedValues)
{
    fax_modem_trace_to(stderr);  // other tests may have silenced the lines
    const int rates[][2] = {{FAX_MODE_V17_7200_LONG, 21}, {FAX_MODE_V17_14400_LONG, 28}};
    for (const auto& rate : rates) {
        int mode = rate[0];
        SCOPED_TRACE(fax_mode_name(mode));
        Prbs first;
        std::vector<int16_t> line = Burst(mode, 0, 2, 40, 9, &first);
        line.insert(line.end(), 4000, 0);
        AudioModem rx;
        PrbsChecker checker;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Receive(&rx, mode, line, &checker), -1);
        EXPECT_TRUE(rx.state.v17_rx.saved.valid);
        int short_mode = fax_mode_long_to_short(mode);
        for (double snr : {40.0, static_cast<double>(rate[1])}) {
            SCOPED_TRACE(snr);
            Prbs source;
            std::vector<int16_t> page = Burst(short_mode, 0, 3, snr, 13, &source);
            PrbsChecker page_checker;
            page_checker.max_bits = source.limit - 100;
            Receive(&rx, short_mode, page, &page_checker);
            EXPECT_TRUE(page_checker.locked);
            EXPECT_GE(page_checker.bits, page_checker.max_bits);
            EXPECT_EQ(page_checker.errors, 0);
        }
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("ERRI"), std::string::npos) << log;
        // A short set-up starts from the saved equaliser and carrier; a
        // long one from scratch.
        fax_modem_rx_init(&rx.modem, short_mode, PrbsChecker::Sink, 0);
        const fax_v17_rx& r = rx.state.v17_rx;
        for (int t = 0; t < FAX_EQ_MAX_TAPS; ++t)
            EXPECT_EQ(r.front.eq.taps[t], r.saved.eq.taps[t]);
        EXPECT_EQ(r.front.increment, r.saved.increment);
        fax_modem_rx_init(&rx.modem, mode, PrbsChecker::Sink, 0);
        EXPECT_EQ(r.front.eq.taps[7], std::complex<float>(1.0f, 0.0f));
        EXPECT_TRUE(r.saved.valid);
    }
}

// Loud noise or a steady tone fail the training (-2, until set up again);
// weak noise raises no carrier; a carrier lost in data gives -1 and the sink
// hears it; a parked receiver takes nothing.
TEST(V17Modem, NoiseToneCarrierLossAndParking)
{
    fax_modem_trace_to(stderr);  // other tests may have silenced the lines
    fax_test::NotTraining signals;
    for (int mode : {FAX_MODE_V17_7200_LONG, FAX_MODE_V17_14400_LONG}) {
        SCOPED_TRACE(fax_mode_name(mode));
        testing::internal::CaptureStderr();
        for (const auto* signal : {&signals.loud, &signals.tone}) {
            PrbsChecker checker;
            AudioModem rx;
            EXPECT_EQ(Receive(&rx, mode, *signal, &checker), -2);
            int16_t more[160] = {};
            EXPECT_EQ(fax_modem_rx(&rx.modem, more, 160), -2);
            EXPECT_EQ(checker.filled, 0);
        }
        PrbsChecker checker;
        AudioModem rx;
        EXPECT_EQ(Receive(&rx, mode, signals.weak, &checker), 160);
        EXPECT_EQ(rx.state.v17_rx.front.carrier, 0);

        Prbs source;
        std::vector<int16_t> line = Burst(mode, 0, 1, 40, 3, &source);
        PrbsChecker data;
        AudioModem rx2;
        EXPECT_EQ(Receive(&rx2, mode, line, &data), -1);
        EXPECT_EQ(data.ended, 1);
        EXPECT_TRUE(data.locked);

        PrbsChecker parked;
        AudioModem rx3;
        fax_modem_rx_init(&rx3.modem, mode, PrbsChecker::Sink, 0);
        fax_modem_set_sink_user(&rx3.modem, &parked);
        fax_modem_park(&rx3.modem);
        EXPECT_TRUE(fax_modem_parked(&rx3.modem));
        int last = 0;
        for (size_t i = 0; i < line.size() && last >= 0; i += 160)
            last = fax_modem_rx(&rx3.modem, line.data() + i, static_cast<int>(std::min<size_t>(160, line.size() - i)));
        EXPECT_EQ(last, -1);
        EXPECT_EQ(parked.filled, 0);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("ERRI"), std::string::npos) << log;
    }
}

TEST(V17Modem, WrongRateSaysSoAndStaysFailed)
{
    fax_modem_trace_to(stderr);  // other tests may have silenced the lines
    fax_v17_rx rx{};
    testing::internal::CaptureStderr();
    fax_v17_rx_init(&rx, 4800, 0, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad rate - 4800\n");
    int16_t samples[160] = {};
    EXPECT_EQ(fax_v17_rx_run(&rx, samples, 160), -2);

    fax_v17_tx tx{};
    testing::internal::CaptureStderr();
    fax_v17_tx_init(&tx, 2400, 0, 0, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad rate - 2400\n");
    int16_t out[160];
    EXPECT_EQ(fax_v17_tx_run(&tx, out, 160), 160);
    for (int16_t s : out)
        EXPECT_EQ(s, 0);
}

// Training lengths in symbols of 10 samples at 2400 baud: preamble 528,
// alternations 256, conditioning 2976 or 38, bridge 64 (long only), coded
// ones 48, then 80 trailing ones once a source that ends at once is spent.
TEST(V17Modem, TransmitterLengthsFollowTheTrainingAndTheTrailingOnes)
{
    fax_modem_trace_to(stderr);  // other tests may have silenced the lines
    struct Case {
        int mode;
        int flag;
        int symbols;
    };
    const Case cases[] = {
        {FAX_MODE_V17_14400_LONG, 0, 256 + 2976 + 64 + 48 + 80},
        {FAX_MODE_V17_14400_LONG, 1, 528 + 256 + 2976 + 64 + 48 + 80},
        {FAX_MODE_V17_9600_SHORT, 0, 256 + 38 + 48 + 80},
        {FAX_MODE_V17_9600_SHORT, 1, 528 + 256 + 38 + 48 + 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(fax_mode_name(c.mode)) + " " + std::to_string(c.flag));
        Prbs none;
        none.limit = 0;
        std::vector<int16_t> out = Transmit(c.mode, c.flag, &none);
        EXPECT_NEAR(static_cast<double>(out.size()), (c.symbols + 1) * 10.0 / 3.0, 4.0);
    }
}

}  // namespace
