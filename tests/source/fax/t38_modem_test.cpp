// The T.38 modem emulation on its own: how many bits each step pulls, and
// how received frames and image data reach the T.30 layer's bit sink.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "fax/fax_chunk.h"
#include "fax/fax_mode.h"
#include "fax/fax_modem.h"
#include "fax/hdlc.h"
#include "fax/t38_modem.h"

#include "fax_test_log.h"

namespace {

using fax_test::Collect;
using fax_test::Logged;
using fax_test::Quiet;

using Bytes = std::vector<uint8_t>;

// Ignores the packets, since these tests look at the bits pulled and the emulation's state.
int Discard(void*, const uint8_t*, int)
{
    return 0;
}

// An emulation bound to one T.38 dispatcher, its packets discarded.
class Emulation : public ::testing::Test {
protected:
    void SetUp() override
    {
        fax_test::Lines().clear();
        log = fax_log_new(Collect);
        t38_ifp_init(&ifp, Quiet, 1);
        t38_ifp_set_tx(&ifp, Discard);
        t38_modem_init(&state, &ifp, log);
        fax_modem_set_t38(&modem, 1);
        fax_modem_bind_t38(&modem, &state);
    }
    void TearDown() override
    {
        t38_modem_release(&state);
        t38_ifp_free(&ifp);
        fax_log_free(log);
    }

    fax_log* log = nullptr;
    t38_ifp_state ifp{};
    t38_modem_state state{};
    fax_modem modem{};
};

// A bit source that counts the bits pulled and gives zeros until its limit.
struct Counter {
    // Counts bits handed out only; a call answered with -1 does not add to it.
    long pulled = 0;
    long limit = -1;  // -1: without end

    static int Next(void* user)
    {
        auto* c = static_cast<Counter*>(user);
        // The check for a negative limit comes first, so -1 runs on while 0 would end at the first
        // call.
        if (c->limit >= 0 && c->pulled >= c->limit)
            return -1;
        ++c->pulled;
        return 0;
    }
};

// Measures how many bits one step takes from the source: the mode's rate over n samples at 8000 a
// second, plus a lead. Fractions of a bit are carried into the next step, so the rate holds over
// time.
TEST_F(Emulation, EachStepPullsTheBitRatesShareAndALead)
{
    struct Case {
        const char* name;
        int mode;
        int n;
        std::vector<long> perStep;
    };
    // 9600 bit/s over 160 samples are 192 bits. The first 13 steps add a lead of 64, giving 256,
    // and the later ones only 4, giving 196.
    const std::vector<long> v29 = {256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 196, 196};
    // The same leads on the 288 bits that 14400 bit/s makes in 20 ms: 352, then 292.
    const std::vector<long> v17 = {352, 352, 352, 352, 352, 352, 352, 352, 352, 352, 352, 352, 352, 292, 292};
    // V.21 has a lead of 8: 300 bit/s over 160 samples are 6 bits, so 14. Over 100 samples they
    // are 3.75, so 11.75 a step; the carry makes 11, 12, 12, 12 and then 11 again. V.27ter at 8
    // samples needs 66.4, hence 66, 66, 67, 66.
    const std::vector<Case> cases = {
        {"V.21, 20 ms steps", FAX_MODE_V21, 160, {14, 14, 14, 14}},
        {"V.21, 12.5 ms steps carry the fraction", FAX_MODE_V21, 100, {11, 12, 12, 12, 11}},
        {"V.29 9600, 20 ms steps", FAX_MODE_V29_9600, 160, v29},
        {"V.17 14400 short, 20 ms steps", FAX_MODE_V17_14400_SHORT, 160, v17},
        {"V.27ter 2400, 1 ms steps carry 0.4 bits", FAX_MODE_V27TER_2400, 8, {66, 66, 67, 66}},
    };
    for (const Case& c : cases) {
        Counter counter;
        fax_modem_tx_init(&modem, c.mode, Counter::Next, 0);
        fax_modem_set_source_user(&modem, &counter);
        std::vector<long> perStep;
        for (size_t i = 0; i < c.perStep.size(); ++i) {
            long before = counter.pulled;
            EXPECT_EQ(fax_modem_tx(&modem, nullptr, c.n), c.n) << c.name;
            perStep.push_back(counter.pulled - before);
        }
        EXPECT_EQ(perStep, c.perStep) << c.name;
        // Ends the transmission so that the next case starts afresh.
        counter.limit = counter.pulled;
        EXPECT_EQ(fax_modem_tx(&modem, nullptr, c.n), -1) << c.name;
    }
}

// A mode for which the emulation has no T.38 data type must fail at the first step, before a bit
// is pulled from the source or a line is logged.
TEST_F(Emulation, ModeWithoutDataTypeFailsAtOnce)
{
    Counter counter;
    fax_modem_tx_init(&modem, FAX_MODE_V29_4800, Counter::Next, 0);
    fax_modem_set_source_user(&modem, &counter);
    EXPECT_EQ(fax_modem_tx(&modem, nullptr, 160), -1);
    EXPECT_EQ(counter.pulled, 0);
    EXPECT_TRUE(fax_test::Lines().empty());
}

// Frame words as the gateway writes them: two flag words, then each frame
// followed by two flag words.
struct FrameWords {
    uint16_t words[T38_MODEM_FRAME_WORDS];
    // The two leading flags are already in place, as the constructor fills the whole buffer with
    // flag words.
    int count = 2;

