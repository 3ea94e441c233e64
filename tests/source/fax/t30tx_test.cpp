// The T.30 transmitter behind our gateway against a far end written in the
// test: the DCS it answers each DIS with, its training check, its fallback
// on FTT, RTN and RTP, and how it repeats or abandons unanswered commands.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fax/fax_chunk.h"
#include "fax/hdlc.h"
#include "fax/t30tx.h"
#include "fax/t38_iaf.h"

#include "fax_test_link.h"
#include "fax_test_log.h"
#include "fax_test_pages.h"
#include "fax_test_script.h"

namespace {

using fax_test::Bytes;
using fax_test::LoggedText;
using fax_test::Scripted;

constexpr long kSecond = 8000;

// The called station's frames, FCF first, in line order (X bit clear).
const Bytes kCsi = {0x02, 0x8C, 0x4C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04,
                    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04};
// Our receiver's DIS: V.17, V.29 and V.27 ter, fine, 2D, T.38, 14 octets.
const Bytes kOurDis = {0x01, 0x20, 0x77, 0x5F, 0x01, 0x01, 0xF9, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xF8};
// V.29 only, standard resolution, 3 octets.
const Bytes kV29Dis = {0x01, 0x00, 0x60, 0x00};
const Bytes kCfr = {0x21};
const Bytes kFtt = {0x22};
const Bytes kMcf = {0x31};
const Bytes kRtn = {0x32};
const Bytes kRtp = {0x33};
const Bytes kCrp = {0x58};

using PagePtr = std::unique_ptr<fax_chunk, void (*)(fax_chunk*)>;

// A short page with a pattern of its own.
PagePtr SmallPage(int seed)
{
    return PagePtr(fax_test::Draw(1728, 40, [seed](int x, int y) { return ((x / (8 + seed)) + y) % 3 == 0; }),
                   fax_chunk_free);
}

Bytes Reversed(const Bytes& octets)
{
    Bytes out;
    for (uint8_t o : octets)
        out.push_back(rev[o]);
    return out;
}

class T30Tx : public ::testing::Test {
protected:
    void SetUp() override { fax_test::Lines().clear(); }

