// Helpers of the IAX2 core tests: a clock the test moves, a raw UDP peer and frame builders.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "iax/iax.h"

namespace iaxtest {

using Bytes = std::vector<unsigned char>;

// The core's time of day while a test runs: it moves only when the test says so.
inline timeval g_now{1000000, 0};

inline void VirtualClock(timeval* now)
{
    *now = g_now;
}

inline void AdvanceMs(int64_t ms)
{
    int64_t usec = static_cast<int64_t>(g_now.tv_usec) + ms * 1000;
    g_now.tv_sec += static_cast<time_t>(usec / 1000000);
    g_now.tv_usec = static_cast<suseconds_t>(usec % 1000000);
}

inline sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Upper bound on waiting for a loopback datagram; loopback delivers at once,
// the bound only keeps a broken test from hanging.
constexpr int kDeliveryBoundMs = 2000;

inline bool WaitReadable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// A plain UDP socket on 127.0.0.1 that plays the far end by hand.
class UdpPeer {
public:
    UdpPeer()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = Loopback(0);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof m_address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_address), &len);
    }
    ~UdpPeer() { ::close(m_fd); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    const sockaddr_in& Address() const { return m_address; }
    int Port() const { return ntohs(m_address.sin_port); }

    void Send(const Bytes& datagram, const sockaddr_in& to) const
    {
        ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    // The next datagram, or nothing when none arrives within `ms`.
    std::optional<Bytes> Receive(int ms = kDeliveryBoundMs) const
    {
        if (!WaitReadable(m_fd, ms))
            return std::nullopt;
        Bytes buffer(65536);
        ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (n < 0)
            return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }

    // Everything already waiting, without waiting for more.
    std::vector<Bytes> Drain() const
    {
        std::vector<Bytes> all;
        while (auto d = Receive(0))
            all.push_back(*d);
        return all;
    }

private:
    int m_fd = -1;
    sockaddr_in m_address{};
};

inline Bytes FullFrame(int source_callno, int dest_callno, uint32_t ts, int oseqno, int iseqno, int type,
                       uint32_t subclass, const Bytes& payload = {}, bool retransmission = false)
{
    Bytes d(IAX_FULL_HEADER_LEN);
    iax2_full_header h{};
    h.source_callno = static_cast<uint16_t>(source_callno);
    h.dest_callno = static_cast<uint16_t>(dest_callno);
    h.retransmission = retransmission;
    h.ts = ts;
    h.oseqno = static_cast<uint8_t>(oseqno);
    h.iseqno = static_cast<uint8_t>(iseqno);
    h.frame_type = static_cast<uint8_t>(type);
    h.packed_subclass = iax_pack_subclass(subclass);
    iax_write_full_header(d.data(), d.size(), &h);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

inline Bytes MiniFrame(int source_callno, uint16_t ts, const Bytes& payload)
{
    Bytes d(IAX_MINI_HEADER_LEN);
    iax2_mini_header h{static_cast<uint16_t>(source_callno), ts};
    iax_write_mini_header(d.data(), d.size(), &h);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

inline Bytes Elements(const iax2_ie_buffer& b)
{
    return Bytes(b.data, b.data + b.used);
}

// One element as raw bytes: number, length, data.
inline Bytes Element(int number, const Bytes& data)
{
    Bytes e{static_cast<unsigned char>(number), static_cast<unsigned char>(data.size())};
    e.insert(e.end(), data.begin(), data.end());
    return e;
}

inline Bytes TextBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

struct Parsed {
    iax2_full_header header{};
    uint32_t subclass = 0;
    Bytes payload;
    bool full = false;
    iax2_mini_header mini{};
};

inline Parsed Parse(const Bytes& d)
{
    Parsed p;
    if (iax_read_full_header(d.data(), d.size(), &p.header) == 0) {
        p.full = true;
        p.subclass = iax_unpack_subclass(p.header.packed_subclass);
        p.payload.assign(d.begin() + IAX_FULL_HEADER_LEN, d.end());
    } else if (iax_read_mini_header(d.data(), d.size(), &p.mini) == 0) {
        p.payload.assign(d.begin() + IAX_MINI_HEADER_LEN, d.end());
    }
    return p;
}

// The element numbers of a list, in order.
inline std::vector<int> ElementOrder(const Bytes& list)
{
    std::vector<int> order;
    size_t pos = 0;
    while (pos + 2 <= list.size()) {
        order.push_back(list[pos]);
        pos += 2 + list[pos + 1];
    }
    return order;
}

// Hands a datagram to the current core as if it came from `from`.
inline iax2_event* Inject(Bytes datagram, const sockaddr_in& from)
{
    return iax_receive_datagram(datagram.data(), datagram.size(), &from);
}

// Polls the current core until it hands out an event, waiting for its socket
// between polls; null when nothing comes within the bound.
inline iax2_event* PollEvent(int boundMs = kDeliveryBoundMs)
{
    for (int round = 0; round < 50; ++round) {
        if (iax2_event* e = iax_poll(0))
            return e;
        if (iax_ms_to_next() == 0)
            continue;
        if (!WaitReadable(iax_core_socket(), boundMs / 10))
            return nullptr;
    }
    return nullptr;
}

}  // namespace iaxtest
