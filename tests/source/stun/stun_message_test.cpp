// Classic STUN messages: what the phone sends and what it reads.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "stun/stun_message.h"
#include "stun_test_messages.h"

namespace {

// Checks StunMessage in both directions: requests are encoded and read back by a separate test
// parser, and hand-made responses go through Parse, whole or damaged. The helpers alter a good
// response at one spot, by cutting it or by rewriting its length field, so that a case differs
// from a readable message in a known way. Lengths in the header leave out the 20 header bytes,
// which is why the tests subtract 20 from the size.
const std::string kId = std::string("\x01", 1) + "abcdefghijklmno";

bool ParseText(const std::string& bytes, StunMessage& out)
{
    return StunMessage::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

std::string Truncated(std::string bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// Overwrites bytes 2 and 3, the header's length field, high byte first: 300 is 0x012c and becomes
// 0x01, 0x2c. The bytes must already hold at least four characters.
std::string WithLength(std::string bytes, uint16_t length)
{
    bytes[2] = static_cast<char>(length >> 8);
    bytes[3] = static_cast<char>(length & 0xff);
    return bytes;
}

}  // namespace

TEST(StunMessage, BindingRequestsCarryTheirChangeFlagsAndAFreshIdStartingWithOne)
{
    struct Case {
        bool changeIp, changePort;
        uint32_t flags;
    } cases[] = {{false, false, 0}, {true, true, 6}, {false, true, 2}, {true, false, 4}};
    std::set<StunMessage::TransactionId> seen;
    for (const Case& c : cases) {
        StunMessage request = StunMessage::BindingRequest(c.changeIp, c.changePort);
        std::vector<uint8_t> bytes = request.Encode();
        std::optional<StunTestRequest> read = StunTestParseRequest(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(read) << c.flags;
        EXPECT_EQ(read->type, 0x0001);
        // 20 bytes of header, 4 of attribute header and 4 of flags. The attribute is there even
        // when both flags are off.
        EXPECT_EQ(bytes.size(), 28u);
        EXPECT_EQ(static_cast<uint8_t>(read->transactionId[0]), 1);
        EXPECT_TRUE(read->hasChangeRequest);
        EXPECT_EQ(read->changeRequest, c.flags);
        seen.insert(request.transactionId);
    }
    EXPECT_EQ(seen.size(), 4u);
}

TEST(StunMessage, ReadsTheAddressesOfABindingResponse)
{
    std::string full = StunTestBindingResponse(kId, StunTestAddress{"127.0.0.2", 40000},
                                               StunTestAddress{"127.0.0.1", 3478},
                                               StunTestAddress{"127.0.0.2", 3479});
    StunMessage message;
    ASSERT_TRUE(ParseText(full, message));
    EXPECT_EQ(message.type, StunMessage::kBindingResponse);
    EXPECT_EQ(std::string(message.transactionId.begin(), message.transactionId.end()), kId);
    EXPECT_EQ(message.mapped.address, 0x7f000002u);
    EXPECT_EQ(message.mapped.port, 40000);
    EXPECT_EQ(message.source.address, 0x7f000001u);
    EXPECT_EQ(message.changed.port, 3479);

    // Absent address attributes read as 0.0.0.0 port 0.
    ASSERT_TRUE(ParseText(StunTestBindingResponse(kId, std::nullopt), message));
    // The message still held the addresses of the full response, so this also shows that Parse
    // clears what the new datagram does not carry.
    EXPECT_EQ(message.mapped, StunMessage::Address{});
    EXPECT_EQ(message.changed, StunMessage::Address{});

    // Attributes of later revisions are skipped, padded or not at the end.
    std::string software = full;
    // The stated length 5 covers "cotur"; the n and two zeros are the padding up to 8. The literal
    // is split because a hex escape would swallow the c as a further digit, and the count 12 keeps
    // the embedded zeros.
    software += std::string("\x80\x22\x00\x05" "coturn\0\0", 12);
    ASSERT_TRUE(ParseText(WithLength(software, static_cast<uint16_t>(software.size() - 20)), message));
    EXPECT_EQ(message.changed.port, 3479);
    std::string unpadded = full + std::string("\x80\x22\x00\x05" "abcde", 9);
    ASSERT_TRUE(ParseText(WithLength(unpadded, static_cast<uint16_t>(unpadded.size() - 20)), message));
}

TEST(StunMessage, RefusesShortAndLyingDatagrams)
{
    std::string good = StunTestBindingResponse(kId, StunTestAddress{"127.0.0.2", 40000});
    std::string ipv6 = good;
    // After the 20 header bytes come 4 of attribute header and one unused byte, so the family sits
    // at offset 25.
    ipv6[20 + 5] = 0x02;  // family IPv6 in an 8-byte value: read as absent, still a message
    // The overlong attribute claims 0x40, or 64, bytes of value while the message length leaves
    // room for its 4-byte header alone. The stray bytes are counted in the length, size + 2 - 20,
    // so the refusal is not due to a length mismatch.
    struct Case {
        const char* name;
        std::string bytes;
        bool parses;
    } cases[] = {
        {"whole", good, true},
        {"empty", "", false},
        {"header cut", Truncated(good, 19), false},
        {"attribute cut", Truncated(good, good.size() - 1), false},
        {"length says more", WithLength(good, static_cast<uint16_t>(good.size() - 20 + 4)), false},
        {"length says less", WithLength(good, 4), false},
        {"attribute longer than the message",
         WithLength(Truncated(good, 20) + std::string("\x00\x01\x00\x40", 4), 4), false},
        {"stray bytes after the last attribute", WithLength(good + "xy", static_cast<uint16_t>(good.size() - 18)),
         false},
        {"not STUN (SIP text)", "SIP/2.0 200 OK\r\nVia: x\r\n\r\n", false},
        {"other family", ipv6, true},
    };
    for (const Case& c : cases) {
        StunMessage message;
        EXPECT_EQ(ParseText(c.bytes, message), c.parses) << c.name;
    }
    StunMessage message;
    ASSERT_TRUE(ParseText(ipv6, message));
    EXPECT_EQ(message.mapped, StunMessage::Address{});
}
