// The T.38 modem emulation's packets read by spandsp's T.38 core: indicators,
// a T.30 command turned back into HDLC data and FCS verdicts, and image data.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "fax/fax_mode.h"
#include "fax/fax_modem.h"
#include "fax/hdlc.h"
#include "fax/t38_ifp.h"
#include "fax/t38_modem.h"

#include "fax_test_log.h"

namespace {

using fax_test::Collect;
using fax_test::Logged;
using fax_test::Quiet;

using Bytes = std::vector<uint8_t>;

// One packet as spandsp read it.
struct Event {
    // Set only for indicator packets. Missing also stores 99 here, which no expected text
    // contains, so a gap in the packets fails the comparison as well.
    int indicator = -1;  // -1 for data
    int dataType = -1;
    int fieldType = -1;
    Bytes data;
};

// Writes one line per event, giving types and octet counts but not the octets, so a whole packet
// sequence compares as one string. Three HDLC octets read "data 0 0 [3]"; the octets themselves
// are checked separately by the tests.
std::string Describe(const std::vector<Event>& events)
{
    std::string text;
    for (const Event& e : events) {
        // Zero is a real indicator, the one sent for silence, so the test must be >= 0 and not >
        // 0.
        if (e.indicator >= 0) {
            text += "ind " + std::to_string(e.indicator) + "\n";
            continue;
        }
        text += "data " + std::to_string(e.dataType) + " " + std::to_string(e.fieldType) + " [" +
                std::to_string(e.data.size()) + "]\n";
    }
    return text;
}

// Our emulation on a T.38 dispatcher; every packet it sends goes through
// our IFP encoder into spandsp's T.38 core.
class EmulationToSpandsp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The collected lines are shared by the tests, so what an earlier one left must go first.
        fax_test::Lines().clear();
        log = fax_log_new(Collect);
        // The dispatcher is set up before t38_modem_init, which is given its address. The user
        // pointer lets the static ToSpandsp find this fixture again.
        t38_ifp_init(&ifp, Quiet, 1);
        t38_ifp_set_tx_user(&ifp, this);
        t38_ifp_set_tx(&ifp, ToSpandsp);
        core = t38_core_init(nullptr, Indicator, Data, Missing, this, nullptr, nullptr);
        // spandsp parses data fields according to the version, so it is set before the first
        // packet arrives.
        t38_set_t38_version(core, 0);
        t38_modem_init(&state, &ifp, log);
        fax_modem_set_t38(&modem, 1);
        fax_modem_bind_t38(&modem, &state);
    }
    void TearDown() override
    {
        // The emulation goes first because it was set up on the dispatcher and the log; those two
        // are freed after it.
        t38_modem_release(&state);
        t38_core_free(core);
        t38_ifp_free(&ifp);
        fax_log_free(log);
    }

    // Joins the two stacks: the octets our encoder produced are parsed at once by spandsp, which
    // calls Indicator or Data before this returns. A rejected packet is recorded as a failure but
    // 0 is still returned, so the transmission runs on and the remaining packets can be compared.
    static int ToSpandsp(void* user, const uint8_t* octets, int length)
    {
        auto* self = static_cast<EmulationToSpandsp*>(user);
        // Consecutive numbers keep the core from reporting a gap through Missing. The counter
        // lives as long as the core, so it is not reset between the cases of one test.
        int rejected = t38_core_rx_ifp_packet(self->core, octets, length, self->seq++);
        EXPECT_EQ(rejected, 0);
        return 0;
    }
    static int Indicator(t38_core_state_t*, void* user, int indicator)
    {
        static_cast<EmulationToSpandsp*>(user)->events.push_back({indicator, -1, -1, {}});
        return 0;
    }
    static int Data(t38_core_state_t*, void* user, int dataType, int fieldType, const uint8_t* buf, int len)
    {
        Event e{-1, dataType, fieldType, {}};
        // A field without octets, such as an FCS verdict, leaves data empty; the check keeps a
        // null pointer or zero length out of assign.
        if (buf && len > 0)
            e.data.assign(buf, buf + len);
        static_cast<EmulationToSpandsp*>(user)->events.push_back(e);
        return 0;
    }
    // The packets are passed on directly and in order, so a call here means the sequence went
    // wrong. The event left behind also spoils the comparison of the event list.
    static int Missing(t38_core_state_t*, void* user, int, int)
    {
        ADD_FAILURE() << "spandsp missed a packet";
        static_cast<EmulationToSpandsp*>(user)->events.push_back({99, -1, -1, {}});
        return 0;
    }

    // Runs 20 ms transmit steps until the emulation reports the end; the
    // number of steps that returned n.
    int Transmit(int limit = 100000)
    {
        int steps = 0;
        // The limit turns a transmission without end into a failure instead of a hang: 100000
        // steps of 20 ms are 2000 seconds of signal.
        while (steps < limit) {
            // No sample buffer is needed because the emulation sends packets instead of audio; 160
            // samples at 8000 a second only state how much time passes.
            int result = fax_modem_tx(&modem, nullptr, 160);
            // The step that reports the end is not counted.
            if (result < 0)
                return steps;
            EXPECT_EQ(result, 160);
            ++steps;
        }
        ADD_FAILURE() << "the transmission did not end";
        return steps;
    }

    fax_log* log = nullptr;
    t38_ifp_state ifp{};
    t38_core_state_t* core = nullptr;
    uint16_t seq = 0;
    std::vector<Event> events;
    t38_modem_state state{};
    fax_modem modem{};
};

