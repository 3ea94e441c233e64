// What tshark sees of the usage manager's own packets: the DSCP of the
// signalling socket, and SIP that a dissector reads as such.
#include <gtest/gtest.h>

#include "required_programs.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/usage_manager.h"
#include "test_ports.h"
#include "test_udp_socket.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;
using namespace sipusage;

namespace {

TEST(UsageManagerCaptureTest, TheSignallingSocketCarriesTheDscpItWasGiven)
{
    REQUIRE_PROGRAMS("tshark");
    UsageManager::Options options;
    options.localAddress = "127.0.0.1";
    options.signalDscp = 46;
    UsageManager manager(std::make_shared<MasterProfile>(), options);
    ASSERT_TRUE(manager.start());
    uint16_t port = manager.addTransport(TransportType::Udp, 0);
    ASSERT_NE(port, 0);

    TempDir folder;
    TsharkCapture capture(folder.File("dscp.pcap"));
    ASSERT_TRUE(capture.Start("udp src port " + std::to_string(port)));
    TestUdpSocket peer;
    std::string request = "OPTIONS sip:usage@127.0.0.1:" + std::to_string(port) +
                           " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) +
                           ";branch=z9hG4bKd1\r\nMax-Forwards: 70\r\nTo: <sip:usage@127.0.0.1>\r\n"
                           "From: <sip:t@127.0.0.1>;tag=d\r\nCall-ID: dscp-1\r\nCSeq: 1 OPTIONS\r\n"
                           "Content-Length: 0\r\n\r\n";
    ASSERT_TRUE(peer.SendTo(port, request));
    ASSERT_TRUE(peer.Receive(2000ms));
    capture.Stop();
    std::vector<std::string> lines = capture.Decode(
        {"-d", "udp.port==" + std::to_string(port) + ",sip", "-T", "fields", "-e", "ip.dsfield.dscp", "-e",
         "sip.Status-Code"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "46\t200");
}

}  // namespace
