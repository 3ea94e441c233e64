// Information elements: the writer's bounds, the parser's checks and terminators, and subclass packing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iax/iax_ies.h"
#include "iax/iax_protocol.h"
#include "source/iax/iax_test_support.h"

using iaxtest::Bytes;
using iaxtest::Element;
using iaxtest::TextBytes;

namespace {

// Parses a list in a buffer with the spare byte the parser may write.
struct ParsedList {
    Bytes storage;
    iax2_ies ies{};
    int result = 0;
    explicit ParsedList(const Bytes& list) : storage(list)
    {
        storage.push_back(0xee);  // the writable byte after the list
        result = iax_ie_parse(&ies, storage.data(), static_cast<int>(list.size()));
    }
};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(IaxIeParse, TextElementsAreTerminatedInPlace)
{
    ParsedList p(Concat({Element(IAX_IE_CALLED_NUMBER, TextBytes("100")), Element(IAX_IE_USERNAME, TextBytes("bob"))}));
    EXPECT_EQ(p.result, 0);
    ASSERT_NE(p.ies.called_number, nullptr);
    ASSERT_NE(p.ies.username, nullptr);
    EXPECT_STREQ(p.ies.called_number, "100");
    EXPECT_STREQ(p.ies.username, "bob");
}

TEST(IaxIeParse, EmptyListKeepsTheDefaults)
{
    ParsedList p({});
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.ies.callington, -1);
    EXPECT_EQ(p.ies.callingtns, -1);
    EXPECT_EQ(p.ies.callingpres, -1);
    EXPECT_EQ(p.ies.msgcount, -1);
    EXPECT_EQ(p.ies.firmwarever, -1);
    EXPECT_EQ(p.ies.capability, 0u);
    EXPECT_EQ(p.ies.called_number, nullptr);
}

struct ParseCase {
    const char* name;
    Bytes list;
    int result;
};

TEST(IaxIeParse, MalformedAndOddListsTable)
{
    const std::vector<ParseCase> cases = {
        {"one stray byte", {0x01}, -1},
        {"element longer than the rest", {IAX_IE_CALLED_NUMBER, 5, '1', '2'}, -1},
        {"length one past the end", {IAX_IE_USERNAME, 4, 'b', 'o', 'b'}, -1},
        {"good element then a stray byte", Concat({Element(IAX_IE_USERNAME, TextBytes("bob")), Bytes{0x06}}), -1},
        {"capability of two bytes is passed over", Element(IAX_IE_CAPABILITY, {0x00, 0x04}), 0},
        {"unknown element numbers are passed over", Concat({Element(99, {1, 2, 3}), Element(0, {}), Element(44, {9})}), 0},
        {"element of maximum length", Element(IAX_IE_CALLED_NUMBER, Bytes(255, 'x')), 0},
    };
    for (const ParseCase& c : cases) {
        ParsedList p(c.list);
        EXPECT_EQ(p.result, c.result) << c.name;
    }
}

TEST(IaxIeParse, WrongWidthLeavesTheFieldUntouched)
{
    ParsedList capability(Element(IAX_IE_CAPABILITY, {0x00, 0x04}));
    EXPECT_EQ(capability.result, 0);
    EXPECT_EQ(capability.ies.capability, 0u);

    ParsedList causecode(Element(IAX_IE_CAUSECODE, {0x00, 0x10}));
    EXPECT_EQ(causecode.result, 0);
    EXPECT_EQ(causecode.ies.causecode, 0);

    ParsedList callington(Element(IAX_IE_CALLINGTON, {}));
    EXPECT_EQ(callington.ies.callington, -1);
}