    // Our transmitter of the pages, its identifier "+1 555 0100".
    static std::unique_ptr<Scripted> Sender(const std::vector<const fax_chunk*>& pages)
    {
        return std::make_unique<Scripted>(fax_test::PageQueue(pages), "+1 555 0100");
    }
    // The far end's CSI and DIS; waits for our DCS (or whatever answers).
    static void OfferDis(Scripted& s, const Bytes& dis, uint8_t answer = 0xC1)
    {
        s.Run(kSecond);
        s.peer.Command({kCsi, dis});
        ASSERT_TRUE(s.RunUntilFrame(answer)) << "no answer to DIS";
    }
    // Waits for the end of our next high-speed data, then answers it.
    static void Answer(Scripted& s, size_t imageEnds, const Bytes& answer)
    {
        ASSERT_TRUE(s.RunUntilImageEnd(imageEnds)) << "no high-speed data";
        s.Run(kSecond / 2);
        s.peer.Command({answer});
    }
    static std::vector<Bytes> DcsRates(const Scripted& s)
    {
        std::vector<Bytes> out;
        for (const auto& f : s.peer.FramesWith(0xC1))
            out.push_back({static_cast<uint8_t>((f.octets[2] >> 2) & 0x0F)});
        return out;
    }
};

TEST_F(T30Tx, AnswersEachDisWithTsiAndDcs)
{
    struct Case {
        const char* name;
        Bytes dis;
        Bytes dcs;      // empty: none
        int training;   // indicator of the training check; -1 none
        bool dcn;
    };
    const Case cases[] = {
        {"our DIS: V.17 12000 never 14400 first, fine, same length, ends 0x00", kOurDis,
         {0xC1, 0x20, 0x56, 0x1F, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00},
         T38_IFP_IND_V17_12000_LONG_TRAINING, false},
        {"V.29 only gives V.29 9600; 3 octets end 0x10 and the scan code", kV29Dis, {0xC1, 0x20, 0x60, 0x10},
         T38_IFP_IND_V29_9600_TRAINING, false},
        {"V.27 ter only, fine, scan-time code 2", {0x01, 0x00, 0x52, 0x04}, {0xC1, 0x20, 0x52, 0x14},
         T38_IFP_IND_V27TER_4800_TRAINING, false},
        {"4 octets: extend, then 0x00", {0x01, 0x00, 0x77, 0x01, 0x00}, {0xC1, 0x20, 0x56, 0x11, 0x00},
         T38_IFP_IND_V17_12000_LONG_TRAINING, false},
        {"no modem of ours offered: DCN", {0x01, 0x00, 0x42, 0x00}, {}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PagePtr page = SmallPage(1);
        auto s = Sender({page.get()});
        OfferDis(*s, c.dis, c.dcn ? 0xDF : 0xC1);
        auto cng = s->peer.Indicators(T38_IFP_IND_CNG);
        ASSERT_EQ(cng.size(), 1u);
        EXPECT_EQ(cng[0].time, fax_test::kStep);
        if (c.dcn) {
            EXPECT_TRUE(s->peer.FramesWith(0xC1).empty());
            ASSERT_TRUE(s->RunUntil([&] { return s->ours.Ended(); }, 5 * kSecond));
            continue;
        }
        const auto& frames = s->peer.Frames();
        ASSERT_GE(frames.size(), 2u);
        Bytes tsi = {0xC2};
        std::string ident = "+1 555 0100";
        for (auto it = ident.rbegin(); it != ident.rend(); ++it)
            tsi.push_back(symtab[static_cast<uint8_t>(*it)]);
        tsi.resize(21, symtab[' ']);
        EXPECT_EQ(frames[0].octets, tsi);
        EXPECT_FALSE(frames[0].final);
        EXPECT_EQ(frames[1].octets, c.dcs);
        EXPECT_TRUE(frames[1].final);

        // The training check: 100 ms after the DCS, the long training, then
        // rate x 306 / 200 + 1 zero bits, the last octet padded with zeros.
        ASSERT_TRUE(s->RunUntilImageEnd());
        std::vector<fax_test::SentPacket> trainings;
        for (const auto& p : s->peer.Packets())
            if (p.indicator >= T38_IFP_IND_V27TER_2400_TRAINING && p.indicator <= T38_IFP_IND_V17_14400_LONG_TRAINING)
                trainings.push_back(p);
        ASSERT_EQ(trainings.size(), 1u);
        EXPECT_EQ(trainings[0].indicator, c.training);
        EXPECT_GE(trainings[0].time - frames[1].time, 800);
        EXPECT_LE(trainings[0].time - frames[1].time, 800 + 2 * fax_test::kStep);
        int rate = c.training == T38_IFP_IND_V29_9600_TRAINING ? 9600
                   : c.training == T38_IFP_IND_V27TER_4800_TRAINING ? 4800
                                                                    : 12000;
        Bytes tcf = s->peer.ImageData(0);
        EXPECT_EQ(tcf, Bytes(static_cast<size_t>((rate * 306 / 200 + 1 + 7) / 8), 0x00));
    }
}

TEST_F(T30Tx, FallsBackOneEntryAtEachFttAndDisconnectsAtTheThird)
{
    struct Case {
        const char* name;
        Bytes dis;
        std::vector<Bytes> rates;  // DCS bits 11-14 of each DCS
    };
    const Case cases[] = {
        {"V.17 offered: 12000, 9600, 7200", kOurDis, {{0x5}, {0x9}, {0xD}}},
        // Past the last V.29 entry the DCS names the modem still in use.
        {"V.29 only: 9600, 7200, 7200", kV29Dis, {{0x8}, {0xC}, {0xC}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PagePtr page = SmallPage(1);
        auto s = Sender({page.get()});
        OfferDis(*s, c.dis);
        for (size_t i = 1; i <= 3; ++i)
            Answer(*s, i, kFtt);
        ASSERT_TRUE(s->RunUntilFrame(0xDF));
        EXPECT_EQ(DcsRates(*s), c.rates);
        ASSERT_TRUE(s->RunUntil([&] { return s->ours.Ended(); }, 5 * kSecond));
        s->ours.Done();
        EXPECT_EQ(s->ours.Result(), 0);
        EXPECT_EQ(s->ours.Page(), 0);
    }
}

TEST_F(T30Tx, RtnSendsThePageAgainAndRtpTheNextOne)
{
    PagePtr a = SmallPage(1);
    PagePtr b = SmallPage(2);
    auto s = Sender({a.get(), b.get()});
    OfferDis(*s, kOurDis);
    Answer(*s, 1, kCfr);
    Answer(*s, 2, kRtn);  // page A, MPS
    ASSERT_TRUE(s->RunUntilFrame(0xF2));
    Answer(*s, 3, kCfr);  // a new training check
    Answer(*s, 4, kRtp);  // page A again, MPS
    ASSERT_TRUE(s->RunUntilFrame(0xF2, 2));
    Answer(*s, 5, kCfr);
    Answer(*s, 6, kMcf);  // page B, EOP
    ASSERT_TRUE(s->RunUntilFrame(0xF4));
    ASSERT_TRUE(s->RunUntilFrame(0xDF));
    ASSERT_TRUE(s->RunUntil([&] { return s->ours.Ended(); }, 5 * kSecond));
    EXPECT_TRUE(LoggedText("transmission end\n"));

    // Transmissions: TCF, A, TCF, A, TCF, B.
    Bytes first = s->peer.ImageData(1);
    EXPECT_EQ(s->peer.ImageData(3), first);
    Bytes last = s->peer.ImageData(5);
    auto decoded = fax_test::DecodeT4(Reversed(first).data(), static_cast<int>(first.size()), 1728);
    EXPECT_TRUE(decoded.rows == fax_test::AsSpandspRows(a.get()));
    decoded = fax_test::DecodeT4(Reversed(last).data(), static_cast<int>(last.size()), 1728);
    EXPECT_TRUE(decoded.rows == fax_test::AsSpandspRows(b.get()));
    // Each retrain names the next modem down.
    EXPECT_EQ(DcsRates(*s), (std::vector<Bytes>{{0x5}, {0x9}, {0xD}}));
    s->ours.Done();
    EXPECT_EQ(s->ours.Result(), 1);
    EXPECT_EQ(s->ours.Page(), 1);
}

TEST_F(T30Tx, UnansweredAndDamagedExchanges)
{
    struct Case {
        const char* name;
        std::function<void(Scripted&)> script;
        std::vector<uint8_t> commands;  // FCFs of our frames after TSI and the first DCS
    };
    const Case cases[] = {
        {"one page: EOP, MCF, DCN",
         [](Scripted& s) {
             Answer(s, 2, kMcf);
             ASSERT_TRUE(s.RunUntilFrame(0xDF));
         },
         {0xF4, 0xDF}},
        {"no answer to EOP: again 6.2 s later, DCN at the third time-out",
         [](Scripted& s) {
             ASSERT_TRUE(s.RunUntilFrame(0xF4));
             ASSERT_TRUE(s.RunUntilFrame(0xF4, 2, 8 * kSecond));
             auto eops = s.peer.FramesWith(0xF4);
             auto flags = s.peer.Indicators(T38_IFP_IND_V21_PREAMBLE);
             // From the end of the first EOP to the flags of the second:
             // the time-out, the 250 ms before a command and the flags it
             // takes before V.21 flags are announced.
             long gap = flags.back().time - eops[0].time;
             EXPECT_GE(gap, 49600 + 2000);
             EXPECT_LE(gap, 49600 + 2000 + 4 * fax_test::kStep);
             ASSERT_TRUE(s.RunUntilFrame(0xDF, 1, 20 * kSecond));
         },
         {0xF4, 0xF4, 0xF4, 0xDF}},
        {"a bad frame after EOP: EOP again at once",
         [](Scripted& s) {
             ASSERT_TRUE(s.RunUntilFrame(0xF4));
             s.Run(kSecond);
             s.peer.Command({kMcf}, {true});
             long sent = s.now;
             ASSERT_TRUE(s.RunUntilFrame(0xF4, 2, 3 * kSecond));
             EXPECT_LE(s.peer.Indicators(T38_IFP_IND_V21_PREAMBLE).back().time - sent, kSecond);
             s.Run(kSecond);
             s.peer.Command({kMcf});
             ASSERT_TRUE(s.RunUntilFrame(0xDF));
         },
         {0xF4, 0xF4, 0xDF}},
        {"CRP after EOP: EOP again",
         [](Scripted& s) {
             ASSERT_TRUE(s.RunUntilFrame(0xF4));
             s.Run(kSecond);
             s.peer.Command({kCrp});
             ASSERT_TRUE(s.RunUntilFrame(0xF4, 2, 3 * kSecond));
         },
         {0xF4, 0xF4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PagePtr page = SmallPage(1);
        auto s = Sender({page.get()});
        OfferDis(*s, kOurDis);
        Answer(*s, 1, kCfr);
        c.script(*s);
        std::vector<uint8_t> commands;
        const auto& frames = s->peer.Frames();
        for (size_t i = 2; i < frames.size(); ++i)
            commands.push_back(frames[i].octets.empty() ? 0 : frames[i].octets[0]);
        EXPECT_EQ(commands, c.commands);
    }
}

TEST_F(T30Tx, AnswersThatComeLateOrNeverAroundTheTrainingCheck)
{
    {
        SCOPED_TRACE("CRP after the training check: DCS and a new check");
        PagePtr page = SmallPage(1);
        auto s = Sender({page.get()});
        OfferDis(*s, kOurDis);
        Answer(*s, 1, kCrp);
        ASSERT_TRUE(s->RunUntilImageEnd(2, 10 * kSecond));
        EXPECT_EQ(s->peer.FramesWith(0xC1).size(), 2u);
    }
    {
        SCOPED_TRACE("no answer to the training check: TSI, DCS one down 3.5 s later");
        PagePtr page = SmallPage(1);
        auto s = Sender({page.get()});
        OfferDis(*s, kOurDis);
        ASSERT_TRUE(s->RunUntilImageEnd(1));
        long end = s->now;
        ASSERT_TRUE(s->RunUntilFrame(0xC1, 2, 10 * kSecond));
        EXPECT_EQ(s->peer.FramesWith(0xC2).size(), 2u);
        EXPECT_EQ(DcsRates(*s), (std::vector<Bytes>{{0x5}, {0x9}}));
        long flags = s->peer.Indicators(T38_IFP_IND_V21_PREAMBLE).back().time;
        EXPECT_GE(flags - end, 800 + 28000 + 2000 - fax_test::kStep);
        EXPECT_LE(flags - end, 800 + 28000 + 2000 + 4 * fax_test::kStep);
    }
    {
        SCOPED_TRACE("no DIS within 35 s: the fax ends without success");
        PagePtr page = SmallPage(1);
        auto s = Sender({page.get()});
        ASSERT_TRUE(s->RunUntil([&] { return s->ours.Ended(); }, 40 * kSecond));
        EXPECT_EQ(s->now, 35 * kSecond);
        EXPECT_TRUE(LoggedText("dis_timer expired\n"));
        EXPECT_TRUE(s->peer.Frames().empty());
        s->ours.Done();
        EXPECT_EQ(s->ours.Result(), 0);
    }
}

}  // namespace
