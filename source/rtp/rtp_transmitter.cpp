// The UDP/IPv4 transport of one RTP session, with SRTP/SRTCP and DSCP.
#include "rtp/rtp_transmitter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <srtp2/srtp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>

#include "core/log.h"
#include "rtp/srtp_library.h"

namespace VlmMedia {

namespace {

// Room SRTCP adds beyond SRTP's trailer: the 4-byte E flag and index.
constexpr size_t kSrtcpIndexSize = 4;
constexpr size_t kProtectRoom = SRTP_MAX_TRAILER_LEN + kSrtcpIndexSize;

int OpenSocket(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int size = RtpTransmitter::kSocketBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // The kernel stamps each datagram as it arrives, so a datagram read some
    // time later still tells when it came.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int64_t Nanoseconds(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// When a datagram stamped `stamp` (wall clock) arrived, in milliseconds of
// the steady clock; without a stamp, now.
int64_t ArrivalMs(const timespec* stamp)
{
    timespec steady{};
    ::clock_gettime(CLOCK_MONOTONIC, &steady);
    int64_t age = 0;
    if (stamp) {
        timespec wall{};
        ::clock_gettime(CLOCK_REALTIME, &wall);
        // A wall clock set back meanwhile must not date the datagram in the future.
        age = std::max<int64_t>(Nanoseconds(wall) - Nanoseconds(*stamp), 0);
    }
    return (Nanoseconds(steady) - age) / 1000000;
}

int SetTos(int fd, int typeOfService)
{
    if (fd < 0 || typeOfService < 0)
        return -1;
    return ::setsockopt(fd, IPPROTO_IP, IP_TOS, &typeOfService, sizeof typeOfService) == 0 ? 0 : -1;
}

// One context; the key is copied so that the caller's buffer is not kept.
srtp_t CreateContext(srtp_ssrc_type_t type, uint32_t ssrc, const uint8_t* key, int tagLength)
{
    std::array<uint8_t, SRTP_MAX_KEY_LEN> keyCopy{};
    std::memcpy(keyCopy.data(), key, 30);
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    policy.ssrc.type = type;
    policy.ssrc.value = ssrc;
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    policy.rtp.auth_tag_len = tagLength;
    policy.rtp.sec_serv = sec_serv_conf_and_auth;
    // SRTCP: AES-CM with the 80-bit tag for both suites (RFC 4568 section 6.2).
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    policy.rtcp.sec_serv = sec_serv_conf_and_auth;
    policy.key = keyCopy.data();
    policy.next = nullptr;
    srtp_t context = nullptr;
    if (srtp_create(&context, &policy) != srtp_err_status_ok)
        context = nullptr;
    std::fill(keyCopy.begin(), keyCopy.end(), uint8_t{0});
    return context;
}

}  // namespace

RtpTransmitter::RtpTransmitter() = default;

RtpTransmitter::~RtpTransmitter()
{
    Destroy();
}

int RtpTransmitter::Create(uint16_t portBase)
{
    if (IsCreated())
        return -1;
    // The RTCP port is the next one: an RTP port of 65535 leaves it no room.
    // Port 0 would bind wherever the system likes, not where the SDP says the
    // media is: an exhausted port pool hands out 0, and that is no port.
    if (portBase == 0 || portBase == 65535)
        return -1;
    int rtp = OpenSocket(portBase);
    if (rtp < 0)
        return -1;
    int rtcp = OpenSocket(static_cast<uint16_t>(portBase + 1));
    if (rtcp < 0) {
        ::close(rtp);
        return -1;
    }
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(rtp);
        ::close(rtcp);
        return -1;
    }
    m_rtpSocket = rtp;
    m_rtcpSocket = rtcp;
    m_wakeFd = wake;
    m_portBase = portBase;
    return 0;
}

void RtpTransmitter::Destroy()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int* fd : {&m_rtpSocket, &m_rtcpSocket, &m_wakeFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    ReleaseSrtp();
    m_srtpBlocked = false;
    m_destinations.clear();
    m_acceptList.clear();
    m_receiveMode = kAcceptAll;
}

void RtpTransmitter::ReleaseSrtp()
{
    if (m_outbound)
        srtp_dealloc(m_outbound);
    if (m_inbound)
        srtp_dealloc(m_inbound);
    m_outbound = nullptr;
    m_inbound = nullptr;
    m_srtpOn = false;
}

int RtpTransmitter::SetupSrtp(uint32_t ssrc, const uint8_t* remoteKey, const uint8_t* localKey, int /*keyLength*/,
                              int tagLength)
{
    SrtpLibrary::Start();
    std::lock_guard<std::mutex> lock(m_mutex);
    ReleaseSrtp();
    srtp_t outbound = nullptr;
    srtp_t inbound = nullptr;
    if (remoteKey && localKey && (tagLength == 4 || tagLength == 10)) {
        outbound = CreateContext(ssrc_specific, ssrc, localKey, tagLength);
        inbound = CreateContext(ssrc_any_inbound, 0, remoteKey, tagLength);
    }
    if (!outbound || !inbound) {
        if (outbound)
            srtp_dealloc(outbound);
        if (inbound)
            srtp_dealloc(inbound);
        // Rather silence than media in the clear.
        m_srtpBlocked = true;
        KQ_ERR("SetupSrtp: cannot create the SRTP contexts; the stream carries no media");
        return -1;
    }
    // Both contexts exist before SRTP is on: a concurrent receive never finds it on without them.
    m_outbound = outbound;
    m_inbound = inbound;
    m_srtpBlocked = false;
    m_srtpOn = true;
    return 0;
}

bool RtpTransmitter::IsSrtpOn()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_srtpOn;
}

