// What the transports take at their limits: SIP over UDP up to the 65,535
// octets RFC 3261 allows (a larger message than the layer can take is
// answered 513), and a burst of TCP connections queued in full.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "peer_process.h"
#include "required_programs.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/usage_manager.h"
#include "test_ports.h"
#include "test_udp_socket.h"

using namespace std::chrono_literals;
using namespace sipusage;

namespace {

// OPTIONS of exactly `size` octets, padded by a header of our own.
std::string OptionsOfSize(size_t size, uint16_t port, int peerPort, const std::string& callId)
{
    const std::string head = "OPTIONS sip:usage@127.0.0.1:" + std::to_string(port) +
                             " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peerPort) +
                             ";rport;branch=z9hG4bK" + callId +
                             "\r\nMax-Forwards: 70\r\nTo: <sip:usage@127.0.0.1>\r\nFrom: <sip:t@127.0.0.1>;tag=l\r\n"
                             "Call-ID: " + callId + "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\nX-Padding: ";
    const std::string tail = "\r\n\r\n";
    // `size` must be at least the length of head and tail together: the subtraction is unsigned
    // and would wrap to a huge count. The smallest size used is 600.
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

// Gives each test a fresh manager on loopback, listening on UDP and TCP under one port number.
class UsageManagerLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        manager = std::make_unique<UsageManager>(std::make_shared<MasterProfile>(), options);
        ASSERT_TRUE(manager->start());
        port = manager->addTransport(TransportType::Udp, static_cast<uint16_t>(FreeUdpPort()));
        ASSERT_NE(port, 0);
        // The port was picked as free for UDP only; if TCP has it in use, the setup fails here.
        ASSERT_EQ(manager->addTransport(TransportType::Tcp, port), port);
    }

    std::unique_ptr<UsageManager> manager;
    uint16_t port = 0;
};

TEST_F(UsageManagerLimits, DatagramsUpToTheLargestSipAllowsAreAnswered)
{
    struct Case {
        const char* name;
        size_t size;
        int status;
    };
    // With a limit of 65,535 the last size is 65,535 - 28 - 8 - 1 = 65,498 octets, under the
    // 65,507 that a UDP datagram over IPv4 can carry.
    const Case cases[] = {
        {"a small one", 600, 200},
        {"past libre's default of 8 KB", 9000, 200},
        {"20 KB", 20000, 200},
        {"the largest a datagram carries", SipMessage::kMaxMessageSize - 28 - 8 - 1, 200},
    };
    TestUdpSocket peer;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string request = OptionsOfSize(c.size, port, peer.Port(), "large-" + std::to_string(++n));
        // Checks the padding arithmetic, so that an answer really stands for the size named in the
        // case.
        ASSERT_EQ(request.size(), c.size);
        ASSERT_TRUE(peer.SendTo(port, request));
        std::optional<std::string> answer = peer.Receive(3s);
        ASSERT_TRUE(answer) << "no answer to " << c.size << " octets";
        EXPECT_EQ(answer->rfind("SIP/2.0 " + std::to_string(c.status), 0), 0u) << answer->substr(0, 60);
    }
}

TEST_F(UsageManagerLimits, AMessageTooLargeOnceReadIsAnswered513)
{
    // Fits a datagram, but its compact names spelled out pass 65,535 octets.
    TestUdpSocket peer;
    std::string request = "OPTIONS sip:usage@127.0.0.1:" + std::to_string(port) +
                          " SIP/2.0\r\nv: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) +
                          ";rport;branch=z9hG4bKbig\r\nMax-Forwards: 70\r\nt: <sip:usage@127.0.0.1>\r\n"
                          "f: <sip:t@127.0.0.1>;tag=l\r\ni: big\r\nCSeq: 1 OPTIONS\r\n";
    // "a" grows into "Accept-Contact": 240 of them add 3,120 octets.
    for (int i = 0; i < 240; ++i)
        request += "a: " + std::string(255, 'a') + "\r\n";
    // Each line above is 3 + 255 + 2 = 260 octets, so 240 make 62,400. Spelled out they take
    // 62,400 + 3,120 = 65,520, and the remaining headers add far more than the 15 octets left up
    // to 65,535.
    request += "l: 0\r\n\r\n";
    // The same bound as the largest datagram answered 200 in the test above, so the 513 comes from
    // the expanded size and not from the size on the wire.
    ASSERT_LT(request.size(), SipMessage::kMaxMessageSize - 36);
    ASSERT_TRUE(peer.SendTo(port, request));
    std::optional<std::string> answer = peer.Receive(3s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("SIP/2.0 513", 0), 0u) << answer->substr(0, 60);
}