TEST(IaxIeParse, EveryWrittenElementReadsBack)
{
    iax2_ie_buffer b{};
    iax_ie_put_text(&b, IAX_IE_CALLING_NUMBER, "555");
    iax_ie_put_text(&b, IAX_IE_CALLING_NAME, "Alice");
    iax_ie_put_u32(&b, IAX_IE_CAPABILITY, 0x0e);
    iax_ie_put_u32(&b, IAX_IE_FORMAT, 0x400);
    iax_ie_put_u16(&b, IAX_IE_VERSION, 2);
    iax_ie_put_u16(&b, IAX_IE_AUTHMETHODS, 3);
    iax_ie_put_u16(&b, IAX_IE_REFRESH, 60);
    iax_ie_put_u16(&b, IAX_IE_CALLNO, 0x1234);
    iax_ie_put_u8(&b, IAX_IE_CAUSECODE, 16);
    iax_ie_put_u16(&b, IAX_IE_MSGCOUNT, 7);
    iax_ie_put_empty(&b, IAX_IE_AUTOANSWER);
    iax_ie_put_empty(&b, IAX_IE_MUSICONHOLD);
    iax_ie_put_u32(&b, IAX_IE_TRANSFERID, 0xdeadbeef);
    iax_ie_put_u32(&b, IAX_IE_PROVVER, 9);
    iax_ie_put_u8(&b, IAX_IE_CALLINGPRES, 1);
    iax_ie_put_u8(&b, IAX_IE_CALLINGTON, 16);
    iax_ie_put_u16(&b, IAX_IE_CALLINGTNS, 0);
    iax_ie_put_u16(&b, IAX_IE_FIRMWAREVER, 3);
    iax_ie_put(&b, IAX_IE_FWBLOCKDATA, "\x01\x02\x03", 3);
    iax_ie_put_u32(&b, IAX_IE_RR_JITTER, 5);
    iax_ie_put_u16(&b, IAX_IE_RR_DELAY, 40);
    iax_ie_put_u16(&b, IAX_IE_ENCRYPTION, 1);
    iax_ie_put_text(&b, IAX_IE_CODEC_PREFS, "DCB");
    sockaddr_in a = iaxtest::Loopback(4570);
    iax_ie_put_addr(&b, IAX_IE_APPARENT_ADDR, &a);
    iax_ie_put_text(&b, IAX_IE_CAUSE, "Normal");

    ParsedList p(iaxtest::Elements(b));
    ASSERT_EQ(p.result, 0);
    EXPECT_STREQ(p.ies.calling_number, "555");
    EXPECT_STREQ(p.ies.calling_name, "Alice");
    EXPECT_EQ(p.ies.capability, 0x0eu);
    EXPECT_EQ(p.ies.format, 0x400u);
    EXPECT_EQ(p.ies.version, 2u);
    EXPECT_EQ(p.ies.authmethods, 3u);
    EXPECT_EQ(p.ies.refresh, 60);
    EXPECT_EQ(p.ies.callno, 0x1234);
    EXPECT_EQ(p.ies.causecode, 16);
    EXPECT_EQ(p.ies.msgcount, 7);
    EXPECT_EQ(p.ies.autoanswer, 1);
    EXPECT_EQ(p.ies.musiconhold, 1);
    EXPECT_EQ(p.ies.transferid, 0xdeadbeefu);
    EXPECT_EQ(p.ies.provver, 9u);
    EXPECT_EQ(p.ies.provver_present, 1);
    EXPECT_EQ(p.ies.callingpres, 1);
    EXPECT_EQ(p.ies.callington, 16);
    EXPECT_EQ(p.ies.callingtns, 0);
    EXPECT_EQ(p.ies.firmwarever, 3);
    ASSERT_NE(p.ies.fwblockdata, nullptr);
    EXPECT_EQ(p.ies.fwblockdata_len, 3);
    EXPECT_EQ(std::memcmp(p.ies.fwblockdata, "\x01\x02\x03", 3), 0);
    EXPECT_EQ(p.ies.rr_jitter, 5u);
    EXPECT_EQ(p.ies.rr_delay, 40);
    EXPECT_EQ(p.ies.encryption, 1);
    EXPECT_STREQ(p.ies.codec_prefs, "DCB");
    EXPECT_STREQ(p.ies.cause, "Normal");
    ASSERT_NE(p.ies.apparent_addr, nullptr);
    EXPECT_EQ(p.ies.apparent_addr_len, 16);
    const Bytes expectedAddr = {0x02, 0x00, 0x11, 0xda, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(p.ies.apparent_addr, p.ies.apparent_addr + 16), expectedAddr);
}

TEST(IaxIeWriter, RefusesWhatDoesNotFitAndLeavesTheBuffer)
{
    const std::string text(255, 'a');
    iax2_ie_buffer b{};
    b.used = 767;
    EXPECT_EQ(iax_ie_put_text(&b, IAX_IE_CALLED_NUMBER, text.c_str()), 0);
    EXPECT_EQ(b.used, 1024);

    iax2_ie_buffer full{};
    full.used = 768;
    EXPECT_EQ(iax_ie_put_text(&full, IAX_IE_CALLED_NUMBER, text.c_str()), -1);
    EXPECT_EQ(full.used, 768);

    iax2_ie_buffer tooLong{};
    const std::string longText(256, 'b');
    EXPECT_EQ(iax_ie_put_text(&tooLong, IAX_IE_CALLED_NUMBER, longText.c_str()), -1);
    EXPECT_EQ(iax_ie_put(&tooLong, IAX_IE_FWBLOCKDATA, longText.data(), 256), -1);
    EXPECT_EQ(tooLong.used, 0);
}

TEST(IaxIeWriter, NumbersAreBigEndianAndTextHasNoTerminator)
{
    iax2_ie_buffer b{};
    iax_ie_put_u16(&b, IAX_IE_VERSION, 0x0102);
    iax_ie_put_u32(&b, IAX_IE_FORMAT, 0x0a0b0c0d);
    iax_ie_put_text(&b, IAX_IE_USERNAME, "ab");
    const Bytes expected = {IAX_IE_VERSION, 2, 0x01, 0x02, IAX_IE_FORMAT, 4, 0x0a, 0x0b, 0x0c, 0x0d,
                            IAX_IE_USERNAME, 2, 'a', 'b'};
    EXPECT_EQ(iaxtest::Elements(b), expected);
}

struct PackCase {
    uint32_t value;
    uint8_t packed;
};

TEST(IaxSubclass, PackingTable)
{
    const std::vector<PackCase> cases = {
        {0x41, 0x41}, {0x7f, 0x7f}, {0x80, 0x87}, {0x400, 0x8a}, {1u << 30, 0x9e}, {0x180, 0x00}, {0, 0},
    };
    for (const PackCase& c : cases)
        EXPECT_EQ(iax_pack_subclass(c.value), c.packed) << std::hex << c.value;
    EXPECT_EQ(iax_unpack_subclass(0x8a), 0x400u);
    EXPECT_EQ(iax_unpack_subclass(0x41), 0x41u);
    EXPECT_EQ(iax_unpack_subclass(0x87), 0x80u);
}

}  // namespace