int RtpTransmitter::SetRtpTos(int typeOfService)
{
    return SetTos(m_rtpSocket, typeOfService);
}

int RtpTransmitter::SetRtcpTos(int typeOfService)
{
    return SetTos(m_rtcpSocket, typeOfService);
}

void RtpTransmitter::AddDestination(const RtpAddress& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_destinations.begin(), m_destinations.end(), address) == m_destinations.end())
        m_destinations.push_back(address);
}

void RtpTransmitter::ClearDestinations()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_destinations.clear();
}

void RtpTransmitter::SetReceiveMode(ReceiveMode mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receiveMode = mode;
}

void RtpTransmitter::AddToAcceptList(const RtpAddress& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_acceptList.push_back({address.ip, address.port});
}

void RtpTransmitter::ClearAcceptList()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_acceptList.clear();
}

bool RtpTransmitter::Accepts(const RtpAddress& from, bool rtcp) const
{
    if (m_receiveMode == kAcceptAll)
        return true;
    for (const AcceptEntry& entry : m_acceptList) {
        if (entry.ip != from.ip)
            continue;
        if (entry.port == 0 || entry.port == from.port)
            return true;
        // RTCP comes from the peer's RTP port + 1, or from its RTP port when it sends symmetrically.
        if (rtcp && entry.port != 65535 && entry.port + 1 == from.port)
            return true;
    }
    return false;
}

int RtpTransmitter::Send(int fd, bool rtcp, const uint8_t* packet, size_t size)
{
    if (fd < 0 || !packet || size == 0 || size > kMaxPacketSize)
        return -1;
    alignas(8) std::array<uint8_t, kMaxPacketSize + kProtectRoom> buffer;  // libsrtp wants 32-bit alignment
    std::memcpy(buffer.data(), packet, size);
    int length = static_cast<int>(size);
    // The destinations are sent to outside the lock. A call has one: they are
    // copied onto the stack, and only a longer list than that takes the heap.
    std::array<RtpAddress, kInlineDestinations> inlineCopy;
    std::vector<RtpAddress> longCopy;
    const RtpAddress* destinations = inlineCopy.data();
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_srtpBlocked)
            return -1;
        if (m_srtpOn) {
            const srtp_err_status_t status = rtcp ? srtp_protect_rtcp(m_outbound, buffer.data(), &length)
                                                  : srtp_protect(m_outbound, buffer.data(), &length);
            if (status != srtp_err_status_ok)
                return -1;
        }
        count = m_destinations.size();
        if (count <= inlineCopy.size()) {
            std::copy(m_destinations.begin(), m_destinations.end(), inlineCopy.begin());
        } else {
            longCopy = m_destinations;
            destinations = longCopy.data();
        }
    }
    int result = 0;
    for (const RtpAddress& destination : std::span(destinations, count)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(destination.ip);
        const uint32_t port = rtcp ? destination.port + 1u : destination.port;
        if (port > 65535)
            continue;
        to.sin_port = htons(static_cast<uint16_t>(port));
        if (::sendto(fd, buffer.data(), static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to) != length)
            result = -1;
    }
    return result;
}

int RtpTransmitter::SendRtp(const uint8_t* packet, size_t size)
{
    return Send(m_rtpSocket, false, packet, size);
}

int RtpTransmitter::SendRtcp(const uint8_t* packet, size_t size)
{
    return Send(m_rtcpSocket, true, packet, size);
}

