// The T.30 receiver behind our gateway against a far end written in the
// test: what it announces, how it judges DCS and the training check, how
// pages reach the callbacks and how it answers repeated, bad and missing
// commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fax/hdlc.h"
#include "fax/t30_frames.h"
#include "fax/t30_resolution.h"
#include "fax/t30rx.h"
#include "fax/t38_iaf.h"

#include "fax_test_link.h"
#include "fax_test_log.h"
#include "fax_test_script.h"
#include "read_file.h"

namespace {

using fax_test::Bytes;
using fax_test::LoggedText;
using fax_test::Scripted;

// Line time is counted in 8 kHz sample periods, so a second of it is 8000 whatever the real time a
// test takes.
constexpr long kSecond = 8000;

// The sender's frames, FCF first, in line order (X bit set).
const Bytes kTsi = {0xC2, 0x0C, 0x8C, 0x4C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04,
                    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04};
const Bytes kMps = {0xF2};
const Bytes kEop = {0xF4};
const Bytes kDcn = {0xDF};
const Bytes kCrp = {0xD8};
const Bytes kFnv = {0xD3, 0x00};

// DCS with the rate code in bits 11-14, fine resolution (bit 15) and 2D
// coding (bit 16), and further information octets as given.
Bytes Dcs(int rateCode, bool fine, bool twoDimensional, const Bytes& more = {0x11, 0x00})
{
    // The first octet is the FCF, so bit 1 is the top bit of the second. Code 0x9, fine and 1D
    // give 0x40 | 0x24 | 0x02 = 0x66, which is 0110 0110 for bits 9 to 16. The code must fit in
    // four bits, or the shift would run into bit 10.
    Bytes dcs = {0xC1, 0x20, static_cast<uint8_t>(0x40 | rateCode << 2 | (fine ? 0x02 : 0) | (twoDimensional ? 1 : 0))};
    dcs.insert(dcs.end(), more.begin(), more.end());
    return dcs;
}

constexpr int kV17_14400 = 0x1;
constexpr int kV17_9600 = 0x9;

Bytes Zeros(size_t n)
{
    return Bytes(n, 0x00);
}

class T30Rx : public ::testing::Test {
protected:
    // The log lines are shared by all tests in the program, so counts and searches would otherwise
    // find what an earlier test logged.
    void SetUp() override { fax_test::Lines().clear(); }

