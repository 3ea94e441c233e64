// What tshark sees of the usage manager's own packets: the DSCP of the
// signalling socket, and SIP that a dissector reads as such; and sockets
// opened when the process already holds many descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "required_programs.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/usage_manager.h"
#include "test_ports.h"
#include "test_udp_socket.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;
using namespace sipusage;

namespace {

// Checks two properties of the manager's sockets from the outside: the DSCP mark on the packets
// they send, and whether they are still read when their descriptor numbers are high. Both tests
// send an OPTIONS from a plain socket and look at the answer. The order of steps matters in each:
// the capture has to run before the request goes out, and the descriptors have to be taken before
// the manager opens its sockets.
TEST(UsageManagerCaptureTest, TheSignallingSocketCarriesTheDscpItWasGiven)
{
    REQUIRE_PROGRAMS("tshark");
    UsageManager::Options options;
    options.localAddress = "127.0.0.1";
    // The value is the six-bit DSCP, not the whole traffic class byte, which would be 46 * 4 =
    // 184. The dissector field read below uses the same six bits.
    options.signalDscp = 46;
    UsageManager manager(std::make_shared<MasterProfile>(), options);
    ASSERT_TRUE(manager.start());
    uint16_t port = manager.addTransport(TransportType::Udp, 0);
    ASSERT_NE(port, 0);

    TempDir folder;
    TsharkCapture capture(folder.File("dscp.pcap"));
    // Filtering on the source port leaves out the peer's request, so the first decoded line is the
    // manager's answer.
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
    // The port is an arbitrary one, so tshark is told to read it as SIP. Fields are separated by
    // tabs, which gives "46\t200".
    std::vector<std::string> lines = capture.Decode(
        {"-d", "udp.port==" + std::to_string(port) + ",sip", "-T", "fields", "-e", "ip.dsfield.dscp", "-e",
         "sip.Status-Code"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "46\t200");
}

// A process that already holds more than the 1,024 descriptors libre's loop
// serves by default (a long test run, a GUI with many files open): the
// sockets opened after them are read all the same.
TEST(UsageManagerDescriptors, SocketsPastTheFirst1024AreServed)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Only the soft limit is raised, which needs no privileges up to the hard limit. If the hard
    // limit is below 1,500, the assertion after this fails with a clear message.
    if (limit.rlim_cur < 1500 && limit.rlim_max >= 1500) {
        limit.rlim_cur = 1500;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ASSERT_GE(limit.rlim_cur, 1500u) << "the test needs 1,500 descriptors";
    std::vector<int> held;
    // open returns the lowest free number, so once it yields 1100 every number below is taken and
    // the manager's sockets land above 1,024.
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < 1100;
         fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
        held.push_back(fd);
    // Descriptors the process had open already are not in the list, so fewer than 1,100 are
    // expected; far fewer would mean that open failed early.
    ASSERT_GE(held.size(), 1000u);
    {
        // The inner scope destroys the manager and the peer before the held descriptors are
        // closed.
        UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        UsageManager manager(std::make_shared<MasterProfile>(), options);
        ASSERT_TRUE(manager.start());
        const uint16_t port = manager.addTransport(TransportType::Udp, static_cast<uint16_t>(FreeUdpPort()));
        ASSERT_NE(port, 0);
        TestUdpSocket peer;
        const std::string request = "OPTIONS sip:usage@127.0.0.1:" + std::to_string(port) +
                                " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) +
                                ";rport;branch=z9hG4bKfd\r\nMax-Forwards: 70\r\nTo: <sip:usage@127.0.0.1>\r\n"
                                "From: <sip:t@127.0.0.1>;tag=f\r\nCall-ID: past-1024\r\nCSeq: 1 OPTIONS\r\n"
                                "Content-Length: 0\r\n\r\n";
        ASSERT_TRUE(peer.SendTo(port, request));
        std::optional<std::string> answer = peer.Receive(5s);
        ASSERT_TRUE(answer) << "the SIP socket past descriptor 1,024 is not read";
        EXPECT_EQ(answer->rfind("SIP/2.0 200", 0), 0u) << answer->substr(0, 60);
    }
    for (int fd : held)
        ::close(fd);
}

}  // namespace