int RtpTransmitter::ReadSocket(int fd, bool rtcp, const Receiver& receiver)
{
    // Up to a batch of datagrams per system call: a socket holding one
    // datagram (a frame's packet) is read and found empty in a single call.
    constexpr int kBatch = 4;
    struct Slot {
        alignas(8) std::array<uint8_t, kReceiveBufferSize> buffer;
        alignas(cmsghdr) std::array<uint8_t, CMSG_SPACE(sizeof(timespec))> control;
        sockaddr_in from;
        iovec vector;
    };
    std::array<Slot, kBatch> slots;
    std::array<mmsghdr, kBatch> messages{};
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = slots[i];
        slot.vector = iovec{slot.buffer.data(), slot.buffer.size()};
        msghdr& message = messages[i].msg_hdr;
        message.msg_name = &slot.from;
        message.msg_iov = &slot.vector;
        message.msg_iovlen = 1;
        message.msg_control = slot.control.data();
    }
    int handed = 0;
    for (int read = 0; read < kMaxDatagramsPerPoll;) {
        // The kernel shortens these to what each datagram filled.
        for (size_t i = 0; i < slots.size(); ++i) {
            messages[i].msg_hdr.msg_namelen = sizeof slots[i].from;
            messages[i].msg_hdr.msg_controllen = slots[i].control.size();
        }
        const int wanted = std::min(kBatch, kMaxDatagramsPerPoll - read);
        const int count = ::recvmmsg(fd, messages.data(), static_cast<unsigned>(wanted), MSG_TRUNC, nullptr);
        if (count <= 0)
            break;  // EAGAIN: nothing more now
        read += count;
        for (int i = 0; i < count; ++i) {
            const auto index = static_cast<size_t>(i);
            if (HandDatagram(rtcp, slots[index].buffer.data(), messages[index].msg_len, messages[index].msg_hdr,
                             receiver))
                ++handed;
        }
        if (count < wanted)
            break;  // the socket was emptied
    }
    return handed;
}

bool RtpTransmitter::HandDatagram(bool rtcp, uint8_t* buffer, size_t received, msghdr& message,
                                  const Receiver& receiver)
{
    const auto& from = *static_cast<const sockaddr_in*>(message.msg_name);
    // Oversized datagrams were cut: drop them rather than read a part.
    if (received > kReceiveBufferSize || received == 0 || message.msg_namelen < sizeof from ||
        from.sin_family != AF_INET)
        return false;
    const timespec* stamp = nullptr;
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_TIMESTAMPNS)
            stamp = reinterpret_cast<const timespec*>(CMSG_DATA(item));
    }
    const int64_t arrivalMs = ArrivalMs(stamp);
    int length = static_cast<int>(received);
    const RtpAddress source{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_srtpBlocked)
            return false;
        if (m_srtpOn) {
            // Authentication, replay and format failures all end here, before
            // the session sees the source: a forged packet never moves the latch.
            const srtp_err_status_t status = rtcp ? srtp_unprotect_rtcp(m_inbound, buffer, &length)
                                                  : srtp_unprotect(m_inbound, buffer, &length);
            if (status != srtp_err_status_ok) {
                ++m_unprotectFailures;
                return false;
            }
        }
        if (!Accepts(source, rtcp))
            return false;
    }
    receiver(rtcp, buffer, static_cast<size_t>(length), source, arrivalMs);
    return true;
}

int RtpTransmitter::Wait(int timeoutMs, WaitFor wakeOn)
{
    if (!IsCreated())
        return 0;
    pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_rtcpSocket, POLLIN, 0}, {m_rtpSocket, POLLIN, 0}};
    const nfds_t watched = wakeOn == WaitFor::Datagrams ? 3 : wakeOn == WaitFor::Reports ? 2 : 1;
    const int ready = ::poll(fds, watched, timeoutMs < 0 ? 0 : timeoutMs);
    if (ready < 0)
        return 0;
    if (fds[0].revents & POLLIN) {
        uint64_t value = 0;
        while (::read(m_wakeFd, &value, sizeof value) > 0) {
        }
    }
    // Sleeping through, whatever came during the wait is read now.
    if (wakeOn == WaitFor::Nothing)
        return kRtpSocket | kRtcpSocket;
    return ((fds[2].revents & POLLIN) ? kRtpSocket : 0) | ((fds[1].revents & POLLIN) ? kRtcpSocket : 0);
}

int RtpTransmitter::Read(int sockets, const Receiver& receiver)
{
    if (!IsCreated())
        return 0;
    int handed = 0;
    if (sockets & kRtpSocket)
        handed += ReadSocket(m_rtpSocket, false, receiver);
    if (sockets & kRtcpSocket)
        handed += ReadSocket(m_rtcpSocket, true, receiver);
    return handed;
}

void RtpTransmitter::AbortWait()
{
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

uint64_t RtpTransmitter::GetUnprotectFailures()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unprotectFailures;
}

}  // namespace VlmMedia