// One frame to send, with the fault to put into it after its FCS has been computed. The fault
// comes last and defaults to none, so {1, mcf} describes a good final frame.
struct Frame {
    int final;
    Bytes info;  // FCF and information
    enum { kGood, kBadFcs, kNotOurs } damage = kGood;
};

// The T.30 layer's transmit words: frames between flag words.
struct Command {
    uint16_t words[HDLC_BUFFER_WORDS];
    // Starts behind two flag words. The whole buffer is filled with flags first, so skipping two
    // words after a frame is enough to leave two flags there. For the one-octet MCF the frame
    // takes 5 words (address, control, FCF, two FCS octets) and count goes from 2 to 9.
    int count = 2;
    hdlc_tx_state tx{};

    explicit Command(const std::vector<Frame>& frames)
    {
        for (uint16_t& w : words)
            w = HDLC_FLAG_WORD;
        for (const Frame& f : frames) {
            int w = hdlc_frame_build(f.final, f.info.data(), static_cast<int>(f.info.size()), words + count,
                                     HDLC_BUFFER_WORDS - count);
            // Flips one bit in the last FCS word. Address, control and information stay as they
            // were, so the octets sent can still be compared while the verdict turns bad.
            if (f.damage == Frame::kBadFcs)
                words[count + w - 1] ^= 0x01;
            // Overwrites the address, the first word of the frame, after the FCS was computed over
            // the proper one.
            if (f.damage == Frame::kNotOurs)
                words[count] = 0x03;
            count += w + 2;
        }
        // The transmitter is initialised with the address of words in this same object, so the
        // Command has to stay in place until the last bit is pulled.
        hdlc_tx_init(&tx, HDLC_PREAMBLE_FLAGS, words, count);
    }
};

