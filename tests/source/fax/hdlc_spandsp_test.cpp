// HDLC against spandsp: our FCS equals its CRC-ITU, and bit streams decode both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "fax/hdlc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// spandsp holds octets least significant bit first: the reverse of ours.
Bytes Reversed(const Bytes& octets)
{
    Bytes out;
    for (uint8_t o : octets)
        out.push_back(rev[o]);
    return out;
}

// Mostly ones: the most stuffing a frame can need.
Bytes LongFrame()
{
    Bytes frame{0xFF, 0xC0};
    frame.resize(250, 0xFF);
    return frame;
}

// T.30-like frames in our order: address, control, FCF and information.
const std::vector<Bytes>& Frames()
{
    static const std::vector<Bytes> frames = {
        {0xFF, 0xC8, 0x01},
        {0xFF, 0xC0, 0x02, 0x04, 0x0C, 0x0C, 0x2C, 0x4C, 0xAC, 0x1C, 0x04, 0x04, 0x04, 0x04},
        {0xFF, 0xC8, 0x80, 0x00, 0xCE, 0xF4, 0x80},
        {0xFF, 0xC8, 0x7E, 0x7E, 0xFF, 0xFF, 0xFF, 0x3F},
        LongFrame(),
    };
    return frames;
}

TEST(HdlcSpandsp, FcsEqualsCrcItu16)
{
    for (const Bytes& frame : Frames()) {
        uint16_t ours = hdlc_fcs(frame.data(), static_cast<int>(frame.size()));
        // spandsp appends the complemented CRC low octet first, in its own bit order.
        Bytes theirs = Reversed(frame);
        theirs.resize(theirs.size() + 2);
        int withCrc = crc_itu16_append(theirs.data(), static_cast<int>(frame.size()));
        ASSERT_EQ(withCrc, static_cast<int>(frame.size()) + 2);
        EXPECT_EQ(ours >> 8, rev[theirs[frame.size()]]) << frame.size();
        EXPECT_EQ(ours & 0xFF, rev[theirs[frame.size() + 1]]) << frame.size();
        EXPECT_TRUE(crc_itu16_check(theirs.data(), withCrc));
        // And our check value over the frame with its FCS.
        Bytes whole = frame;
        whole.push_back(static_cast<uint8_t>(ours >> 8));
        whole.push_back(static_cast<uint8_t>(ours));
        EXPECT_EQ(hdlc_fcs(whole.data(), static_cast<int>(whole.size())), HDLC_FCS_GOOD);
    }
}

struct SpandspFrames {
    std::vector<Bytes> good;
    int bad = 0;

    static void Handler(void* user, const uint8_t* pkt, int len, int ok)
    {
        if (len < 0)
            return;  // a status report, not a frame
        auto* self = static_cast<SpandspFrames*>(user);
        if (ok)
            self->good.emplace_back(pkt, pkt + len);
        else
            ++self->bad;
    }
};

TEST(HdlcSpandsp, OurBitStreamDecodesWithSpandsp)
{
    std::vector<uint16_t> words(HDLC_BUFFER_WORDS, HDLC_FLAG_WORD);
    int count = 2;
    for (const Bytes& frame : Frames()) {
        Bytes info(frame.begin() + 2, frame.end());
        count += hdlc_frame_build(frame[1] == HDLC_CONTROL_FINAL, info.data(), static_cast<int>(info.size()),
                                  words.data() + count, HDLC_BUFFER_WORDS - count) +
                 2;
    }
    ASSERT_LE(count, HDLC_BUFFER_WORDS);
    hdlc_tx_state tx;
    hdlc_tx_init(&tx, HDLC_PREAMBLE_FLAGS, words.data(), count);

    SpandspFrames received;
    hdlc_rx_state_t* theirs = ::hdlc_rx_init(nullptr, FALSE, FALSE, 5, SpandspFrames::Handler, &received);
    for (int bit; (bit = hdlc_tx(&tx)) >= 0;)
        hdlc_rx_put_bit(theirs, bit);
    hdlc_rx_free(theirs);

    EXPECT_EQ(received.bad, 0);
    ASSERT_EQ(received.good.size(), Frames().size());
    for (size_t i = 0; i < Frames().size(); ++i)
        EXPECT_EQ(received.good[i], Reversed(Frames()[i])) << i;
}

struct OurFrames {
    hdlc_rx_state state{};
    uint8_t buffer[HDLC_RX_BUFFER];
    std::vector<Bytes> info;
    int bad = 0;

    static int Handler(void* user, const uint8_t* frame, int length)
    {
        auto* self = static_cast<OurFrames*>(user);
        int final = 0;
        uint8_t out[HDLC_RX_BUFFER];
        int n = hdlc_frame_check(&final, frame, length, out, sizeof out);
        if (n <= 0) {
            ++self->bad;
            return -1;
        }
        Bytes whole{frame[0], frame[1]};
        whole.insert(whole.end(), out, out + n);
        self->info.push_back(whole);
        return 0;  // keep receiving: spandsp's frames follow each other
    }
};

TEST(HdlcSpandsp, SpandspBitStreamDecodesWithOurs)
{
    std::unique_ptr<hdlc_tx_state_t, int (*)(hdlc_tx_state_t*)> theirs(
        ::hdlc_tx_init(nullptr, FALSE, 2, FALSE, nullptr, nullptr), hdlc_tx_free);
    constexpr int kPreamble = 40;
    hdlc_tx_flags(theirs.get(), kPreamble);
    OurFrames ours;
    ::hdlc_rx_init(&ours.state, HDLC_MIN_FLAGS, HDLC_FLAG_THRESHOLD, ours.buffer, HDLC_RX_BUFFER, &ours,
                   OurFrames::Handler);
    for (int i = 0; i < kPreamble * 8; ++i)
        hdlc_rx(&ours.state, hdlc_tx_get_bit(theirs.get()));
    for (const Bytes& frame : Frames()) {
        Bytes octets = Reversed(frame);
        ASSERT_EQ(hdlc_tx_frame(theirs.get(), octets.data(), octets.size()), 0) << frame.size();
        // Every bit of this frame, stuffing and closing flag included, then idle flags.
        size_t bits = (octets.size() + 2) * 10 + 32;
        for (size_t i = 0; i < bits; ++i)
            hdlc_rx(&ours.state, hdlc_tx_get_bit(theirs.get()));
    }
    EXPECT_EQ(ours.bad, 0);
    EXPECT_EQ(ours.info, Frames());
}

}  // namespace
