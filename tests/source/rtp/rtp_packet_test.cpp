// RTP and RTCP packets: well-formed datagrams read exactly, malformed ones refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtp/rtcp_packet.h"
#include "rtp/rtp_packet.h"

namespace {

using namespace VlmMedia;
using Bytes = std::vector<uint8_t>;

// The first byte holds the version in its top two bits, then padding (0x20), extension (0x10) and
// the CSRC count in the low four; the second holds the marker (0x80) and the payload type. 0x82
// therefore only promises two CSRC words, and the caller has to append them.
Bytes Header(uint8_t first, uint8_t second)
{
    // seq 0x1234, timestamp 0x01020304, SSRC 0xAABBCCDD
    return {first, second, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB, 0xCC, 0xDD};
}

// Taking `a` by value lets calls nest, so a row can stack header, CSRCs, extension and payload in
// wire order.
Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RtpPacketTest, ParseTable)
{
    struct Case {
        const char* name;
        Bytes datagram;
        bool ok;
        size_t payloadOffset;
        size_t payloadLength;
    };
    const Bytes payload = {1, 2, 3, 4};
    // Offsets follow from the 12-byte header: two CSRCs give 12 + 2 x 4 = 20, and an extension
    // gives 12 + 4 + 1 x 4 = 20. The last byte of a padded packet counts itself, so 7 bytes ending
    // in 3 leave 4, and 4 bytes ending in 4 leave an empty but valid payload. A second byte of 201
    // would read as marker plus payload type 73, which is refused because it is the RTCP receiver
    // report type; 0x80 there is an ordinary marker.
    const Case cases[] = {
        {"plain", Join(Header(0x80, 0x00), payload), true, 12, 4},
        {"header only", Header(0x80, 0x00), true, 12, 0},
        {"two CSRCs", Join(Join(Header(0x82, 0x00), Bytes(8, 9)), payload), true, 20, 4},
        {"extension of one word", Join(Join(Header(0x90, 0x00), {0xBE, 0xDE, 0x00, 0x01, 1, 2, 3, 4}), payload), true,
         20, 4},
        {"padding of 3", Join(Header(0xA0, 0x00), {1, 2, 3, 4, 0, 0, 3}), true, 12, 4},
        {"short header", Bytes{0x80, 0x00, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0},
        {"version 1", Join(Header(0x40, 0x00), payload), false, 0, 0},
        {"version 0", Join(Header(0x00, 0x00), payload), false, 0, 0},
        {"CSRC count past the end", Join(Header(0x8F, 0x00), payload), false, 0, 0},
        {"extension header cut", Join(Header(0x90, 0x00), {0xBE, 0xDE}), false, 0, 0},
        {"extension length lies", Join(Header(0x90, 0x00), {0xBE, 0xDE, 0x00, 0x05, 1, 2, 3, 4}), false, 0, 0},
        {"padding larger than the packet", Join(Header(0xA0, 0x00), {1, 2, 3, 200}), false, 0, 0},
        {"padding count of 0", Join(Header(0xA0, 0x00), {1, 2, 3, 0}), false, 0, 0},
        {"padding eats the whole payload", Join(Header(0xA0, 0x00), {0, 0, 0, 4}), true, 12, 0},
        {"RTCP receiver report on the RTP port", Join(Header(0x80, 201), payload), false, 0, 0},
        {"marker with payload type 0", Join(Header(0x80, 0x80), payload), true, 12, 4},
    };
    for (const Case& c : cases) {
        RtpPacket packet;
        ASSERT_EQ(RtpPacket::Parse(c.datagram.data(), c.datagram.size(), packet), c.ok) << c.name;
        if (!c.ok)
            continue;
        // `payload` points into the caller's datagram rather than to a copy, so the difference is
        // the offset, and the datagram has to outlive the packet.
        EXPECT_EQ(packet.payload - c.datagram.data(), static_cast<ptrdiff_t>(c.payloadOffset)) << c.name;
        EXPECT_EQ(packet.payloadLength, c.payloadLength) << c.name;
        EXPECT_EQ(packet.sequence, 0x1234) << c.name;
        EXPECT_EQ(packet.timestamp, 0x01020304u) << c.name;
        EXPECT_EQ(packet.ssrc, 0xAABBCCDDu) << c.name;
    }
    RtpPacket packet;
    // The length alone would pass for a whole header, so it is the null pointer that is refused.
    EXPECT_FALSE(RtpPacket::Parse(nullptr, 12, packet));
}

TEST(RtpPacketTest, WrittenHeaderReadsBack)
{
    uint8_t buffer[16] = {};
    // Sequence and timestamp are at their largest values, so a field cut short or written in the
    // wrong byte order next to its neighbours shows up. The return value is the number of bytes
    // written.
    ASSERT_EQ(RtpPacket::WriteHeader(buffer, sizeof buffer, true, 101, 65535, 0xFFFFFFFFu, 42), 12u);
    RtpPacket packet;
    // Parsing 12 bytes rather than 16 keeps the unused tail of the buffer from being read as
    // payload.
    ASSERT_TRUE(RtpPacket::Parse(buffer, 12, packet));
    EXPECT_TRUE(packet.marker);
    EXPECT_EQ(packet.payloadType, 101);
    EXPECT_EQ(packet.sequence, 65535);
    EXPECT_EQ(packet.timestamp, 0xFFFFFFFFu);
    EXPECT_EQ(packet.ssrc, 42u);
    // One byte too few gives 0. So does payload type 128 below, which needs an eighth bit where
    // the marker sits.
    EXPECT_EQ(RtpPacket::WriteHeader(buffer, 11, false, 0, 0, 0, 0), 0u);
    EXPECT_EQ(RtpPacket::WriteHeader(buffer, 12, false, 128, 0, 0, 0), 0u);
}

// Packets go in as report, SDES, then BYE, and MalformedTable computes its byte offsets from that
// order. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
Bytes Compound(bool sender, size_t blocks, const std::string& cname, bool bye, const std::string& reason)
{
    Bytes buffer(1500);
    RtcpWriter writer(buffer.data(), buffer.size());
    RtcpSenderInfo info{0x0102030405060708ull, 160, 50, 8000};
    std::vector<RtcpReportBlock> list(blocks);
    for (size_t i = 0; i < blocks; ++i) {
        list[i].ssrc = static_cast<uint32_t>(100 + i);
        list[i].fractionLost = 12;
        // The loss count is a signed 24-bit field on the wire; a negative one arises when
        // duplicates make more packets arrive than were expected.
        list[i].cumulativeLost = -3;
        // 70000 is 65536 + 4464: one wrap of the sequence number in the upper half, 4464 in the
        // lower.
        list[i].extendedHighestSequence = 70000;
        list[i].jitter = 44;
        list[i].lastSenderReport = 0x05060708;
        // The delay is in units of 1/65536 second, so this is one second.
        list[i].delaySinceLastSenderReport = 65536;
    }
    EXPECT_TRUE(writer.AddReport(7, sender ? &info : nullptr, list.data(), list.size()));
    EXPECT_TRUE(writer.AddCname(7, cname));
    if (bye)
        EXPECT_TRUE(writer.AddBye(7, reason));
    // Without the trim, the unwritten zeros up to 1500 bytes would follow the last packet as
    // trailing bytes.
    buffer.resize(writer.Size());
    return buffer;
}

TEST(RtcpPacketTest, WrittenCompoundsReadBack)
{
    struct Case {
        const char* name;
        bool sender;
        size_t blocks;
        std::string cname;
        bool bye;
        std::string reason;
    };
    // An SDES item is two bytes plus its text, and the chunk needs at least one zero after it.
    // "abcdef" fills 8 bytes exactly, so a further word of zeros must follow, while "abcd" ends
    // its word with two. 31 blocks is the most the five-bit count can express.
    const Case cases[] = {
        {"receiver report", false, 0, "abc", false, ""},
        {"sender report with a block", true, 1, "a", false, ""},
        {"31 blocks", false, 31, "0123456789abcdef01234567", false, ""},
        {"cname filling a word exactly", true, 2, "abcdef", false, ""},
        {"bye without reason", true, 0, "abcd", true, ""},
        {"bye with reason", false, 1, "abcd", true, "hung up"},
    };
    for (const Case& c : cases) {
        const Bytes datagram = Compound(c.sender, c.blocks, c.cname, c.bye, c.reason);
        // RTCP lengths count 32-bit words, so a compound that is not a multiple of 4 could not be
        // described by its headers.
        ASSERT_EQ(datagram.size() % 4, 0u) << c.name;
        RtcpCompound compound;
        ASSERT_TRUE(RtcpCompound::Parse(datagram.data(), datagram.size(), compound)) << c.name;
        ASSERT_EQ(compound.reports.size(), 1u) << c.name;
        const RtcpReport& report = compound.reports[0];
        EXPECT_EQ(report.ssrc, 7u);
        EXPECT_EQ(report.isSenderReport, c.sender) << c.name;
        if (c.sender) {
            EXPECT_EQ(report.senderInfo.ntpTimestamp, 0x0102030405060708ull);
            EXPECT_EQ(report.senderInfo.packetCount, 50u);
            EXPECT_EQ(report.senderInfo.octetCount, 8000u);
        }
        ASSERT_EQ(report.blocks.size(), c.blocks) << c.name;
        for (const RtcpReportBlock& block : report.blocks) {
            // Reads back as -3 only if the 24-bit value 0xFFFFFD is sign-extended.
            EXPECT_EQ(block.cumulativeLost, -3);
            EXPECT_EQ(block.fractionLost, 12);
            EXPECT_EQ(block.extendedHighestSequence, 70000u);
            EXPECT_EQ(block.delaySinceLastSenderReport, 65536u);
        }
        ASSERT_EQ(compound.items.size(), 1u) << c.name;
        EXPECT_EQ(compound.items[0].type, kSdesCname);
        EXPECT_EQ(compound.items[0].text, c.cname) << c.name;
        EXPECT_EQ(compound.byeSources.size(), c.bye ? 1u : 0u) << c.name;
        EXPECT_EQ(compound.byeReason, c.reason) << c.name;
    }
}

TEST(RtcpPacketTest, WriterRefusesWhatDoesNotFit)
{
    Bytes buffer(16);
    RtcpWriter writer(buffer.data(), buffer.size());
    RtcpSenderInfo info{};
    // A refused packet must leave the writer as it was: the 8-byte report still fits after this
    // failure, and the size stays 8 after the CNAME is refused.
    EXPECT_FALSE(writer.AddReport(1, &info, nullptr, 0));  // 28 bytes
    EXPECT_TRUE(writer.AddReport(1, nullptr, nullptr, 0));  // 8 bytes
    EXPECT_FALSE(writer.AddCname(1, "far too long for the rest"));
    EXPECT_EQ(writer.Size(), 8u);
    std::vector<RtcpReportBlock> blocks(32);
    Bytes large(2000);
    RtcpWriter big(large.data(), large.size());
    // 32 blocks take 8 + 32 x 24 = 776 bytes and would fit in 2000, so it is the five-bit count
    // that refuses them. Likewise 256 characters exceed the one-byte length of an SDES item.
    EXPECT_FALSE(big.AddReport(1, nullptr, blocks.data(), 32));
    EXPECT_FALSE(big.AddCname(1, std::string(256, 'x')));
}

TEST(RtcpPacketTest, MalformedTable)
{
    // The layout is 80 bytes: sender report at 0 to 51, SDES at 52 to 67, BYE at 68 to 79.
    // Changing a name, the reason or the block count moves the offsets used below.
    const Bytes good = Compound(true, 1, "abcd", true, "bye");
    auto with = [&](size_t index, uint8_t value) {
        Bytes copy = good;
        copy[index] = value;
        return copy;
    };
    // Header with SSRC, sender info, and one report block.
    const size_t sdes = 8 + 20 + 24;  // where the SDES packet starts
    struct Case {
        const char* name;
        Bytes datagram;
    };
    // The index `sdes + 9` is the CNAME's length byte, after 4 bytes of header, 4 of SSRC and the
    // item type. `size - 12` is the first byte of the BYE and `size - 4` its reason length. A
    // first byte of 0x85 claims 5 blocks, 8 + 20 + 5 x 24 = 148 bytes in a packet of 52, and 0xA1
    // sets the padding bit, which only the last packet may carry.
    const Case cases[] = {
        {"empty", {}},
        {"four bytes", Bytes(good.begin(), good.begin() + 4)},
        {"version 1 first", with(0, 0x41)},
        {"SDES first", Bytes(good.begin() + static_cast<ptrdiff_t>(sdes), good.end())},
        {"padding on the first packet", with(0, 0xA1)},
        {"report count past the packet", with(0, 0x85)},
        {"length longer than the datagram", with(3, 0xFF)},
        {"length shorter than the report", with(3, 0x01)},
        {"datagram cut in the middle", Bytes(good.begin(), good.end() - 2)},
        {"trailing bytes after the last packet", [&] { Bytes b = good; b.push_back(0); b.push_back(0); return b; }()},
        {"second packet version 3", with(sdes, 0xC1)},
        {"SDES item length past the packet", with(sdes + 9, 0xF0)},
        {"SDES chunk count past the packet", with(sdes, 0x85)},
        {"BYE count past the packet", with(good.size() - 12, 0x9F)},
        {"BYE reason length past the packet", with(good.size() - 4, 0xFF)},
        {"padding on an inner packet", with(sdes, 0xA1)},
    };
    for (const Case& c : cases) {
        RtcpCompound compound;
        EXPECT_FALSE(RtcpCompound::Parse(c.datagram.data(), c.datagram.size(), compound)) << c.name;
    }
    RtcpCompound compound;
    // The unchanged compound parses, so the refusals above come from the altered bytes and not
    // from the base.
    EXPECT_TRUE(RtcpCompound::Parse(good.data(), good.size(), compound));
}

TEST(RtcpPacketTest, UnknownPacketTypesAreSkippedAndPaddingOnTheLastIsRemoved)
{
    Bytes datagram = Compound(false, 0, "ab", false, "");
    // An APP packet, then padding of 4 on it (the last).
    const Bytes app = {0xA0, 204, 0x00, 0x03, 0, 0, 0, 9, 'n', 'a', 'm', 'e', 0, 0, 0, 4};
    // The length word of 3 means (3 + 1) x 4 = 16 bytes, the closing four being padding whose last
    // byte gives its count.
    datagram.insert(datagram.end(), app.begin(), app.end());
    RtcpCompound compound;
    ASSERT_TRUE(RtcpCompound::Parse(datagram.data(), datagram.size(), compound));
    EXPECT_EQ(compound.reports.size(), 1u);
    EXPECT_EQ(compound.items.size(), 1u);
}

}  // namespace