TEST_F(EmulationToSpandsp, CommandsGoOutAsHdlcDataWithoutTheirFcs)
{
    const Bytes dis = {0x01, 0x20, 0x77, 0x5F, 0x01, 0x01, 0xF9, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xF8};
    const Bytes csi = {0x02, 0x04, 0x04, 0x0C, 0x8C, 0x4C, 0xAC, 0x04, 0x04, 0x04, 0x04,
                       0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04};
    const Bytes mcf = {0x31};
    // Field types: 2 FCS OK, 3 FCS bad, 4 FCS OK and signal end, 5 FCS bad and signal end.
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        // One verdict per frame, in the same order. Only the last frame's verdict carries the
        // signal end.
        std::vector<int> verdicts;
    };
    const std::vector<Case> cases = {
        {"one final frame", {{1, mcf}}, {T38_IFP_FIELD_HDLC_FCS_OK_SIG_END}},
        {"CSI and DIS", {{0, csi}, {1, dis}}, {T38_IFP_FIELD_HDLC_FCS_OK, T38_IFP_FIELD_HDLC_FCS_OK_SIG_END}},
        {"a damaged final frame", {{1, dis, Frame::kBadFcs}}, {T38_IFP_FIELD_HDLC_FCS_BAD_SIG_END}},
        {"a damaged frame, then a good one", {{0, csi, Frame::kBadFcs}, {1, dis}},
         {T38_IFP_FIELD_HDLC_FCS_BAD, T38_IFP_FIELD_HDLC_FCS_OK_SIG_END}},
        {"a frame not of ours, then a good one", {{0, csi, Frame::kNotOurs}, {1, mcf}},
         {T38_IFP_FIELD_HDLC_FCS_BAD, T38_IFP_FIELD_HDLC_FCS_OK_SIG_END}},
    };
    for (const Case& c : cases) {
        // The fixture serves all the cases, so the events and log lines of the previous one are
        // dropped; the core and its sequence number carry on.
        events.clear();
        fax_test::Lines().clear();
        Command command(c.frames);
        // hdlc_tx is the bit source and receives command.tx as its user pointer, so that pointer
        // must be set before Transmit takes the first step.
        fax_modem_tx_init(&modem, FAX_MODE_V21, hdlc_tx, 0);
        fax_modem_set_source_user(&modem, &command.tx);
        int steps = Transmit();
        // 42 flags, the frames with their stuffing, 2 flags each: 14 bits a step.
        EXPECT_GE(steps, (42 * 8) / 14 - 1) << c.name;

        // Expects a single flags indicator, then for each frame a packet with address, control and
        // FCF together, one packet per further octet, and an empty packet with the verdict. MCF
        // alone gives "data 0 0 [3]" and "data 0 4 [0]"; the 21 octets of CSI give one [3] and
        // twenty [1].
        std::string expected = "ind 3\n";
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& f = c.frames[i];
            expected += "data 0 0 [3]\n";
            for (size_t k = 1; k < f.info.size(); ++k)
                expected += "data 0 0 [1]\n";
            expected += "data 0 " + std::to_string(c.verdicts[i]) + " [0]\n";
        }
        EXPECT_EQ(Describe(events), expected) << c.name;

        // The HDLC data of each frame is address, control and its octets:
        // never the FCS.
        std::vector<Bytes> frames(1);
        // Rebuilds the frames from the packets: data is appended to the open frame, and a verdict
        // closes it by opening the next. Indicators have data type -1 and are skipped.
        for (const Event& e : events) {
            if (e.dataType != T38_IFP_DATA_V21)
                continue;
            if (e.fieldType == T38_IFP_FIELD_HDLC_DATA)
                frames.back().insert(frames.back().end(), e.data.begin(), e.data.end());
            else
                frames.emplace_back();
        }
        // The last verdict opened a frame that nothing follows, so it is removed before counting.
        frames.pop_back();
        // Must stop the test on a mismatch, since the loop below indexes c.frames with the
        // positions of the rebuilt frames.
        ASSERT_EQ(frames.size(), c.frames.size()) << c.name;
        for (size_t i = 0; i < frames.size(); ++i) {
            // A foreign address is sent on as it stands, 0x03, and a frame with a bad FCS keeps
            // all its octets; only the verdict tells the receiver about the damage.
            Bytes sent = {c.frames[i].damage == Frame::kNotOurs ? uint8_t{0x03} : HDLC_ADDRESS,
                          c.frames[i].final ? HDLC_CONTROL_FINAL : HDLC_CONTROL};
            sent.insert(sent.end(), c.frames[i].info.begin(), c.frames[i].info.end());
            EXPECT_EQ(frames[i], sent) << c.name << " frame " << i;
        }
        EXPECT_TRUE(Logged("t38_modem: t38_modem_tx: HDLC data tx\n")) << c.name;
        EXPECT_TRUE(Logged("t38_modem: TX V.21 flags\n")) << c.name;
        EXPECT_TRUE(Logged("t38_modem: t38_modem_tx: HDLC done\n")) << c.name;
        // Looks only at how the first frame was judged. A wrong FCS is still logged with its data,
        // while a wrong address is expected as a "bad frame" line.
        EXPECT_TRUE(Logged(c.frames[0].damage == Frame::kGood ? "process_frame: good FCS\ndata:\n"
                           : c.frames[0].damage == Frame::kBadFcs ? "process_frame: bad FCS\ndata:\n"
                                                                  : "process_frame: bad frame\n"))
            << c.name;
    }
}

// A bit source over octets sent least significant bit first, as the T.30
// transmitter sends TCF and page data, with `extra` bits of one more octet.
struct PageBits {
    Bytes octets;
    // Counts the bits used from the last element of octets; 0 means that it is used whole. A
    // nonzero value needs at least one octet, or the total in Next would wrap below zero.
    int extra = 0;
    size_t pos = 0;

    static int Next(void* user)
    {
        auto* p = static_cast<PageBits*>(user);
        // With 300 octets and 5 extra bits the total is 2400 - 3 = 2397. Without the test for 0, a
        // page ending on a whole octet would lose its last 8 bits.
        size_t total = p->octets.size() * 8 - (p->extra ? 8 - static_cast<size_t>(p->extra) : 0);
        // The position stays where it is at the end, so further calls give -1 again.
        if (p->pos >= total)
            return -1;
        size_t i = p->pos++;
        // Position 9 is bit 1 of octet 1, counted from the least significant end.
        return (p->octets[i / 8] >> (i % 8)) & 1;
    }
};

