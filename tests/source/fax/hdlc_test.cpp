// HDLC framing: FCS, frame building and checking, zero-bit insertion, and the
// deserializer's flag counting, frame delivery, octet hook and stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fax/hdlc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A bit stream written the way a peer puts it on the line.
struct Line {
    std::vector<int> bits;
    int ones = 0;

    void Flags(int n)
    {
        for (int i = 0; i < n; ++i)
            for (int b = 7; b >= 0; --b)
                bits.push_back((HDLC_FLAG >> b) & 1);
        ones = 0;
    }
    void Octets(const Bytes& octets)
    {
        for (uint8_t o : octets)
            for (int b = 7; b >= 0; --b) {
                int bit = (o >> b) & 1;
                bits.push_back(bit);
                ones = bit ? ones + 1 : 0;
                if (ones == 5) {
                    bits.push_back(0);
                    ones = 0;
                }
            }
    }
    // Address, control, information and FCS.
    void Frame(const Bytes& info, bool final)
    {
        Bytes frame{HDLC_ADDRESS, final ? HDLC_CONTROL_FINAL : HDLC_CONTROL};
        frame.insert(frame.end(), info.begin(), info.end());
        uint16_t fcs = hdlc_fcs(frame.data(), static_cast<int>(frame.size()));
        frame.push_back(static_cast<uint8_t>(fcs >> 8));
        frame.push_back(static_cast<uint8_t>(fcs));
        Octets(frame);
    }
};

// A receiver that records frames, hooked octets and answers by the frame's final bit.
struct Receiver {
    hdlc_rx_state state{};
    uint8_t buffer[HDLC_RX_BUFFER];
    std::vector<Bytes> frames;
    Bytes hooked;
    int answer = -2;  // -2: answer by the control octet

    explicit Receiver(int size = HDLC_RX_BUFFER)
    {
        hdlc_rx_init(&state, HDLC_MIN_FLAGS, HDLC_FLAG_THRESHOLD, buffer, size, this, Handler);
    }
    static int Handler(void* user, const uint8_t* frame, int length)
    {
        auto* self = static_cast<Receiver*>(user);
        self->frames.emplace_back(frame, frame + length);
        if (self->answer != -2)
            return self->answer;
        int final = 0;
        uint8_t info[HDLC_RX_BUFFER];
        int n = hdlc_frame_decode(&final, frame, length, info, sizeof info);
        return n <= 0 ? -1 : final;
    }
    static void Hook(void* user, const uint8_t* octets, int count)
    {
        auto* self = static_cast<Receiver*>(user);
        self->hooked.insert(self->hooked.end(), octets, octets + count);
    }
    void Feed(const std::vector<int>& bits)
    {
        for (int b : bits)
            hdlc_rx(&state, b);
    }
};

Bytes Info(const Bytes& frame)
{
    return Bytes(frame.begin() + 2, frame.end() - 2);
}

TEST(Hdlc, FcsCheckValueOfAnIntactFrame)
{
    Bytes frame{0xFF, 0xC8, 0x01};
    uint16_t fcs = hdlc_fcs(frame.data(), 3);
    frame.push_back(static_cast<uint8_t>(fcs >> 8));
    frame.push_back(static_cast<uint8_t>(fcs));
    EXPECT_EQ(hdlc_fcs(frame.data(), 5), HDLC_FCS_GOOD);
    for (size_t i = 0; i < frame.size(); ++i)
        for (int b = 0; b < 8; ++b) {
            Bytes broken = frame;
            broken[i] ^= static_cast<uint8_t>(1 << b);
            EXPECT_NE(hdlc_fcs(broken.data(), 5), HDLC_FCS_GOOD) << i << "/" << b;
        }
}