    FrameWords()
    {
        for (uint16_t& w : words)
            w = HDLC_FLAG_WORD;
    }
    // The far end reported the frame bad: data octets replace the flags after
    // it, as the gateway marks it.
    void Add(int final, const Bytes& info, bool reportedBad = false)
    {
        // The builder gets only the room left behind count. It returns the words written, and two
        // more are skipped to keep the flags that follow the frame.
        int w = hdlc_frame_build(final, info.data(), static_cast<int>(info.size()), words + count,
                                 T38_MODEM_FRAME_WORDS - count);
        count += w + 2;
        // Masking to the low octet turns the two flag words after the frame into plain data, so
        // the receiver sees no flag there and takes them as part of the frame. That moves the
        // place of the FCS and the check fails.
        if (reportedBad) {
            words[count - 2] = static_cast<uint16_t>((HDLC_FLAG_WORD + 1) & 0xFF);
            words[count - 1] = static_cast<uint16_t>(HDLC_FLAG_WORD & 0xFF);
        }
    }
};

// The T.30 side: an HDLC receiver whose handler keeps each frame's
// information octets and whether its FCS was good.
struct Receiver {
    // Initialised with pointers to this object and to buffer, so a Receiver must stay where it was
    // built.
    hdlc_rx_state rx{};
    uint8_t buffer[HDLC_RX_BUFFER]{};
    std::vector<std::string> frames;

    Receiver() { hdlc_rx_init(&rx, HDLC_MIN_FLAGS, HDLC_FLAG_THRESHOLD, buffer, HDLC_RX_BUFFER, this, Frame); }

