// The engine table's SIP entries: what they answer before and after start.
#include <gtest/gtest.h>

#include "loopback_engine_fixture.h"
#include "sip/sip_call_manager.h"
#include "test_ports.h"

namespace {

// Calls the SIP entries of the engine table in two states, never started and started, and compares
// their return codes. The first test never calls Start, so what it sees is the refusal of a
// stopped engine. The second starts on a free UDP port and sends good and bad arguments through
// the same entries.
class ApiSipSlotsTest : public LoopbackEngineFixture {};

TEST_F(ApiSipSlotsTest, EverySlotRefusesBeforeStart)
{
    char buffer[8];
    EXPECT_EQ(api.GetSipPort(), 0);
    EXPECT_EQ(api.SetRtpBasePort(40000), -2);
    EXPECT_EQ(api.SetRtpSessionName("s"), -2);
    EXPECT_EQ(api.SetRtpUserName("u"), -2);
    EXPECT_EQ(api.SetRtpUrl("u"), -2);
    EXPECT_EQ(api.SetRtpEmail("e"), -2);
    EXPECT_EQ(api.SetSipManagerPointer1(buffer), -2);
    EXPECT_EQ(api.SetSipManagerPointer2(buffer), -2);
    EXPECT_EQ(api.SetMediaDscp(10), -2);
    EXPECT_EQ(api.AddCertificates("/nonexistent.pem"), -2);
    EXPECT_EQ(api.AddCertificatesFromBuffer("x", 1), -2);
    EXPECT_EQ(api.ResetDns(), -2);
    // Splitting a URI needs the started engine too: even this well-formed one is refused here.
    EXPECT_EQ(api.ParseSipUri("sip:a@b", buffer, sizeof buffer, nullptr, 0), -2);
}

TEST_F(ApiSipSlotsTest, StartedSlotsReachTheSipSide)
{
    int port = FreeUdpPort();
    Start(port);
    EXPECT_EQ(api.GetSipPort(), port);
    EXPECT_EQ(api.SetRtpBasePort(40001), 0);
    EXPECT_EQ(api.SetRtpSessionName("session"), 0);
    // After start -2 also stands for a bad argument, so the code alone does not tell a stopped
    // engine from a null text.
    EXPECT_EQ(api.SetRtpSessionName(nullptr), -2);
    EXPECT_EQ(api.SetRtpUserName("origin"), 0);
    EXPECT_EQ(api.SetRtpUrl(nullptr), -2);
    EXPECT_EQ(api.SetRtpEmail("me@example.test"), 0);
    EXPECT_EQ(api.SetSipManagerPointer1(nullptr), 0);
    EXPECT_EQ(api.SetMediaDscp(34), 0);
    EXPECT_EQ(api.ResetDns(), 0);
    EXPECT_EQ(api.AddCertificatesFromBuffer(nullptr, 10), -2);
    EXPECT_EQ(api.AddCertificates("/nonexistent.pem"), -2);
    char scheme[8];
    char user[8];
    EXPECT_EQ(api.ParseSipUri("<sip:bob@example.com>", scheme, sizeof scheme, user, sizeof user), 0);
    EXPECT_STREQ(scheme, "sip");
    EXPECT_STREQ(user, "bob");
    EXPECT_EQ(api.ParseSipUri("5551234", nullptr, 0, nullptr, 0), -2);
    // A null URI gives -1, whereas text without a scheme, as above, gives -2.
    EXPECT_EQ(api.ParseSipUri(nullptr, nullptr, 0, nullptr, 0), -1);
}

}  // namespace
