// Frame headers: byte layout, flags and the length checks of both readers.
#include <gtest/gtest.h>

#include "iax/iax_frame.h"
#include "iax/iax_protocol.h"
#include "source/iax/iax_test_support.h"

using iaxtest::Bytes;

namespace {

TEST(IaxFrameHeader, FullHeaderLayout)
{
    iax2_full_header h{};
    h.source_callno = 0x1234;
    h.dest_callno = 0x0567;
    h.retransmission = 1;
    h.ts = 0x01020304;
    h.oseqno = 7;
    h.iseqno = 9;
    h.frame_type = IAX_FRAME_IAX;
    h.packed_subclass = IAX_COMMAND_NEW;
    Bytes out(12);
    ASSERT_EQ(iax_write_full_header(out.data(), out.size(), &h), 12);
    EXPECT_EQ(out, (Bytes{0x92, 0x34, 0x85, 0x67, 1, 2, 3, 4, 7, 9, 6, 1}));

    iax2_full_header back{};
    ASSERT_EQ(iax_read_full_header(out.data(), out.size(), &back), 0);
    EXPECT_EQ(back.source_callno, 0x1234);
    EXPECT_EQ(back.dest_callno, 0x0567);
    EXPECT_EQ(back.retransmission, 1);
    EXPECT_EQ(back.ts, 0x01020304u);
    EXPECT_EQ(back.oseqno, 7);
    EXPECT_EQ(back.iseqno, 9);
}

TEST(IaxFrameHeader, MiniHeaderLayout)
{
    iax2_mini_header h{0x0102, 0xa0b0};
    Bytes out(4);
    ASSERT_EQ(iax_write_mini_header(out.data(), out.size(), &h), 4);
    EXPECT_EQ(out, (Bytes{0x01, 0x02, 0xa0, 0xb0}));
}

struct ReadCase {
    const char* name;
    Bytes datagram;
    int full;
    int mini;
};

TEST(IaxFrameHeader, ReadersCheckLengthAndKindTable)
{
    const std::vector<ReadCase> cases = {
        {"empty", {}, -1, -1},
        {"eleven-byte full frame", {0x80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 6}, -1, -1},
        {"twelve-byte full frame", {0x80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 6, 2}, 0, -1},
        {"three-byte mini frame", {0x00, 1, 0}, -1, -1},
        {"four-byte mini frame", {0x00, 1, 0, 20}, -1, 0},
    };
    for (const ReadCase& c : cases) {
        iax2_full_header f{};
        iax2_mini_header m{};
        EXPECT_EQ(iax_read_full_header(c.datagram.data(), c.datagram.size(), &f), c.full) << c.name;
        EXPECT_EQ(iax_read_mini_header(c.datagram.data(), c.datagram.size(), &m), c.mini) << c.name;
    }
    Bytes small(11);
    iax2_full_header h{};
    EXPECT_EQ(iax_write_full_header(small.data(), small.size(), &h), -1);
}

}  // namespace