    // Records a frame as text. A positive result is the count of information octets of a good
    // frame, and a negative one the count for a bad frame with its sign turned. Returns the final
    // flag for a good frame and -1 for a bad one.
    static int Frame(void* user, const uint8_t* frame, int length)
    {
        auto* r = static_cast<Receiver*>(user);
        uint8_t info[HDLC_RX_BUFFER];
        int final = 0;
        int n = hdlc_frame_check(&final, frame, length, info, HDLC_RX_BUFFER);
        std::string text = n > 0 ? "good" : "bad";
        int octets = n > 0 ? n : -n;
        for (int i = 0; i < octets; ++i)
            text += " " + std::to_string(info[i]);
        r->frames.push_back(text);
        return n > 0 ? final : -1;
    }
};

TEST_F(Emulation, ReceivedFramesReachTheSinkOnceACommandIsComplete)
{
    struct Case {
        const char* name;
        bool preamble;
        bool ready;
        bool final;
        std::vector<std::pair<Bytes, bool>> frames;  // information, reported bad; the last is final
        // -1 means that the reception ended, 160 that the emulation goes on waiting.
        int result;
        std::vector<std::string> delivered;
    };
    const Bytes tsi = {0xC2, 0x04, 0x04, 0x0C, 0x8C, 0x4C};
    const Bytes dcs = {0xC1, 0x00, 0x46, 0x10};
    // In the last row the two replaced flags take the place of the FCS, so the real FCS octets,
    // 228 and 142, show up as information behind the four of DCS.
    const std::vector<Case> cases = {
        {"two frames", true, true, true, {{tsi, false}, {dcs, false}}, -1,
         {"good 194 4 4 12 140 76", "good 193 0 70 16"}},
        {"no final frame yet: nothing, and the reception ends", true, true, false, {{tsi, false}}, -1, {}},
        {"no V.21 preamble", false, true, true, {{dcs, false}}, 160, {}},
        {"frames not ready", true, false, false, {{dcs, false}}, 160, {}},
        {"a final frame the far end reported bad", true, true, true, {{dcs, true}}, -1,
         {"bad 193 0 70 16 228 142"}},
    };
    for (const Case& c : cases) {
        t38_modem_reset_frames(&state);
        FrameWords words;
        // The last frame added has its final bit set in every case, even where no final frame is
        // reported. What holds the delivery back there is the state's own final_frame, not the
        // frame's contents.
        for (size_t i = 0; i < c.frames.size(); ++i)
            words.Add(i + 1 == c.frames.size() ? 1 : 0, c.frames[i].first, c.frames[i].second);
        std::copy(words.words, words.words + T38_MODEM_FRAME_WORDS, state.frame_words);
        state.frame_count = words.count;
        state.v21_preamble = c.preamble;
        state.frames_ready = c.ready;
        state.final_frame = c.final;
        // Set beforehand to show what becomes of it: a delivery leaves it at 1, and ending without
        // a final frame clears it.
        state.data_end = 1;

        Receiver receiver;
        fax_modem_rx_init(&modem, FAX_MODE_V21, hdlc_rx, 0);
        fax_modem_set_sink_user(&modem, &receiver.rx);
        fax_test::Lines().clear();
        // One call delivers the whole command, however many bits it has; the frames are not spread
        // over 20 ms steps.
        EXPECT_EQ(fax_modem_rx(&modem, nullptr, 160), c.result) << c.name;
        EXPECT_EQ(receiver.frames, c.delivered) << c.name;
        // Ending the reception clears the three flags, whether or not frames were delivered, so
        // the next command has to raise them again.
        if (c.result < 0) {
            EXPECT_EQ(state.v21_preamble, 0) << c.name;
            EXPECT_EQ(state.frames_ready, 0) << c.name;
            EXPECT_EQ(state.final_frame, 0) << c.name;
        }
        if (!c.delivered.empty()) {
            // Back to the two leading flags. The word checked next held old contents, such as the
            // first FCS octet of the second frame at index 20, and must be a flag again.
            EXPECT_EQ(state.frame_count, 2) << c.name;
            EXPECT_EQ(state.frame_words[c.frames.size() * 10], HDLC_FLAG_WORD) << c.name;
            EXPECT_TRUE(Logged("t38_modem: HDLC cleanup\n")) << c.name;
            EXPECT_EQ(state.data_end, 1) << c.name;
        } else if (c.result < 0) {
            EXPECT_EQ(state.data_end, 0) << c.name;
        }
    }
}

TEST_F(Emulation, FramesAreDeliveredAgainAfterASetUp)
{
    // A set-up between two receptions makes the frame stream start afresh.
    for (int round = 0; round < 2; ++round) {
        FrameWords words;
        words.Add(1, {0x21});
        std::copy(words.words, words.words + T38_MODEM_FRAME_WORDS, state.frame_words);
        state.frame_count = words.count;
        state.v21_preamble = state.frames_ready = state.final_frame = 1;
        // A new receiver for each round, so the frame seen in round 1 cannot be left over from
        // round 0.
        Receiver receiver;
        fax_modem_rx_init(&modem, FAX_MODE_V21, hdlc_rx, 0);
        fax_modem_set_sink_user(&modem, &receiver.rx);
        EXPECT_EQ(fax_modem_rx(&modem, nullptr, 160), -1);
        EXPECT_EQ(receiver.frames, std::vector<std::string>{"good 33"}) << round;
    }
}

struct Bits {
    std::string bits;
    // Has the same form as hdlc_rx, a user pointer and a bit, so it can stand in its place as the
    // sink.
    static void Put(void* user, int bit) { static_cast<Bits*>(user)->bits += bit ? '1' : '0'; }
};

TEST_F(Emulation, ImageChunksReachTheSinkMostSignificantBitFirst)
{
    Bits sink;
    fax_modem_rx_init(&modem, FAX_MODE_V17_9600_SHORT, Bits::Put, 0);
    fax_modem_set_sink_user(&modem, &sink);
    const uint8_t first[] = {0x80, 0x01};
    const uint8_t last[] = {0xF0};
    ASSERT_EQ(fax_chunk_queue_put(&state.chunks, first, 2), 1);

    // Nothing before the training indicator.
    EXPECT_EQ(fax_modem_rx(&modem, nullptr, 160), 160);
    EXPECT_EQ(sink.bits, "");

    state.training_seen = 1;
    EXPECT_EQ(fax_modem_rx(&modem, nullptr, 160), 160);
    EXPECT_EQ(sink.bits, "1000000000000001");
    // An empty chunk must neither add bits nor stop the delivery: the chunk behind it arrives in
    // the same step.
    ASSERT_EQ(fax_chunk_queue_put(&state.chunks, nullptr, 0), 1);
    ASSERT_EQ(fax_chunk_queue_put(&state.chunks, last, 1), 1);
    EXPECT_EQ(fax_modem_rx(&modem, nullptr, 160), 160);
    EXPECT_EQ(sink.bits, "100000000000000111110000");

    // With the queue empty, data_end finishes the reception. The step also clears data_end and
    // training_seen, so the step after it waits again instead of reporting the end twice.
    state.data_end = 1;
    EXPECT_EQ(fax_modem_rx(&modem, nullptr, 160), -1);
    EXPECT_EQ(state.data_end, 0);
    EXPECT_EQ(state.training_seen, 0);
    EXPECT_EQ(state.chunks, nullptr);
    EXPECT_EQ(fax_modem_rx(&modem, nullptr, 160), 160);
    EXPECT_EQ(sink.bits.size(), 24u);
}

TEST_F(Emulation, ReleaseFreesChunksNotDelivered)
{
    const uint8_t octets[] = {1, 2, 3};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(fax_chunk_queue_put(&state.chunks, octets, 3), 1);
    // TearDown releases the same state again, so the release must leave it fit for a second call;
    // the null pointers checked here are part of that.
    t38_modem_release(&state);
    EXPECT_EQ(state.chunks, nullptr);
    EXPECT_EQ(state.chunk, nullptr);
}

}  // namespace
