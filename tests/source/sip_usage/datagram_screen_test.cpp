// Which datagrams of a SIP UDP socket reach libre's SIP reader.
#include <gtest/gtest.h>

#include <string>

#include "sip_usage/datagram_screen.h"

namespace {

TEST(DatagramScreen, PassesWhatMayBeSipAndDropsTheRest)
{
    struct Case {
        const char* name;
        std::string datagram;
        bool passes;
    };
    const Case cases[] = {
        {"a request", "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1\r\n\r\n", true},
        {"a response", "SIP/2.0 200 OK\r\n\r\n", true},
        {"a request line alone", "INVITE sip:a@b SIP/2.0", true},
        {"the version in lower case", "OPTIONS sip:a@b sip/2.0\r\n\r\n", true},
        {"a keep-alive", "\r\n\r\n", true},
        {"a line end first", "\nOPTIONS sip:a@b SIP/2.0\r\n", true},
        {"a STUN binding request", std::string("\x00\x01\x00\x00\x21\x12\xa4\x42", 8), true},
        {"a STUN binding response", std::string("\x01\x01\x00\x0c\x21\x12\xa4\x42", 8), true},
        {"text without the version", "hello there\r\nSIP/2.0 200 OK\r\n", false},
        {"binary", std::string("\x80\xff\x13garbage", 10), false},
        {"a lone octet", "x", false},
        {"the version past the first 8 KB", std::string(9000, 'a') + " SIP/2.0\r\n", false},
        {"the empty datagram", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sipusage::MayBeSipDatagram(reinterpret_cast<const uint8_t*>(c.datagram.data()), c.datagram.size()),
                  c.passes);
    }
}

}  // namespace