TEST(Hdlc, FrameBuildAndCheck)
{
    const uint8_t info[] = {0x80, 0x00, 0x52};  // a DIS-like FCF and two octets
    uint16_t words[8] = {};
    EXPECT_EQ(hdlc_frame_build(1, info, 3, words, 6), 0);  // needs 7
    EXPECT_EQ(words[0], 0);
    ASSERT_EQ(hdlc_frame_build(1, info, 3, words, 7), 7);
    EXPECT_EQ(words[0], 0xFF);
    EXPECT_EQ(words[1], 0xC8);
    EXPECT_EQ(words[2], 0x80);
    EXPECT_EQ(words[4], 0x52);
    Bytes frame(words, words + 7);
    EXPECT_EQ(hdlc_fcs(frame.data(), 7), HDLC_FCS_GOOD);

    struct Case {
        const char* name;
        Bytes frame;
        int capacity;
        int check;   // hdlc_frame_check
        int decode;  // hdlc_frame_decode
        int final;   // -1: not set
    };
    Bytes bad = frame;
    bad[6] ^= 0x10;
    Bytes nonFinal(frame);
    nonFinal[1] = 0xC0;
    const std::vector<Case> cases = {
        {"good final", frame, 16, 3, 3, 1},
        {"bad FCS", bad, 16, -3, 0, 1},
        {"non-final control with the final frame's FCS", nonFinal, 16, -3, 0, 0},
        {"too short", Bytes(frame.begin(), frame.begin() + 4), 16, 0, 0, -1},
        {"no room", frame, 2, 0, 0, -1},
        {"wrong address", Bytes{0xFE, 0xC8, 0x80, 0x00, 0x52, frame[5], frame[6]}, 16, 0, 0, -1},
        {"wrong control", Bytes{0xFF, 0xC9, 0x80, 0x00, 0x52, frame[5], frame[6]}, 16, 0, 0, -1},
    };
    for (const Case& c : cases) {
        uint8_t out[16] = {};
        int final = -1;
        EXPECT_EQ(hdlc_frame_check(&final, c.frame.data(), static_cast<int>(c.frame.size()), out, c.capacity), c.check)
            << c.name;
        EXPECT_EQ(final, c.final) << c.name;
        if (c.check != 0) {
            EXPECT_EQ(Bytes(out, out + 3), Bytes(info, info + 3)) << c.name;
        }
        uint8_t decoded[16] = {};
        final = -1;
        EXPECT_EQ(hdlc_frame_decode(&final, c.frame.data(), static_cast<int>(c.frame.size()), decoded, c.capacity),
                  c.decode)
            << c.name;
        EXPECT_EQ(final, c.final) << c.name;
        if (c.decode == 0) {
            EXPECT_EQ(decoded[0], 0) << c.name << ": nothing copied";
        }
    }
}

TEST(Hdlc, SerializerSendsPreambleStuffsDataAndNeverFlags)
{
    uint16_t words[HDLC_BUFFER_WORDS];
    std::fill(std::begin(words), std::end(words), HDLC_FLAG_WORD);
    const uint8_t info[] = {0xFF, 0xFF, 0x7E, 0x3E};
    int count = 2;
    count += hdlc_frame_build(0, info, 4, words + count, HDLC_BUFFER_WORDS - count) + 2;
    ASSERT_EQ(count, 2 + 8 + 2);

    hdlc_tx_state tx;
    hdlc_tx_init(&tx, HDLC_PREAMBLE_FLAGS, words, count);
    std::vector<int> sent;
    for (int bit; (bit = hdlc_tx(&tx)) >= 0;)
        sent.push_back(bit);
    EXPECT_EQ(hdlc_tx(&tx), -1);

    Line line;
    line.Flags(HDLC_PREAMBLE_FLAGS + 2);
    line.Frame(Bytes(info, info + 4), false);
    line.Flags(2);
    EXPECT_EQ(sent, line.bits);
    // Never six ones in a row outside the flags.
    size_t frameStart = static_cast<size_t>(42 * 8);
    size_t frameEnd = sent.size() - 16;
    int ones = 0;
    for (size_t i = frameStart; i < frameEnd; ++i) {
        ones = sent[i] ? ones + 1 : 0;
        ASSERT_LE(ones, 5) << i;
    }
}

TEST(Hdlc, SerializerOfAnEmptyBufferSendsNothing)
{
    hdlc_tx_state tx;
    hdlc_tx_init(&tx, 0, nullptr, 0);
    EXPECT_EQ(hdlc_tx(&tx), -1);
}

TEST(Hdlc, OpeningFlagsMustExceedTheMinimum)
{
    for (int flags : {1, 3, 4, 15, 16, 40}) {
        Receiver rx;
        Line line;
        line.Flags(flags);
        rx.Feed(line.bits);
        EXPECT_EQ(hdlc_rx_flags_seen(&rx.state) != 0, flags > HDLC_FLAG_THRESHOLD) << flags;
        line.bits.clear();
        line.Frame({0x01}, true);
        line.Flags(1);
        rx.Feed(line.bits);
        EXPECT_EQ(rx.frames.size(), flags > 15 ? 1u : 0u) << flags;
    }
}

TEST(Hdlc, FramesFollowEachOtherAfterOneFlagUntilTheFinalOne)
{
    Receiver rx;
    Line line;
    line.Flags(20);
    line.Frame({0x42, 0x10, 0xFF, 0xFF, 0x7E}, false);
    line.Flags(1);
    line.Frame({0x80}, true);
    line.Flags(1);
    line.Frame({0x99}, true);
    line.Flags(1);
    rx.Feed(line.bits);
    ASSERT_EQ(rx.frames.size(), 2u);
    EXPECT_EQ(Info(rx.frames[0]), (Bytes{0x42, 0x10, 0xFF, 0xFF, 0x7E}));
    EXPECT_EQ(Info(rx.frames[1]), (Bytes{0x80}));
    EXPECT_TRUE(hdlc_rx_stopped(&rx.state));
}

