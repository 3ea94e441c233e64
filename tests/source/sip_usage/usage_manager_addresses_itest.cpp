// The transports on every address of the machine: OPTIONS answered on
// loopback and on the machine's other address, an address that comes up
// later served without a restart, and Via and Contact naming the address
// towards each destination.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sip_usage/master_profile.h"
#include "sip_usage/usage_manager.h"
#include "test_ports.h"
#include "test_udp_socket.h"

using namespace std::chrono_literals;
using namespace sipusage;

namespace {

// The machine's IPv4 addresses other than loopback.
std::vector<std::string> OtherAddresses()
{
    std::vector<std::string> found;
    struct ifaddrs* list = nullptr;
    // A failure gives an empty list, which the callers report as a missing address.
    if (::getifaddrs(&list) != 0)
        return found;
    for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before the family, and
        // the family before the cast to sockaddr_in.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {0};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        if (std::string(text).rfind("127.", 0) != 0)
            found.emplace_back(text);
    }
    ::freeifaddrs(list);
    return found;
}

// OPTIONS from `peer` to `address`:`port`; the response, if one comes.
std::optional<std::string> Options(TestUdpSocket& peer, const std::string& address, uint16_t port, int n)
{
    const std::string request = "OPTIONS sip:usage@" + address + ":" + std::to_string(port) +
                                " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) +
                                ";rport;branch=z9hG4bKaddr" + std::to_string(n) +
                                "\r\nMax-Forwards: 70\r\nTo: <sip:usage@" + address +
                                ">\r\nFrom: <sip:t@127.0.0.1>;tag=a\r\nCall-ID: addresses-" + std::to_string(n) +
                                "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    // A failed send and three seconds of silence both come back as nullopt; callers cannot tell
    // them apart.
    if (!peer.SendTo(port, request, address))
        return std::nullopt;
    return peer.Receive(3000ms);
}

TEST(UsageManagerAddresses, OptionsIsAnsweredOnLoopbackAndOnTheOtherAddress)
{
    const std::vector<std::string> others = OtherAddresses();
    ASSERT_FALSE(others.empty()) << "the machine needs an IPv4 address besides loopback for this test";
    // No localAddress is set here, unlike in tests that pin the manager to loopback, so it has to
    // serve the machine's addresses by itself.
    UsageManager manager(std::make_shared<MasterProfile>());
    ASSERT_TRUE(manager.start());
    const uint16_t port = manager.addTransport(TransportType::Udp, static_cast<uint16_t>(FreeUdpPort()));
    ASSERT_NE(port, 0);
    TestUdpSocket peer;
    int n = 0;
    // One transport and one port serve both rounds; only the destination address changes.
    for (const std::string& address : std::vector<std::string>{"127.0.0.1", others.front()}) {
        SCOPED_TRACE(address);
        std::optional<std::string> answer = Options(peer, address, port, ++n);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->rfind("SIP/2.0 200", 0), 0u) << *answer;
    }
}

