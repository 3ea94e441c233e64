// A remote media endpoint as number and text.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "rtp/peer_transport_param.h"

namespace {

TEST(PeerTransportParamTest, Defaults)
{
    // An endpoint that was never set has all address bits on and port 0. The failing cases below
    // compare with this address to show that nothing was stored.
    PeerTransportParam param;
    EXPECT_EQ(param.GetAddressText(), "255.255.255.255");
    EXPECT_EQ(param.GetAddress(), 0xFFFFFFFFu);
    EXPECT_EQ(param.GetPortText(), "0");
    EXPECT_EQ(param.GetPort(), 0);
}

TEST(PeerTransportParamTest, SetAddressWritesDottedText)
{
    PeerTransportParam param;
    // The number is in host order with the first octet on top: C0 is 192, A8 is 168, then 00 and
    // 01.
    EXPECT_EQ(param.SetAddress(0xC0A80001u), 0);
    EXPECT_EQ(param.GetAddressText(), "192.168.0.1");
    EXPECT_EQ(param.GetAddress(), 0xC0A80001u);
    EXPECT_EQ(param.SetPort(5004), 0);
    EXPECT_EQ(param.GetPortText(), "5004");
    EXPECT_EQ(param.GetPort(), 5004);
}

TEST(PeerTransportParamTest, SetAddressTextTable)
{
    struct Case {
        const char* text;
        int result;
        uint32_t address;  // host order after the call
    };
    // In the short form "10.1" the last number fills the remaining 24 bits, which gives
    // 0x0A000001. A refused text returns -2.
    const Case cases[] = {
        {"10.0.0.5", 0, 0x0A000005u},
        {"127.0.0.1", 0, 0x7F000001u},
        {"10.1", 0, 0x0A000001u},  // inet_aton's short forms
        {"not an address", -2, 0xFFFFFFFFu},
        {"", -2, 0xFFFFFFFFu},
        {"300.1.1.1", -2, 0xFFFFFFFFu},
        {"1.2.3.4.5", -2, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        // Each case starts from the defaults, so a refused text must leave both number and text
        // unchanged.
        PeerTransportParam param;
        EXPECT_EQ(param.SetAddressText(c.text), c.result) << c.text;
        EXPECT_EQ(param.GetAddress(), c.address) << c.text;
        EXPECT_EQ(param.GetAddressText(), c.result == 0 ? std::string(c.text) : "255.255.255.255") << c.text;
    }
}

TEST(PeerTransportParamTest, TextWithEmbeddedNulIsRefused)
{
    PeerTransportParam param;
    EXPECT_EQ(param.SetAddressText(std::string("10.0.0.5\0junk", 13)), -2);
    EXPECT_EQ(param.GetAddressText(), "255.255.255.255");
}

}  // namespace