    // Waits for our CSI and DIS, answers with TSI and the DCS, sends a
    // training check of `tcf` octets at V.17 9600 and waits for the answer.
    static void Train(Scripted& s, const Bytes& dcs, const Bytes& tcf)
    {
        // An ASSERT that fails in here leaves this helper but not the test that called it.
        ASSERT_TRUE(s.RunUntilFrame(0x01)) << "no DIS";
        s.peer.Command({kTsi, dcs});
        s.Run(kSecond / 2);
        s.peer.Image(T38_IFP_IND_V17_9600_LONG_TRAINING, T38_IFP_DATA_V17_9600, tcf);
        // CFR (0x21) and FTT (0x22) are counted together, and the wait is for the sum to grow.
        // Answers from an earlier training therefore do not end it, and either verdict does; the
        // caller then looks at the last frame.
        size_t answers = s.peer.FramesWith(0x21).size() + s.peer.FramesWith(0x22).size();
        ASSERT_TRUE(s.RunUntil(
            [&] { return s.peer.FramesWith(0x21).size() + s.peer.FramesWith(0x22).size() > answers; }, 5 * kSecond))
            << "no CFR or FTT";
    }
    // One page of image data, then the post-page command; waits for the answer.
    static void Page(Scripted& s, const Bytes& data, const Bytes& command)
    {
        s.Run(kSecond / 2);
        s.peer.Image(T38_IFP_IND_V17_9600_SHORT_TRAINING, T38_IFP_DATA_V17_9600, data);
        s.Run(kSecond);
        // Any new frame of ours counts as the answer, so callers that care which one it was must
        // check the last frame themselves.
        size_t before = s.peer.Frames().size();
        s.peer.Command({command});
        ASSERT_TRUE(s.RunUntil([&] { return s.peer.Frames().size() > before; }, 5 * kSecond)) << "no answer";
    }
    // The test's data is in line order, while the pages arrive at the callbacks with the bits of
    // each octet reversed: 0x35 sent is 0xAC received.
    static Bytes Reversed(const Bytes& octets)
    {
        Bytes out;
        for (uint8_t o : octets)
            out.push_back(rev[o]);
        return out;
    }
};

TEST_F(T30Rx, AnnouncesItselfUntilADcsComes)
{
    Scripted s(nullptr, "+1 555 0199");
    // 71 s of line time: past the 60 s timer and the 0.8 s pause before it, with room to spare.
    s.Run(61 * kSecond + 10 * kSecond);

    // Silence, then CED 0.8 s after the start, then V.21 flags 80 ms later.
    auto ced = s.peer.Indicators(T38_IFP_IND_CED);
    ASSERT_EQ(ced.size(), 1u);
    // 0.8 s is 6400 periods. The two steps of slack are for a change that becomes visible only
    // when a step ends.
    EXPECT_GE(ced[0].time, 6400);
    EXPECT_LE(ced[0].time, 6400 + 2 * fax_test::kStep);
    EXPECT_FALSE(s.peer.Indicators(T38_IFP_IND_NO_SIGNAL).empty());
    EXPECT_LT(s.peer.Indicators(T38_IFP_IND_NO_SIGNAL)[0].time, ced[0].time);

    // CSI: the identifier last character first, each bit-reversed, padded
    // with spaces; then DIS, final.
    const auto& frames = s.peer.Frames();
    ASSERT_GE(frames.size(), 2u);
    Bytes csi = {0x02};
    std::string ident = "+1 555 0199";
    for (auto it = ident.rbegin(); it != ident.rend(); ++it)
        csi.push_back(symtab[static_cast<uint8_t>(*it)]);
    // One octet of FCF and 20 of identifier.
    csi.resize(21, symtab[' ']);
    EXPECT_EQ(frames[0].octets, csi);
    EXPECT_FALSE(frames[0].final);
    const Bytes dis = {0x01, 0x20, 0x77, 0x5F, 0x01, 0x01, 0xF9, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xF8};
    EXPECT_EQ(frames[1].octets, dis);
    EXPECT_TRUE(frames[1].final);

    // CSI and DIS again every 6 s after each has gone out, until the DCS
    // timer ends the reception 60 s after the first.
    auto dises = s.peer.FramesWith(0x01);
    auto flags = s.peer.Indicators(T38_IFP_IND_V21_PREAMBLE);
    ASSERT_GE(dises.size(), 6u);
    // Every DIS has one flag preamble before its CSI, so the i-th preamble opens the command that
    // the i-th DIS closes. The gap checks below rely on this pairing.
    ASSERT_EQ(flags.size(), dises.size());
    for (size_t i = 1; i < dises.size(); ++i) {
        // Measured from the end of one command to the start of the next, because the repeat timer
        // runs from when the command has gone out. Measuring from DIS to DIS would add the time
        // taken by flags and frames.
        long gap = flags[i].time - dises[i - 1].time;
        EXPECT_GE(gap, 6 * kSecond) << i;
        EXPECT_LE(gap, 6 * kSecond + kSecond / 2) << i;
    }
    EXPECT_TRUE(s.ours.Ended());
    EXPECT_TRUE(LoggedText("dcs_timer expired\n"));
    // The timer starts with the pause before the first DIS, a step after CED.
    EXPECT_GE(s.now, ced[0].time + 60 * kSecond);
    EXPECT_LE(s.now, ced[0].time + 60 * kSecond + 2 * fax_test::kStep);
}

TEST_F(T30Rx, TrainingCheckIsGoodFromOneSecondOfZeros)
{
    struct Case {
        const char* name;
        Bytes tcf;
        uint8_t answer;
    };
    // One second at 9600 bit/s is 9600 bits, or 1200 octets. Ones after enough zeros do no harm.
    Bytes mixed = Zeros(1200);
    mixed.insert(mixed.end(), 50, 0xFF);
    // 1199 octets give 9592 zero bits. The 300 octets of ones make this check longer than the good
    // ones, so passing it would mean that length was judged and not zeros.
    Bytes short1 = Zeros(1199);
    short1.insert(short1.end(), 300, 0xFF);
    const Case cases[] = {
        {"exactly the bit rate in zeros", Zeros(1200), 0x21},
        {"zeros and ones", mixed, 0x21},
        {"8 zeros short", short1, 0x22},
        {"no training data", {}, 0x22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s(nullptr, "");
        Train(s, Dcs(kV17_9600, true, false), c.tcf);
        // The last frame is the verdict, as CSI and DIS went out before it.
        EXPECT_EQ(s.peer.Frames().back().octets, Bytes{c.answer});
        EXPECT_TRUE(s.peer.Frames().back().final);
    }
}

// A sender that falls back in rate moves the receiver down its mode table, and a later DCS cannot
// move it up again.
TEST_F(T30Rx, EachDcsSearchesTheTableFromTheCurrentEntry)
{
    // One receiver serves all three trainings, since the current table entry must carry over from
    // one DCS to the next.
    Scripted s(nullptr, "");
    // 14400 selects the first entry; a bad check, then 9600 the third.
    Train(s, Dcs(kV17_14400, true, false), {});
    EXPECT_EQ(s.peer.Frames().back().octets, Bytes{0x22});
    s.peer.Command({kTsi, Dcs(kV17_9600, true, false)});
    s.Run(kSecond / 2);
    s.peer.Image(T38_IFP_IND_V17_9600_LONG_TRAINING, T38_IFP_DATA_V17_9600, {});
    // Waits for the second FTT; the first answered the check at 14400.
    ASSERT_TRUE(s.RunUntilFrame(0x22, 2));
    // 14400 again does not climb back: the check is still judged at 9600.
    s.peer.Command({kTsi, Dcs(kV17_14400, true, false)});
    s.Run(kSecond / 2);
    // At 14400 bit/s a second of zeros would be 1800 octets, so 1200 pass only if the receiver
    // still judges at 9600. CFR here is the proof that the entry did not change.
    s.peer.Image(T38_IFP_IND_V17_14400_LONG_TRAINING, T38_IFP_DATA_V17_14400, Zeros(1200));
    ASSERT_TRUE(s.RunUntilFrame(0x21));
    EXPECT_TRUE(LoggedText("selected mode 0 - V.17/14400bps/short\n"));
    EXPECT_TRUE(LoggedText("selected mode 2 - V.17/9600bps/short\n"));
    // The second and the third check both used entry 2; the first used entry 0.
    EXPECT_EQ(fax_test::CountText("tcf: modem 2 - V.17/9600bps/long\n"), 2);
}

TEST_F(T30Rx, DcsGivesTheCodingAndResolutionOfThePages)
{
    struct Case {
        const char* name;
        Bytes dcs;
        int twoDimensional;
        t30_resolution resolution;
    };
    // Octets 4 to 14 of a long DCS: bits 41-43 are in octet 6, 105-109 in octet 14.
    auto longDcs = [](bool fine, uint8_t octet6, uint8_t octet14) {
        // Bit 41 is 0x80 of octet 6 and bit 43 is 0x20; bit 106 is 0x40 of octet 14. The lowest
        // bit of an octet says that another follows, so the values passed for octet 6 keep it set
        // and those for octet 14 leave it clear.
        return Dcs(kV17_9600, fine, false, {0x11, 0x01, 0x01, octet6, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, octet14});
    };
    // The cases fix the precedence: bit 15 beats everything, octet 14 beats octet 6, and within
    // octet 6 the lower bit number wins. Where two bits are set in one case, a changed order of
    // tests in the receiver would show.
    const Case cases[] = {
        {"standard 1D", Dcs(kV17_9600, false, false), 0, t30_resolution::R15_0},
        {"fine 2D", Dcs(kV17_9600, true, true), 1, t30_resolution::R15_1},
        {"fine wins over bits 41-43 and 105-109", longDcs(true, 0xE1, 0xF8), 0, t30_resolution::R15_1},
        {"bit 41", longDcs(false, 0x81, 0x00), 0, t30_resolution::R41_1},
        {"bit 42 before 43", longDcs(false, 0x61, 0x00), 0, t30_resolution::R42_1},
        {"bit 43", longDcs(false, 0x21, 0x00), 0, t30_resolution::R43_1},
        {"bit 106 after bit 41", longDcs(false, 0x81, 0x40), 0, t30_resolution::R106_1},
        {"bit 107", longDcs(false, 0x01, 0x20), 0, t30_resolution::R107_1},
        {"bit 109", longDcs(false, 0x01, 0x08), 0, t30_resolution::R108_1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s(nullptr, "");
        Train(s, c.dcs, Zeros(1200));
        // Coding and resolution reach the test with the opening of a page, so a page must be sent
        // even though its two octets are no real image.
        Page(s, {0x12, 0x34}, kEop);
        ASSERT_EQ(s.ours.Pages().size(), 1u);
        EXPECT_EQ(s.ours.Pages()[0].twoDimensional, c.twoDimensional);
        EXPECT_EQ(s.ours.Pages()[0].resolution, c.resolution);
    }
}

TEST_F(T30Rx, PagesReachTheCallbacksAndPostPageCommandsAreConfirmed)
{
    Scripted s(nullptr, "");
    Train(s, Dcs(kV17_9600, true, false), Zeros(1200));
    EXPECT_EQ(s.peer.Frames().back().octets, Bytes{0x21});
    // Octets that differ from their own reversal, such as 0x80 and 0x01, show that bits are
    // reversed within octets and that the octets keep their order.
    Bytes page1 = {0x00, 0x80, 0x01, 0xFF, 0x35};
    // 0x5A reads the same in both directions, so this page checks that a long run of data arrives
    // complete and says nothing of bit order.
    Bytes page2(5000, 0x5A);
    Page(s, page1, kMps);
    EXPECT_EQ(s.peer.Frames().back().octets, Bytes{0x31});
    Page(s, page2, kEop);
    EXPECT_EQ(s.peer.Frames().back().octets, Bytes{0x31});
    s.Run(kSecond);
    s.peer.Command({kDcn});
    // EOP and its confirmation do not end the reception; it goes on until the sender's DCN.
    ASSERT_TRUE(s.RunUntil([&] { return s.ours.Ended(); }, 5 * kSecond));
    EXPECT_TRUE(LoggedText("reception end\n"));
    s.ours.Done();
    // 2 stands for a reception in which EOP was confirmed and DCN came after it.
    EXPECT_EQ(s.ours.Result(), 2);
    EXPECT_EQ(s.ours.Page(), 2);
    ASSERT_EQ(s.ours.Pages().size(), 2u);
    EXPECT_EQ(s.ours.Pages()[0].number, 1);
    EXPECT_EQ(s.ours.Pages()[0].octets, Reversed(page1));
    EXPECT_EQ(s.ours.Pages()[1].number, 2);
    EXPECT_EQ(s.ours.Pages()[1].octets, Reversed(page2));
    EXPECT_TRUE(s.ours.Pages()[1].closed);
}

TEST_F(T30Rx, RepeatedAndOtherCommandsAreAnswered)
{
    struct Case {
        const char* name;
        // Runs after a training that succeeded, which is why every list of answers begins with
        // CFR, 0x21.
        std::function<void(Scripted&)> script;
        std::vector<Bytes> answers;  // our frames after the CSI and DIS
        std::vector<int> pages;      // page numbers opened
    };
    const Case cases[] = {
        {"MPS again while the next page is awaited",
         [](Scripted& s) {
             Page(s, {0x11}, kMps);
             s.Run(kSecond);
             s.peer.Command({kMps});
             // The sender repeats MPS when it has missed our confirmation. The receiver must
             // confirm again without counting another page, so the next one is still number 2.
             ASSERT_TRUE(s.RunUntilFrame(0x31, 2));
             Page(s, {0x22}, kEop);
         },
         {{0x21}, {0x31}, {0x31}, {0x31}},
         {1, 2}},
        {"DCS again during the first page (our CFR was lost)",
         [](Scripted& s) {
             s.Run(kSecond);
             // The receiver is already waiting for page 1 here. It has to leave that state, train
             // again and confirm, and the page that then comes must still be number 1.
             s.peer.Command({kTsi, Dcs(kV17_9600, true, false)});
             s.Run(kSecond / 2);
             s.peer.Image(T38_IFP_IND_V17_9600_LONG_TRAINING, T38_IFP_DATA_V17_9600, Zeros(1200));
             ASSERT_TRUE(s.RunUntilFrame(0x21, 2));
             Page(s, {0x11}, kMps);
             Page(s, {0x22}, kEop);
         },
         {{0x21}, {0x21}, {0x31}, {0x31}},
         {1, 2}},
        {"CRP repeats the last response",
         [](Scripted& s) {
             s.Run(kSecond / 2);
             s.peer.Command({kCrp});
             // CFR was the last response, so a second CFR is what CRP must bring.
             ASSERT_TRUE(s.RunUntilFrame(0x21, 2));
         },
         {{0x21}, {0x21}},
         {}},
        {"FNV is answered with DCN",
         [](Scripted& s) {
             s.Run(kSecond / 2);
             s.peer.Command({kFnv});
             // 0x5F is our DCN: the receiver gives up the call instead of repeating anything, and
             // then ends without waiting for the sender.
             ASSERT_TRUE(s.RunUntilFrame(0x5F));
             ASSERT_TRUE(s.RunUntil([&] { return s.ours.Ended(); }, 5 * kSecond));
         },
         {{0x21}, {0x5F}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s(nullptr, "");
        Train(s, Dcs(kV17_9600, true, false), Zeros(1200));
        c.script(s);
        std::vector<Bytes> answers;
        for (const auto& f : s.peer.Frames())
            if (f.octets != Bytes{} && f.octets[0] != 0x01 && f.octets[0] != 0x02)
                answers.push_back(f.octets);
        // Compared as a whole list, so an extra, missing or misplaced answer fails as well as a
        // wrong one.
        EXPECT_EQ(answers, c.answers);
        std::vector<int> pages;
        for (const auto& p : s.ours.Pages())
            pages.push_back(p.number);
        EXPECT_EQ(pages, c.pages);
    }
}

TEST_F(T30Rx, BadFrames)
{
    {
        SCOPED_TRACE("a bad TSI does not cost the DCS after it");
        fax_test::Lines().clear();
        Scripted s(nullptr, "");
        ASSERT_TRUE(s.RunUntilFrame(0x01));
        // The flags mark which frames of the command go out with a bad check sequence, here the
        // TSI. The DCS in the same command must still be taken.
        s.peer.Command({kTsi, Dcs(kV17_9600, true, false)}, {true, false});
        s.Run(kSecond / 2);
        s.peer.Image(T38_IFP_IND_V17_9600_LONG_TRAINING, T38_IFP_DATA_V17_9600, Zeros(1200));
        ASSERT_TRUE(s.RunUntilFrame(0x21));
        EXPECT_EQ(fax_test::CountText("bad crc\n"), 1);
    }
    {
        SCOPED_TRACE("a bad frame before any DCS brings CSI and DIS again after 80 ms");
        fax_test::Lines().clear();
        Scripted s(nullptr, "");
        ASSERT_TRUE(s.RunUntilFrame(0x01));
        s.Run(kSecond);
        s.peer.Command({kTsi, Dcs(kV17_9600, true, false)}, {false, true});
        long sent = s.now;
        ASSERT_TRUE(s.RunUntilFrame(0x01, 2));
        auto flags = s.peer.Indicators(T38_IFP_IND_V21_PREAMBLE);
        ASSERT_EQ(flags.size(), 2u);
        // A repeat within a second can only come from the bad frame, since the ordinary one is 6 s
        // after the last DIS.
        EXPECT_LE(flags[1].time - sent, kSecond);
    }
    {
        SCOPED_TRACE("three bad frames in a row end the reception");
        fax_test::Lines().clear();
        Scripted s(nullptr, "");
        // After training a DCS is known, so a bad frame no longer brings CSI and DIS again and the
        // count of bad frames can run up to three.
        Train(s, Dcs(kV17_9600, true, false), Zeros(1200));
        for (int i = 0; i < 3; ++i) {
            s.Run(kSecond);
            s.peer.Command({kMps}, {true});
        }
        ASSERT_TRUE(s.RunUntil([&] { return s.ours.Ended(); }, 2 * kSecond));
        // A negative result from the step tells a reception that failed from one that ended in
        // order.
        EXPECT_EQ(s.ours.LastResult(), -1);
        EXPECT_EQ(fax_test::CountText("bad crc\n"), 3);
    }
}

TEST_F(T30Rx, WithoutPageCallbacksPagesGoToRawFiles)
{
    // The receiver is given a pointer into this string and no copy of it. Declared before the
    // Scripted object, the string is destroyed after it.
    std::string prefix = ::testing::TempDir() + "t30rx_raw";
    std::string file = prefix + "_1D_page_0001.g3";
    // The file name carries the coding and the page number, which are the same on every run, so an
    // old file has to go first.
    std::remove(file.c_str());
    Scripted s(nullptr, "");
    // Must come before the first page opens, because the absence of callbacks is what sends the
    // data to a file.
    t30rx_set_page_callbacks(&s.ours.State()->t30.rx, nullptr, nullptr, nullptr, nullptr);
    s.ours.State()->t30.rx.page_prefix = prefix.c_str();
    Train(s, Dcs(kV17_9600, true, false), Zeros(1200));
    Page(s, {0x01, 0x02, 0xF0}, kEop);
    // Done comes before the read so that the reception is over and the file complete.
    s.ours.Done();
    const Bytes written = ReadFileBytes(file);
    // Raw files have the bit order the callbacks get: 0x01, 0x02, 0xF0 on the line become 0x80,
    // 0x40, 0x0F.
    EXPECT_EQ(written, Reversed({0x01, 0x02, 0xF0}));
}

}  // namespace
