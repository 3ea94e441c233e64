// Our audio modems against spandsp's: ten seconds of PRBS data each way over
// white noise, checked by spandsp's bit error rate tester.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "fax/fax_audio_modem.h"
#include "fax/fax_mode.h"
#include "fax/fax_modem.h"

#include "fax_modem_loop.h"

namespace {

constexpr int kSeconds = 10;
constexpr int kBlock = 160;

// The bits a receiver hands out go to the checker up to `limit`: what
// follows the data is the modem's trailing ones, not data.
struct Checker {
    bert_state_t* bert;
    long fed = 0;
    long limit;
    static void Put(void* user, int bit)
    {
        auto* c = static_cast<Checker*>(user);
        if (bit >= 0 && c->fed++ < c->limit)
            bert_put_bit(c->bert, bit);
    }
};

int Get(void* user)
{
    return bert_get_bit(static_cast<bert_state_t*>(user));
}

struct Bert {
    bert_state_t* source;
    bert_state_t* checker;
    explicit Bert(int bits)
        : source(bert_init(nullptr, bits, BERT_PATTERN_ITU_O152_11, 300, 20)),
          checker(bert_init(nullptr, 0, BERT_PATTERN_ITU_O152_11, 300, 20))
    {
    }
    ~Bert()
    {
        bert_free(source);
        bert_free(checker);
    }
    Bert(const Bert&) = delete;
    Bert& operator=(const Bert&) = delete;
};

enum Kind { kV21, kV27ter, kV29 };

struct Case {
    const char* name;
    Kind kind;
    int mode;
    double s1;  // no error at all here
    double s2;  // at most one in a thousand
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"V.21 channel 2", kV21, FAX_MODE_V21, 10, 6},
        {"V.27 ter 2400", kV27ter, FAX_MODE_V27TER_2400, 13, 10},
        {"V.27 ter 4800", kV27ter, FAX_MODE_V27TER_4800, 20, 17},
        {"V.29 4800", kV29, FAX_MODE_V29_4800, 15, 12},
        {"V.29 7200", kV29, FAX_MODE_V29_7200, 20, 17},
        {"V.29 9600", kV29, FAX_MODE_V29_9600, 25, 22},
    };
    return cases;
}

// The line: our modulator, or spandsp's, fed by a tester; 200 ms of
// silence after it.
std::vector<int16_t> Line(const Case& c, bool ours, bert_state_t* bits)
{
    int rate = fax_mode_bit_rate(c.mode);
    std::vector<int16_t> line(static_cast<size_t>(8000 * (kSeconds + 3)));
    int produced = 0;
    if (ours) {
        fax_audio_modem_state state{};
        fax_modem m{};
        fax_audio_modem_bind(&m, &state);
        // Flag 0: V.21 channel 2, and the high-speed training without the
        // echo protection tone (spandsp cannot find its training after that
        // tone once noise fills the silence that follows it).
        fax_modem_tx_init(&m, c.mode, Get, 0);
        fax_modem_set_source_user(&m, bits);
        produced = fax_modem_tx(&m, line.data(), static_cast<int>(line.size()));
    } else if (c.kind == kV21) {
        fsk_tx_state_t* tx = fsk_tx_init(nullptr, &preset_fsk_specs[FSK_V21CH2], Get, bits);
        produced = fsk_tx(tx, line.data(), 8000 * kSeconds + 400);
        fsk_tx_free(tx);
    } else if (c.kind == kV27ter) {
        v27ter_tx_state_t* tx = v27ter_tx_init(nullptr, rate, 0, Get, bits);
        produced = v27ter_tx(tx, line.data(), static_cast<int>(line.size()));
        v27ter_tx_free(tx);
    } else {
        v29_tx_state_t* tx = v29_tx_init(nullptr, rate, 0, Get, bits);
        produced = v29_tx(tx, line.data(), static_cast<int>(line.size()));
        v29_tx_free(tx);
    }
    line.resize(static_cast<size_t>(produced) + 1600);
    std::fill(line.begin() + produced, line.end(), 0);
    return line;
}

