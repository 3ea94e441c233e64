// The local IPv4 address the system would use towards a destination.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/local_ip_for_destination.h"

namespace {

TEST(LocalIpForDestinationTest, LoopbackDestinationGivesLoopback)
{
    const uint32_t local = GetLocalIpForDestination(htonl(INADDR_LOOPBACK), 8000, 33000);
    EXPECT_EQ(ntohl(local), 0x7F000001u);
}

// The source address the system routes a datagram to `destination` from; 0 without a route.
uint32_t RoutedSource(uint32_t destination)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = destination;
    remote.sin_port = htons(8000);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    uint32_t found = 0;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        found = local.sin_addr.s_addr;
    if (fd >= 0)
        ::close(fd);
    return found;
}

TEST(LocalIpForDestinationTest, AnyDestinationGivesSomeAddress)
{
    // With a route this is the outgoing interface; without one the host name's
    // address. Which of the two a machine has is asked of the machine itself,
    // so the test holds with and without a network.
    in_addr remote{};
    ASSERT_EQ(inet_aton("192.0.2.1", &remote), 1);
    const uint32_t local = GetLocalIpForDestination(remote.s_addr, 8000, 33000);
    const uint32_t routed = RoutedSource(remote.s_addr);
    if (routed != 0) {
        EXPECT_EQ(local, routed) << "the outgoing interface of the route";
    } else {
        char name[256] = {};
        ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        const bool resolves = ::getaddrinfo(name, nullptr, &hints, &found) == 0 && found;
        if (found)
            ::freeaddrinfo(found);
        EXPECT_EQ(local != 0, resolves) << "without a route, the host name's address when it has one";
    }
}

}  // namespace