TEST_F(EmulationToSpandsp, ImageDataGoesOutMostSignificantBitFirstInPacketsOfAtMost80)
{
    struct Case {
        const char* name;
        int mode;
        int dataType;
        // Includes the partial octet. The TCF row has 1836 whole octets, 14688 bits or 1.53 s at
        // 9600 bit/s, and one bit from the last octet.
        int octets;
        int extra;  // bits of a last partial octet
    };
    const std::vector<Case> cases = {
        {"page at V.17 14400", FAX_MODE_V17_14400_SHORT, T38_IFP_DATA_V17_14400, 5000, 0},
        {"TCF at V.29 9600: 1.53 s of zeros and one bit", FAX_MODE_V29_9600, T38_IFP_DATA_V29_9600, 1837, 1},
        {"page at V.27ter 2400 ending in 5 bits", FAX_MODE_V27TER_2400, T38_IFP_DATA_V27TER_2400, 300, 5},
        {"page at V.17 7200 long training", FAX_MODE_V17_7200_LONG, T38_IFP_DATA_V17_7200, 1000, 3},
    };
    for (const Case& c : cases) {
        events.clear();
        fax_test::Lines().clear();
        PageBits bits;
        bool tcf = c.mode == FAX_MODE_V29_9600;
        // The page pattern shifts every eight octets, so lost, repeated or swapped octets would
        // show up in the comparison; the TCF stays all zeros.
        for (int i = 0; i < c.octets; ++i)
            bits.octets.push_back(tcf ? 0 : static_cast<uint8_t>(i * 37 + (i >> 3)));
        bits.extra = c.extra;
        // A page ends in an octet of ones, so bits beyond the extra ones would be visible if they
        // were sent instead of zeros.
        if (c.extra)
            bits.octets.back() = static_cast<uint8_t>(tcf ? 0 : 0xFF);
        fax_modem_tx_init(&modem, c.mode, PageBits::Next, 0);
        fax_modem_set_source_user(&modem, &bits);
        Transmit();

        Bytes received;
        size_t dataPackets = 0;
        // No indicator is expected among the events, since setting up and stepping alone do not
        // send the training. All are of the mode's data type, and the last one is an empty signal
        // end.
        for (size_t i = 0; i < events.size(); ++i) {
            const Event& e = events[i];
            EXPECT_EQ(e.dataType, c.dataType) << c.name;
            if (i + 1 == events.size()) {
                EXPECT_EQ(e.fieldType, T38_IFP_FIELD_T4_NON_ECM_SIG_END) << c.name;
                EXPECT_TRUE(e.data.empty()) << c.name;
                continue;
            }
            EXPECT_EQ(e.fieldType, T38_IFP_FIELD_T4_NON_ECM_DATA) << c.name;
            EXPECT_GE(e.data.size(), 1u) << c.name;
            EXPECT_LE(e.data.size(), static_cast<size_t>(T38_MODEM_IMAGE_PACKET)) << c.name;
            received.insert(received.end(), e.data.begin(), e.data.end());
            ++dataPackets;
        }
        Bytes expected;
        // The source gives the least significant bit first and a packet holds the first bit at the
        // top, so the octets arrive reversed: 0x25 becomes 0xA4. For 5 extra bits the last one is
        // then masked with the low octet of 0xFF00 >> 5, which is 0xF8.
        for (uint8_t o : bits.octets)
            expected.push_back(rev[o]);
        // The partial octet goes out padded with zeros in its low bits.
        if (c.extra)
            expected.back() = static_cast<uint8_t>(expected.back() & (0xFF00 >> c.extra));
        EXPECT_EQ(received, expected) << c.name;
        EXPECT_GE(dataPackets, expected.size() / T38_MODEM_IMAGE_PACKET) << c.name;
        EXPECT_TRUE(Logged("t38_modem: t38_modem_tx: image start\n")) << c.name;
        EXPECT_TRUE(Logged("t38_modem: t38_modem_tx: image end\n")) << c.name;
    }
}

