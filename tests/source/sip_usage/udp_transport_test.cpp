// The STUN tests of the SIP UDP socket: requests leave that socket, binding
// responses are taken off it by transaction id, everything else stays SIP.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "sip_usage/master_profile.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/udp_transport.h"
#include "sip_usage/usage_manager.h"
#include "peer_process.h"
#include "stun_test_messages.h"
#include "test_udp_socket.h"

using namespace std::chrono_literals;
using sipusage::TransportTuple;
using sipusage::TransportType;
using sipusage::UdpTransport;
using sipusage::UsageManager;

namespace {

// Drives a running usage manager over loopback from two plain sockets, one playing the STUN server
// and one a SIP client. The fixture starts the manager, adds a UDP transport and keeps a pointer
// to it; the tests send through that pointer or hand datagrams to it, and read what comes out at
// the peers. Sending a STUN test does not return its outcome: the transport holds it under the
// caller's id until it is asked for. A request must be received at the peer before it can be
// answered, because its transaction id is learned only from the datagram.
class UdpTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        manager = std::make_unique<UsageManager>(std::make_shared<sipusage::MasterProfile>(), options);
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests use
        // manager and transport without checking them again.
        ASSERT_TRUE(manager->start());
        // Port 0 lets the system choose; the port really bound comes back, and 0 means failure.
        port = manager->addTransport(TransportType::Udp, 0);
        ASSERT_NE(port, 0);
        transport = manager->getUdpTransport();
        ASSERT_TRUE(transport);
        ASSERT_TRUE(transport->IsAttached());
    }

    TransportTuple Peer(const TestUdpSocket& socket) { return TransportTuple{TransportType::Udp, "127.0.0.1",
                                                                             static_cast<uint16_t>(socket.Port())}; }

    // The request of one test as the peer receives it.
    StunTestRequest ReceiveRequest(TestUdpSocket& socket)
    {
        std::optional<std::string> datagram = socket.Receive(5000ms);
        // Fatal assertions need a function returning void, so this one records the failure and
        // goes on; the caller then gets an empty request instead of reading an empty optional.
        EXPECT_TRUE(datagram);
        std::optional<StunTestRequest> request = datagram ? StunTestParseRequest(*datagram) : std::nullopt;
        EXPECT_TRUE(request);
        return request.value_or(StunTestRequest{});
    }

    bool WaitForResult(uint32_t id, TransportTuple& mapped, TransportTuple& changed)
    {
        // The response is handled while this thread waits, so the result is polled. Both tuples
        // are meaningful only once this has returned true.
        return WaitFor([&] { return transport->stunResult(mapped, changed, id); }, 5000ms);
    }

    std::string Options(int branch)
    {
        // The number goes into both the branch and the Call-ID, so requests with different numbers
        // are separate transactions. The Via names sipPeer's port, where the answer is expected.
        return "OPTIONS sip:t@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
               std::to_string(sipPeer.Port()) + ";branch=z9hG4bK" + std::to_string(branch) +
               "\r\nMax-Forwards: 70\r\nTo: <sip:t@127.0.0.1>\r\nFrom: <sip:p@127.0.0.1>;tag=a\r\nCall-ID: c" +
               std::to_string(branch) + "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    }

    std::unique_ptr<UsageManager> manager;
    uint16_t port = 0;
    UdpTransport* transport = nullptr;
    TestUdpSocket stunPeer;
    TestUdpSocket sipPeer;
};

}  // namespace