TEST(UsageManagerAddresses, AnAddressThatComesUpLaterIsServedWithoutARestart)
{
    const std::vector<std::string> others = OtherAddresses();
    ASSERT_FALSE(others.empty()) << "the machine needs an IPv4 address besides loopback for this test";
    // The machine "joins a network": its second address appears while the stack runs.
    std::mutex mutex;
    // Shared between this thread and the manager, hence the mutex. Both are declared before the
    // manager, so they outlive it and the callback that refers to them.
    std::vector<std::string> addresses = {"127.0.0.1"};
    UsageManager::Options options;
    // Returns a copy made under the lock, so the caller never reads the vector while the test is
    // changing it.
    options.addressSource = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return addresses;
    };
    UsageManager manager(std::make_shared<MasterProfile>(), options);
    ASSERT_TRUE(manager.start());
    const uint16_t port = manager.addTransport(TransportType::Udp, static_cast<uint16_t>(FreeUdpPort()));
    ASSERT_NE(port, 0);
    TestUdpSocket peer;
    // The address exists on the machine, but the source has not named it yet, so this request has
    // to stay unanswered. That costs the full three seconds of the receive timeout.
    EXPECT_FALSE(Options(peer, others.front(), port, 1)) << "not yet an address of ours";
    {
        // The lock is confined to this block: held during the requests below, it would block the
        // address source, and the new address could not be noticed.
        std::lock_guard<std::mutex> lock(mutex);
        addresses.push_back(others.front());
    }
    // Number 1 was used by the unanswered request, so the retries count from 2.
    int n = 1;
    std::optional<std::string> answer;
    // The manager needs time to notice the change. Ten attempts of up to three seconds each give
    // it at most about 30 seconds, and the first answer ends the loop.
    for (int attempt = 0; attempt < 10 && !answer; ++attempt)
        answer = Options(peer, others.front(), port, ++n);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("SIP/2.0 200", 0), 0u) << *answer;
    std::vector<std::string> bound;
    // The list is read through runSync rather than straight from this thread; the lambda writes to
    // a local, so it must have run before the comparison below.
    manager.runSync([&] { bound = manager.getBoundAddresses(TransportType::Udp); });
    // The order is compared too: the first address stays in front and the new one follows, without
    // duplicates.
    EXPECT_EQ(bound, (std::vector<std::string>{"127.0.0.1", others.front()}));
}

TEST(UsageManagerAddresses, ViaAndContactNameTheAddressTowardsTheDestination)
{
    const std::vector<std::string> others = OtherAddresses();
    ASSERT_FALSE(others.empty()) << "the machine needs an IPv4 address besides loopback for this test";
    UsageManager manager(std::make_shared<MasterProfile>());
    ASSERT_TRUE(manager.start());
    const uint16_t port = manager.addTransport(TransportType::Udp, static_cast<uint16_t>(FreeUdpPort()));
    ASSERT_NE(port, 0);
    struct Case {
        std::string peerAddress;
        std::string expected;  // the address Via and Contact name
    };
    // A packet to one of the machine's own addresses normally leaves from that same address, so
    // the expected name equals the destination in both cases.
    const Case cases[] = {{"127.0.0.1", "127.0.0.1"}, {others.front(), others.front()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peerAddress);
        // The peer listens on the tested address itself, at a port the system picks, which is then
        // written into the target URI.
        TestUdpSocket peer(0, c.peerAddress);
        NameAddr target;
        ASSERT_TRUE(NameAddr::Parse("<sip:bob@" + c.peerAddress + ":" + std::to_string(peer.Port()) + ">", target));
        std::shared_ptr<SipMessage> request = manager.makeOutOfDialogRequest(target, nullptr, "OPTIONS");
        ASSERT_TRUE(request);
        manager.send(request);
        std::optional<std::string> sent = peer.Receive(3000ms);
        ASSERT_TRUE(sent);
        // The received bytes are parsed, not the object given to send, so the check covers what
        // really went out.
        std::unique_ptr<SipMessage> parsed = SipMessage::Parse(sent->data(), sent->size());
        ASSERT_TRUE(parsed) << *sent;
        ViaHeader via;
        ASSERT_TRUE(parsed->GetTopVia(via));
        EXPECT_EQ(via.Host(), c.expected) << *sent;
        // Via and Contact must carry the transport's listening port, as responses and later
        // requests are sent there.
        EXPECT_EQ(via.Port(), port) << *sent;
        // Fatal, because front() on an empty list below would be undefined.
        ASSERT_EQ(parsed->Contacts().size(), 1u) << *sent;
        EXPECT_EQ(parsed->Contacts().front().Uri().Host(), c.expected) << *sent;
        EXPECT_EQ(parsed->Contacts().front().Uri().Port(), port) << *sent;
    }
}

}  // namespace