TEST_F(EmulationToSpandsp, IndicatorsOfEachMode)
{
    struct Case {
        const char* name;
        void (*send)(fax_modem*);
        int mode;
        std::string events;
        std::string log;
    };
    // For V.17 the long training indicator is one above the short one of the same rate: 8 and 9
    // for 7200, 14 and 15 for 14400. The rows marked "none" expect no packet, yet the log line
    // still appears.
    const std::vector<Case> cases = {
        {"silence", fax_modem_tx_silence, FAX_MODE_V21, "ind 0\n", "t38_modem: TX silence\n"},
        {"CNG", fax_modem_tx_cng, FAX_MODE_V21, "ind 1\n", "t38_modem: TX CNG\n"},
        {"CED", fax_modem_tx_ced, FAX_MODE_V21, "ind 2\n", "t38_modem: TX CED\n"},
        {"V.21 flags", fax_modem_tx_v21_flags, FAX_MODE_V21, "ind 3\n", "t38_modem: TX V.21 flags\n"},
        {"training of V.21: none", fax_modem_tx_training, FAX_MODE_V21, "", "TX training indicator\n"},
        {"training of V.27ter 2400", fax_modem_tx_training, FAX_MODE_V27TER_2400, "ind 4\n", "TX training indicator\n"},
        {"training of V.27ter 4800", fax_modem_tx_training, FAX_MODE_V27TER_4800, "ind 5\n", "TX training indicator\n"},
        {"training of V.29 4800: none", fax_modem_tx_training, FAX_MODE_V29_4800, "", "TX training indicator\n"},
        {"training of V.29 7200", fax_modem_tx_training, FAX_MODE_V29_7200, "ind 6\n", "TX training indicator\n"},
        {"training of V.29 9600", fax_modem_tx_training, FAX_MODE_V29_9600, "ind 7\n", "TX training indicator\n"},
        {"training of V.17 7200 long", fax_modem_tx_training, FAX_MODE_V17_7200_LONG, "ind 9\n", "TX training indicator\n"},
        {"training of V.17 7200 short", fax_modem_tx_training, FAX_MODE_V17_7200_SHORT, "ind 8\n", "TX training indicator\n"},
        {"training of V.17 9600 long", fax_modem_tx_training, FAX_MODE_V17_9600_LONG, "ind 11\n", "TX training indicator\n"},
        {"training of V.17 12000 short", fax_modem_tx_training, FAX_MODE_V17_12000_SHORT, "ind 12\n", "TX training indicator\n"},
        {"training of V.17 14400 long", fax_modem_tx_training, FAX_MODE_V17_14400_LONG, "ind 15\n", "TX training indicator\n"},
        {"training of V.17 14400 short", fax_modem_tx_training, FAX_MODE_V17_14400_SHORT, "ind 14\n", "TX training indicator\n"},
    };
    for (const Case& c : cases) {
        events.clear();
        fax_test::Lines().clear();
        // The mode is set directly, without fax_modem_tx_init, because these calls send an
        // indicator only and need no bit source.
        modem.mode = c.mode;
        c.send(&modem);
        EXPECT_EQ(Describe(events), c.events) << c.name;
        // Compares the complete log, so an additional line fails too.
        EXPECT_EQ(fax_test::Lines(), std::vector<std::string>{c.log}) << c.name;
    }
}

TEST_F(EmulationToSpandsp, TrainingIndicatorEndsATransmissionInProgress)
{
    PageBits bits;
    // 32000 bits, far more than the four steps below can pull, so the source does not end the
    // transmission by itself.
    bits.octets.assign(4000, 0x55);
    fax_modem_tx_init(&modem, FAX_MODE_V17_9600_SHORT, PageBits::Next, 0);
    fax_modem_set_source_user(&modem, &bits);
    ASSERT_EQ(fax_modem_tx(&modem, nullptr, 160), 160);
    ASSERT_EQ(fax_modem_tx(&modem, nullptr, 160), 160);

    // A set-up alone keeps the transmission going.
    fax_modem_tx_restart(&modem, FAX_MODE_V17_9600_SHORT, 0);
    // The restart keeps the image in progress and also its bit source, so the next step goes on
    // from bits.pos.
    EXPECT_EQ(state.image_active, 1);
    size_t before = bits.pos;
    ASSERT_EQ(fax_modem_tx(&modem, nullptr, 160), 160);
    // 20 ms at 9600 bit/s are 192 bits, plus the lead of 64 that early steps pull.
    EXPECT_EQ(bits.pos - before, 192u + 64u);
    // The third step counts as 2: the step that starts an image leaves the counter at 0.
    EXPECT_EQ(state.image_steps, 2);

    // The indicator ends the image, so the next step begins a new one, with the counter back at 0
    // and "image start" as its first log line.
    fax_modem_tx_training(&modem);
    EXPECT_EQ(state.image_active, 0);
    fax_test::Lines().clear();
    ASSERT_EQ(fax_modem_tx(&modem, nullptr, 160), 160);
    EXPECT_EQ(state.image_steps, 0);
    EXPECT_EQ(fax_test::Lines().front(), "t38_modem: t38_modem_tx: image start\n");
}

}  // namespace
