// Helpers of the RTP tests: sessions on free port pairs and raw UDP sockets on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "rtp/rtp_session.h"

namespace rtp_test {

constexpr uint32_t kLoopback = 0x7F000001u;

// An even port whose pair was free a moment ago, in a range the kernel does not hand out by itself.
inline uint16_t PickEvenPort()
{
    static std::mt19937 random{std::random_device{}()};
    return static_cast<uint16_t>(20000 + 2 * (random() % 5000));
}

// Creates `session` on some free even port pair; the port, or 0.
template <typename Session>
uint16_t CreateOnFreePair(Session& session, const VlmMedia::RtpSessionParams& params = {}, bool ownThread = true)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const uint16_t port = PickEvenPort();
        if (session.Create(params, port, ownThread) == 0)
            return port;
    }
    return 0;
}

// A bound UDP socket on 127.0.0.1 that a test reads and writes by hand.
class RawUdp {
public:
    explicit RawUdp(uint16_t port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(kLoopback);
        local.sin_port = htons(port);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
            socklen_t length = sizeof local;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
            m_port = ntohs(local.sin_port);
        }
    }
    ~RawUdp()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawUdp(const RawUdp&) = delete;
    RawUdp& operator=(const RawUdp&) = delete;

    bool Ok() const { return m_port != 0; }
    uint16_t Port() const { return m_port; }
    int Fd() const { return m_fd; }

    bool SendTo(uint16_t port, const std::vector<uint8_t>& data) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(kLoopback);
        to.sin_port = htons(port);
        return ::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(data.size());
    }
    // One datagram, or an empty vector after `timeoutMs`.
    std::vector<uint8_t> Receive(int timeoutMs, uint16_t* fromPort = nullptr) const
    {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0)
            return {};
        std::vector<uint8_t> data(4096);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0)
            return {};
        data.resize(static_cast<size_t>(got));
        if (fromPort)
            *fromPort = ntohs(from.sin_port);
        return data;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// Polls `take` every millisecond until it yields `count` items or `limitMs` passes.
template <typename Take>
size_t WaitForPackets(Take take, size_t count, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    size_t got = 0;
    while (got < count && std::chrono::steady_clock::now() < end) {
        got += take();
        if (got < count)
            ::usleep(1000);
    }
    return got;
}

}  // namespace rtp_test