void Receive(const Case& c, bool ours, const std::vector<int16_t>& line, Checker* checker)
{
    int rate = fax_mode_bit_rate(c.mode);
    int n = static_cast<int>(line.size());
    if (ours) {
        fax_audio_modem_state state{};
        fax_modem m{};
        fax_audio_modem_bind(&m, &state);
        fax_modem_rx_init(&m, c.mode, Checker::Put, 1);  // V.21: flag 1 is channel 2
        fax_modem_set_sink_user(&m, checker);
        for (int i = 0; i < n; i += kBlock)
            if (fax_modem_rx(&m, line.data() + i, std::min(kBlock, n - i)) < 0)
                break;
    } else if (c.kind == kV21) {
        fsk_rx_state_t* rx =
            fsk_rx_init(nullptr, &preset_fsk_specs[FSK_V21CH2], FSK_FRAME_MODE_SYNC, Checker::Put, checker);
        for (int i = 0; i < n; i += kBlock)
            fsk_rx(rx, line.data() + i, std::min(kBlock, n - i));
        fsk_rx_free(rx);
    } else if (c.kind == kV27ter) {
        v27ter_rx_state_t* rx = v27ter_rx_init(nullptr, rate, Checker::Put, checker);
        for (int i = 0; i < n; i += kBlock)
            v27ter_rx(rx, line.data() + i, std::min(kBlock, n - i));
        v27ter_rx_free(rx);
    } else {
        v29_rx_state_t* rx = v29_rx_init(nullptr, rate, Checker::Put, checker);
        for (int i = 0; i < n; i += kBlock)
            v29_rx(rx, line.data() + i, std::min(kBlock, n - i));
        v29_rx_free(rx);
    }
}

TEST(FaxAudioModemSpandsp, TenSecondsOfDataEachWayAtTheLevelsOfTheTable)
{
    testing::internal::CaptureStderr();  // our receivers' carrier lines
    for (const Case& c : Cases()) {
        int rate = fax_mode_bit_rate(c.mode);
        int bits = kSeconds * rate;
        for (bool oursSending : {true, false}) {
            for (double snr : {40.0, c.s1, c.s2}) {
                SCOPED_TRACE(std::string(c.name) + (oursSending ? " ours to spandsp" : " spandsp to ours") +
                             " at " + std::to_string(static_cast<int>(snr)) + " dB");
                Bert bert(bits);
                std::vector<int16_t> line = Line(c, oursSending, bert.source);
                std::vector<int16_t> noisy = fax_test::WithNoise(line, snr, 17);
                // The tester needs some bits to lock; the last ones may be
                // cut by the end of the carrier.
                Checker checker{bert.checker, 0, bits - 100};
                Receive(c, !oursSending, noisy, &checker);
                bert_results_t results{};
                bert_result(bert.checker, &results);
                EXPECT_GE(results.total_bits, bits * 8 / 10);
                EXPECT_EQ(results.resyncs, 0);
                if (snr >= c.s1)
                    EXPECT_EQ(results.bad_bits, 0);
                else
                    EXPECT_LE(results.bad_bits, results.total_bits / 1000);
            }
        }
    }
    testing::internal::GetCapturedStderr();
}

// The long training with the echo protection tone and silence, on a clean
// line: spandsp's receivers find the training after them.
TEST(FaxAudioModemSpandsp, LongTrainingWithTheToneDecodesOnACleanLine)
{
    testing::internal::CaptureStderr();
    for (const Case& c : Cases()) {
        if (c.kind == kV21)
            continue;
        SCOPED_TRACE(c.name);
        int bits = 2 * fax_mode_bit_rate(c.mode);
        Bert bert(bits);
        fax_audio_modem_state state{};
        fax_modem m{};
        fax_audio_modem_bind(&m, &state);
        fax_modem_tx_init(&m, c.mode, Get, 1);
        fax_modem_set_source_user(&m, bert.source);
        std::vector<int16_t> line(8000 * 5);
        int produced = fax_modem_tx(&m, line.data(), static_cast<int>(line.size()));
        ASSERT_LT(produced, static_cast<int>(line.size()));
        line.resize(static_cast<size_t>(produced) + 1600);
        std::fill(line.begin() + produced, line.end(), 0);
        Checker checker{bert.checker, 0, bits - 100};
        Receive(c, false, line, &checker);
        bert_results_t results{};
        bert_result(bert.checker, &results);
        EXPECT_GE(results.total_bits, bits * 8 / 10);
        EXPECT_EQ(results.bad_bits, 0);
    }
    testing::internal::GetCapturedStderr();
}

}  // namespace