TEST_F(UdpTransportTest, TestsLeaveTheSipSocketAndTheirResponsesAreMatchedById)
{
    TransportTuple mapped, changed;
    EXPECT_FALSE(transport->stunResult(mapped, changed, 7)) << "an id never used has no result";

    // Two tests in flight at once, each answered in the other's order.
    ASSERT_TRUE(transport->stunSendTest(Peer(stunPeer), false, false, 7));
    // Receiving before the second send settles which request belongs to id 7.
    StunTestRequest first = ReceiveRequest(stunPeer);
    EXPECT_EQ(stunPeer.LastSourcePort(), port) << "the test leaves the SIP socket";
    ASSERT_TRUE(transport->stunSendTest(Peer(stunPeer), true, true, 8));
    StunTestRequest second = ReceiveRequest(stunPeer);
    EXPECT_EQ(first.changeRequest, 0u);
    // The flags are bits of the CHANGE-REQUEST attribute: 4 asks for an answer from another
    // address, 2 for one from another port. Both give 4 + 2 = 6; the third test below sets only
    // the second flag and gives 2.
    EXPECT_EQ(second.changeRequest, 6u);
    EXPECT_EQ(static_cast<uint8_t>(second.transactionId[0]), 1);

    // Id 8 is answered first, with port 2000, and id 7 second, with port 1000, so matching by
    // arrival order would swap the ports.
    ASSERT_TRUE(stunPeer.SendTo(port, StunTestBindingResponse(second.transactionId, StunTestAddress{"127.0.0.2", 2000},
                                                              std::nullopt, StunTestAddress{"127.0.0.2", 3479})));
    ASSERT_TRUE(stunPeer.SendTo(port, StunTestBindingResponse(first.transactionId, StunTestAddress{"127.0.0.2", 1000})));
    ASSERT_TRUE(WaitForResult(7, mapped, changed));
    EXPECT_EQ(mapped.address, "127.0.0.2");
    EXPECT_EQ(mapped.port, 1000);
    EXPECT_EQ(changed.address, "0.0.0.0") << "absent attributes read as 0.0.0.0 port 0";
    ASSERT_TRUE(WaitForResult(8, mapped, changed));
    EXPECT_EQ(mapped.port, 2000);
    EXPECT_EQ(changed.port, 3479);
    // Reading keeps the result.
    EXPECT_TRUE(transport->stunResult(mapped, changed, 8));

    // A late answer to a request that a newer one replaced counts for nothing.
    ASSERT_TRUE(transport->stunSendTest(Peer(stunPeer), false, true, 7));
    StunTestRequest third = ReceiveRequest(stunPeer);
    EXPECT_EQ(third.changeRequest, 2u);
    // The stale answer carries port 1 and goes out ahead of the valid one with port 3, so
    // accepting it would show up as the wrong port.
    ASSERT_TRUE(stunPeer.SendTo(port, StunTestBindingResponse(first.transactionId, StunTestAddress{"127.0.0.2", 1})));
    ASSERT_TRUE(stunPeer.SendTo(port, StunTestBindingResponse(third.transactionId, StunTestAddress{"127.0.0.2", 3})));
    // This also needs the new send to have dropped the old result of id 7; otherwise the wait
    // would end at once with port 1000.
    ASSERT_TRUE(WaitForResult(7, mapped, changed));
    EXPECT_EQ(mapped.port, 3);
}

TEST_F(UdpTransportTest, TheHookTakesBindingResponsesOnlyAndSipStillWorks)
{
    // What the hook does with each kind of datagram: consumed or left to libre.
    const std::string id = std::string("\x01", 1) + "nobodyasked1234";
    // Datagrams written as literals are built with an explicit length, since they may hold zero
    // bytes. The unparsable response is 4 + 16 = 20 bytes, a bare header whose length field
    // promises 8 bytes that do not follow.
    struct Case {
        const char* name;
        std::string datagram;
        bool consumed;
    } cases[] = {
        {"binding response for no test", StunTestBindingResponse(id, StunTestAddress{"127.0.0.2", 9}), true},
        {"binding response that does not parse", std::string("\x01\x01\x00\x08", 4) + id, true},
        {"two bytes of a response", std::string("\x01\x01", 2), true},
        {"binding request", StunTestModernBindingRequest("abcdefghijkl"), false},
        {"SIP", Options(1), false},
        {"one byte", std::string("\x01", 1), false},
    };
    // Calling the hook directly shows its return value; the wire part below can see only the
    // effects.
    for (const Case& c : cases)
        EXPECT_EQ(transport->OnDatagram(reinterpret_cast<const uint8_t*>(c.datagram.data()), c.datagram.size()),
                  c.consumed)
            << c.name;

    // On the wire: responses for no test vanish, OPTIONS is still answered
    // and a binding request gets libre's own answer.
    for (const Case& c : cases)
        if (c.consumed)
            ASSERT_TRUE(sipPeer.SendTo(port, c.datagram));
    // Sent after the consumed datagrams from the same socket, so a reply to one of those would
    // probably be received first and fail the check for 200.
    ASSERT_TRUE(sipPeer.SendTo(port, Options(2)));
    std::optional<std::string> answer = sipPeer.Receive(5000ms);
    ASSERT_TRUE(answer);
    // With position 0, rfind can match only at the start, which makes this a prefix test.
    EXPECT_EQ(answer->rfind("SIP/2.0 200", 0), 0u) << *answer;

    ASSERT_TRUE(sipPeer.SendTo(port, StunTestModernBindingRequest("abcdefghijkl")));
    std::optional<std::string> stunAnswer = sipPeer.Receive(5000ms);
    ASSERT_TRUE(stunAnswer);
    // A STUN header is 20 bytes: type (2), length (2), cookie (4), then the 12-byte transaction
    // id, hence substr(8, 12) below. Type 0x0101 is a binding success response.
    ASSERT_GE(stunAnswer->size(), 20u);
    EXPECT_EQ(static_cast<uint8_t>((*stunAnswer)[0]), 0x01);
    EXPECT_EQ(static_cast<uint8_t>((*stunAnswer)[1]), 0x01);
    EXPECT_EQ(stunAnswer->substr(8, 12), "abcdefghijkl");
}
