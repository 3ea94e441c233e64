// Our T.30 receiver and transmitter in audio mode: the tones they play, and
// a fax between the two over a line that can be spoiled on purpose.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "fax/fax_chunk.h"
#include "fax/fax_modem_trace.h"
#include "fax/fax_sine.h"
#include "fax/t30rx.h"
#include "fax/t30tx.h"

#include "fax_test_link.h"
#include "fax_test_log.h"
#include "fax_test_pages.h"

namespace {

using PagePtr = std::unique_ptr<fax_chunk, void (*)(fax_chunk*)>;

constexpr int kStep = 160;

double Strength(const int16_t* s, int n, double f)
{
    std::complex<double> sum;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(s[i]) * std::polar(1.0, -2.0 * M_PI * f * i / 8000.0);
    return std::abs(sum) / n;
}

PagePtr Page(int seed)
{
    return PagePtr(fax_test::Draw(1728, 300, [seed](int x, int y) { return y < 100 && fax_test::Text(x, y, seed); }),
                   fax_chunk_free);
}

TEST(T30Audio, ReceiverPlaysCedAfterItsPauseAndTransmitterPlaysCng)
{
    fax_modem_trace_to(nullptr);
    std::vector<int16_t> silence(kStep, 0);
    std::vector<int16_t> out(kStep);

    auto rx = std::make_unique<t30rx_ctx>();
    t30rx_init(rx.get(), fax_test::Collect, nullptr, "rx", nullptr);
    std::vector<int16_t> rxLine;
    int produced = 0;
    for (int i = 0; i < 5 * 50; ++i) {
        ASSERT_EQ(t30rx_process(rx.get(), silence.data(), kStep, out.data(), &produced), 0);
        rxLine.insert(rxLine.end(), out.begin(), out.end());
    }
    t30rx_done(rx.get(), nullptr, nullptr);
    // 0.8 s of pause (to the step that reaches it) and the tone's own 0.2 s
    // of silence, then 3 s of 2100 Hz.
    size_t first = 0;
    while (first < rxLine.size() && rxLine[first] == 0)
        ++first;
    EXPECT_GE(first, 8000u);
    EXPECT_LE(first, 8000u + kStep);
    ASSERT_LT(first + 8000 * 3, rxLine.size());
    EXPECT_NEAR(Strength(rxLine.data() + first, 8000 * 3, 2100.0), 5000.0, 50.0);
    EXPECT_TRUE(fax_test::LoggedText("CED transmitted\n"));

    auto tx = std::make_unique<t30tx_ctx>();
    PagePtr page = Page(1);
    ASSERT_EQ(t30tx_init(tx.get(), fax_test::Quiet, fax_test::PageQueue({page.get()}), page->rows, "tx", nullptr), 0);
    std::vector<int16_t> txLine;
    for (int i = 0; i < 4 * 50; ++i) {
        ASSERT_EQ(t30tx_process(tx.get(), silence.data(), kStep, out.data(), &produced), 0);
        txLine.insert(txLine.end(), out.begin(), out.end());
    }
    t30tx_done(tx.get(), nullptr, nullptr);
    for (int i = 0; i < 24000; ++i)
        ASSERT_EQ(txLine[static_cast<size_t>(i)], 0) << i;
    EXPECT_NEAR(Strength(txLine.data() + 24000, 4000, 1100.0), 5000.0, 50.0);
    fax_sine_init();
    EXPECT_EQ(fax_sine_builds(), 1);
}

struct Outcome {
    int success = -1;
    int confirmed = -1;
    int result = -1;
    size_t pages = 0;
};

// Our transmitter to our receiver, both in audio mode. The first training
// check (from its start to the sender's next command) is drowned in noise
// when asked; or, once the receiver waits for the first page, 0.4 s of loud
// noise and 0.1 s of silence reach it before the page (which comes that
// much later, as does everything after it).
Outcome Fax(bool drownFirstCheck, bool noiseBeforeFirstPage = false)
{
    fax_modem_trace_to(nullptr);
    fax_test::Lines().clear();
    PagePtr p1 = Page(1);
    PagePtr p2 = Page(2);
    auto tx = std::make_unique<t30tx_ctx>();
    auto rx = std::make_unique<t30rx_ctx>();
    EXPECT_EQ(t30tx_init(tx.get(), fax_test::Collect, fax_test::PageQueue({p1.get(), p2.get()}), p1->rows, "tx",
                         nullptr),
              0);
    t30rx_init(rx.get(), fax_test::Collect, nullptr, "rx", nullptr);
    struct Count {
        size_t pages = 0;
        static int Open(void* u, int, t30_resolution, int)
        {
            ++static_cast<Count*>(u)->pages;
            return 0;
        }
        static int Write(void*, uint8_t) { return 0; }
        static int Close(void*) { return 0; }
    } count;
    t30rx_set_page_callbacks(rx.get(), &count, Count::Open, Count::Write, Count::Close);

    std::mt19937 gen(9);
    std::normal_distribution<double> noise(0.0, 4000.0);
    std::vector<int16_t> toRx(kStep, 0), toTx(kStep, 0), rxOut(kStep), txOut(kStep);
    std::deque<int16_t> line;  // from the transmitter to the receiver
    bool noiseSent = false;
    bool rxEnded = false;
    bool txEnded = false;
    for (long t = 0; t < 8000L * 180 && !(rxEnded && txEnded); t += kStep) {
        int out = 0;
        if (!rxEnded && (t30rx_process(rx.get(), toRx.data(), kStep, rxOut.data(), &out) < 0 || out == 0))
            rxEnded = true;
        if (rxEnded)
            std::fill(rxOut.begin(), rxOut.end(), 0);
        if (!txEnded && (t30tx_process(tx.get(), toTx.data(), kStep, txOut.data(), &out) < 0 || out == 0))
            txEnded = true;
        if (txEnded)
            std::fill(txOut.begin(), txOut.end(), 0);
        if (drownFirstCheck && tx->base.tx_state == T30TX_TX_TCF && tx->tcf_attempts == 1)
            for (auto& s : txOut)
                s = static_cast<int16_t>(std::lround(noise(gen)));
        if (noiseBeforeFirstPage && !noiseSent && rx->base.rx_state == T30RX_RX_PAGE) {
            noiseSent = true;
            line.insert(line.begin(), 800, 0);
            for (int i = 0; i < 3200; ++i)
                line.push_front(static_cast<int16_t>(std::lround(noise(gen))));
        }
        line.insert(line.end(), txOut.begin(), txOut.end());
        std::copy(line.begin(), line.begin() + kStep, toRx.begin());
        line.erase(line.begin(), line.begin() + kStep);
        toTx = rxOut;
    }
    Outcome o;
    t30tx_done(tx.get(), &o.success, &o.confirmed);
    t30rx_done(rx.get(), &o.result, nullptr);
    o.pages = count.pages;
    return o;
}

TEST(T30Audio, OurTransmitterSendsTwoPagesToOurReceiver)
{
    Outcome o = Fax(false);
    EXPECT_EQ(o.success, 1);
    EXPECT_EQ(o.confirmed, 2);
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(o.pages, 2u);
    EXPECT_FALSE(fax_test::LoggedText("modem parked\n"));
    EXPECT_EQ(fax_test::CountText("CFR command constructed\n"), 1);
}

// A failed training soon after the check starts restarts the modem; once
// the window has passed the modem is parked until the carrier goes, the
// check fails with FTT, and the sender trains again.
TEST(T30Audio, ANoisyTrainingCheckRestartsThenParksTheModemAndIsAnsweredWithFtt)
{
    Outcome o = Fax(true);
    EXPECT_GE(fax_test::CountText("modem restarted during TCF reception\n"), 1);
    EXPECT_EQ(fax_test::CountText("modem parked\n"), 1);
    EXPECT_EQ(fax_test::CountText("FTT command constructed\n"), 1);
    EXPECT_EQ(fax_test::CountText("CFR command constructed\n"), 1);
    EXPECT_EQ(o.success, 1);
    EXPECT_EQ(o.confirmed, 2);
    EXPECT_EQ(o.pages, 2u);
}

// A training that fails soon after the page reception starts (noise on the
// line before the page) restarts the modem, which then takes the page.
TEST(T30Audio, NoiseBeforeAPageRestartsTheModemWhichThenTakesThePage)
{
    Outcome o = Fax(false, true);
    EXPECT_GE(fax_test::CountText("modem restarted during DOC reception\n"), 1);
    EXPECT_FALSE(fax_test::LoggedText("modem parked\n"));
    EXPECT_EQ(fax_test::CountText("CFR command constructed\n"), 1);
    EXPECT_EQ(o.success, 1);
    EXPECT_EQ(o.confirmed, 2);
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(o.pages, 2u);
}

}  // namespace
