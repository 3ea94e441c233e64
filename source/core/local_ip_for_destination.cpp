// The local IPv4 address towards a destination, for the connection line of our SDP.
#include "core/local_ip_for_destination.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

namespace {

// Finds a local IPv4 address by letting the system choose a route: a UDP socket is connected to
// the destination and then asked for its own address. When any step of that fails, the machine's
// host name is resolved instead. Both ways return network byte order and use 0 for "not found".
uint32_t HostNameAddress()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return 0;
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &result) != 0 || !result)
        return 0;
    uint32_t address = 0;
    if (result->ai_family == AF_INET && result->ai_addr && result->ai_addrlen >= sizeof(sockaddr_in))
        address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(result);
    return address;
}

}  // namespace

uint32_t GetLocalIpForDestination(uint32_t destination, uint16_t destinationPort, uint16_t localPort)
{
    uint32_t found = 0;
    // SOCK_CLOEXEC keeps the descriptor from leaking into a program started by another thread
    // meanwhile.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = destination;
        remote.sin_port = htons(destinationPort);
        // A UDP connect sends nothing: it only makes the system pick a route.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
            sockaddr_in local{};
            local.sin_port = htons(localPort);
            socklen_t length = sizeof local;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_addr.s_addr != 0)
                found = local.sin_addr.s_addr;
        }
        ::close(fd);
    }
    // The fallback may block on name resolution.
    return found != 0 ? found : HostNameAddress();
}