// The listen queue of a TCP port, as the system reports it ("ss -ltn").
int ListenQueue(uint16_t port)
{
    PeerProcess ss;
    TempDir run;
    const std::string out = run.File("ss.txt");
    // The options mean no header, listening sockets, TCP and numeric ports, so the first line of
    // output is the wanted socket.
    if (!ss.Start({"ss", "-Hltn", "sport = :" + std::to_string(port)}, out))
        return -1;
    // The output is read only after ss has ended, as the file may be incomplete before that.
    WaitFor([&] { return !ss.Running(); }, 5s);
    std::ifstream in(out);
    std::string state;
    // For a listening socket the third column is the backlog limit. Empty output fails the first
    // read and leaves queue at -1, which no real limit equals.
    int received = 0, queue = -1;
    in >> state >> received >> queue;
    return queue;
}

// The kernel cuts the backlog given to listen down to this value. If the file cannot be read the
// result is 0, which differs from the -1 of a failed ListenQueue.
int SystemMaximum()
{
    std::ifstream in("/proc/sys/net/core/somaxconn");
    int value = 0;
    in >> value;
    return value;
}

TEST_F(UsageManagerLimits, ABurstOfConnectionsIsQueuedInFull)
{
    REQUIRE_PROGRAMS("ss");
    // Equality means the transport asked for at least the system's maximum; a smaller request
    // would show up as itself.
    EXPECT_EQ(ListenQueue(port), SystemMaximum());

    // 200 connections at once, each with an OPTIONS: every one is answered.
    constexpr int kBurst = 200;
    std::vector<int> sockets;
    // All connections are opened before the first request is sent. The kernel completes a
    // handshake without waiting for accept, so connect succeeds as long as the queue has room.
    for (int i = 0; i < kBurst; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << i;
        sockets.push_back(fd);
    }
    for (int i = 0; i < kBurst; ++i) {
        // connect chose the local port, so it is looked up here for the Via.
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(sockets[i], reinterpret_cast<sockaddr*>(&local), &length);
        const std::string id = "burst-" + std::to_string(i);
        const std::string request = "OPTIONS sip:usage@127.0.0.1:" + std::to_string(port) +
                                    ";transport=tcp SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" +
                                    std::to_string(ntohs(local.sin_port)) + ";branch=z9hG4bK" + id +
                                    "\r\nMax-Forwards: 70\r\nTo: <sip:usage@127.0.0.1>\r\nFrom: <sip:t@127.0.0.1>;tag=b\r\n"
                                    "Call-ID: " + id + "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the other side into a failed send instead of a
        // SIGPIPE that would end the test program.
        ASSERT_EQ(::send(sockets[i], request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    }
    int answered = 0;
    for (int fd : sockets) {
        pollfd ready{fd, POLLIN, 0};
        char buffer[4096];
        // "SIP/2.0 200 " is exactly 12 characters, so more than 12 octets must have arrived before
        // they are compared. A silent socket costs up to ten seconds and is not counted, but the
        // loop goes on and closes the rest.
        if (::poll(&ready, 1, 10000) == 1 && ::recv(fd, buffer, sizeof buffer, 0) > 12 &&
            std::string(buffer, 12) == "SIP/2.0 200 ")
            ++answered;
        ::close(fd);
    }
    EXPECT_EQ(answered, kBurst);
}

}  // namespace