TEST(Hdlc, BadFrameMakesTheReceiverHuntAgain)
{
    Receiver rx;
    Line line;
    line.Flags(20);
    line.Octets({0xFF, 0xC0, 0x01, 0x02, 0x03, 0x04});  // wrong FCS
    line.Flags(1);
    line.Frame({0x05}, false);  // after a single flag: not enough to restart
    line.Flags(17);
    line.Frame({0x06}, false);
    line.Flags(1);
    rx.Feed(line.bits);
    ASSERT_EQ(rx.frames.size(), 2u);
    EXPECT_EQ(Info(rx.frames[1]), (Bytes{0x06}));
    EXPECT_FALSE(hdlc_rx_stopped(&rx.state));
}

TEST(Hdlc, ShortFrameStaysInTheBufferAndIsContinued)
{
    Receiver rx;
    rx.answer = 0;
    Line line;
    line.Flags(20);
    line.Octets({0xFF, 0xC0, 0x11, 0x22});
    line.Flags(1);
    line.Octets({0x33});
    line.Flags(1);
    rx.Feed(line.bits);
    ASSERT_EQ(rx.frames.size(), 1u);
    EXPECT_EQ(rx.frames[0], (Bytes{0xFF, 0xC0, 0x11, 0x22, 0x33}));
}

TEST(Hdlc, OctetHookNeverSeesTheTwoNewestOctets)
{
    Receiver rx;
    hdlc_rx_set_octet_hook(&rx.state, Receiver::Hook);
    Line line;
    line.Flags(20);
    line.Frame({0x10, 0x20, 0x30, 0x40}, false);
    line.Flags(1);
    rx.Feed(line.bits);
    ASSERT_EQ(rx.frames.size(), 1u);
    EXPECT_EQ(rx.hooked, (Bytes{0xFF, 0xC0, 0x10, 0x20, 0x30, 0x40}));
}

TEST(Hdlc, OverlongFrameIsDroppedAndHuntingResumes)
{
    Receiver rx(16);
    Line line;
    line.Flags(20);
    line.Frame(Bytes(20, 0x55), false);
    line.Flags(20);
    line.Frame({0x01, 0x02}, false);
    line.Flags(1);
    rx.Feed(line.bits);
    ASSERT_EQ(rx.frames.size(), 1u);
    EXPECT_EQ(Info(rx.frames[0]), (Bytes{0x01, 0x02}));
}

TEST(Hdlc, NegativeBitStopsUntilInitialisedAgain)
{
    Receiver rx;
    hdlc_rx(&rx.state, -1);
    EXPECT_TRUE(hdlc_rx_stopped(&rx.state));
    Line line;
    line.Flags(20);
    line.Frame({0x01}, false);
    line.Flags(1);
    rx.Feed(line.bits);
    EXPECT_TRUE(rx.frames.empty());
    hdlc_rx_init(&rx.state, HDLC_MIN_FLAGS, HDLC_FLAG_THRESHOLD, rx.buffer, HDLC_RX_BUFFER, &rx, Receiver::Handler);
    rx.Feed(line.bits);
    EXPECT_EQ(rx.frames.size(), 1u);
}

TEST(Hdlc, SerializerAndDeserializerRoundTrip)
{
    uint16_t words[HDLC_BUFFER_WORDS];
    std::fill(std::begin(words), std::end(words), HDLC_FLAG_WORD);
    std::vector<Bytes> infos = {{0x40, 0x01}, Bytes(200, 0xFF), {0x7E, 0x7E, 0x7C, 0x3F}, {0x2C}};
    int count = 2;
    for (size_t i = 0; i < infos.size(); ++i)
        count += hdlc_frame_build(i + 1 == infos.size(), infos[i].data(), static_cast<int>(infos[i].size()),
                                  words + count, HDLC_BUFFER_WORDS - count) +
                 2;
    hdlc_tx_state tx;
    hdlc_tx_init(&tx, HDLC_PREAMBLE_FLAGS, words, count);
    Receiver rx;
    for (int bit; (bit = hdlc_tx(&tx)) >= 0;)
        hdlc_rx(&rx.state, bit);
    ASSERT_EQ(rx.frames.size(), infos.size());
    for (size_t i = 0; i < infos.size(); ++i)
        EXPECT_EQ(Info(rx.frames[i]), infos[i]) << i;
    EXPECT_TRUE(hdlc_rx_stopped(&rx.state));
}

TEST(Hdlc, ReversalTables)
{
    EXPECT_EQ(rev[0x01], 0x80);
    EXPECT_EQ(rev[0xC8], 0x13);
    EXPECT_EQ(rev[0x7E], 0x7E);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(rev[rev[static_cast<size_t>(i)]], i);
        EXPECT_EQ(symtab[static_cast<size_t>(i)], rev[static_cast<size_t>(i)]);
    }
}

}  // namespace
