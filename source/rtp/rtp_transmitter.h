// The UDP/IPv4 transport of one RTP session: an RTP and an RTCP socket, the
// destinations and accept list, SRTP and SRTCP protection, and the sockets' DSCP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "rtp/rtp_address.h"

struct msghdr;

struct srtp_ctx_t_;

namespace VlmMedia {

// Threads: the session's receiving thread runs Wait and Read and sends RTCP; the stream
// thread sends RTP; the opener runs Create, SetupSrtp, the TOS setters and
// Destroy. m_mutex guards the destinations, the accept list, the receive
// mode and the SRTP contexts (protection and unprotection run under it);
// the socket descriptors are set by Create and cleared by Destroy only,
// while no other thread uses the transmitter. Nothing is called out of the
// transmitter while m_mutex is held.
class RtpTransmitter {
public:
    // Receive and send buffers of each socket, as the RTP library gives them.
    static constexpr int kSocketBufferBytes = 32768;
    // The longest RTP or RTCP packet sent before protection: fits an Ethernet MTU with room for SRTP.
    static constexpr size_t kMaxPacketSize = 1400;
    // Receive buffer: larger than any datagram we accept, so a longer one shows as truncated.
    static constexpr size_t kReceiveBufferSize = 2048;
    // At most this many datagrams are read per socket and Read, so the reader still keeps its RTCP timing.
    static constexpr int kMaxDatagramsPerPoll = 64;

    enum ReceiveMode { kAcceptAll, kAcceptSome };

    // One accepted datagram, plain (already unprotected); `data` may be
    // changed by the receiver and is valid only during the call. `arrivalMs`
    // is when the datagram reached the socket, in milliseconds of the steady clock.
    using Receiver =
        std::function<void(bool rtcp, uint8_t* data, size_t size, const RtpAddress& from, int64_t arrivalMs)>;

    RtpTransmitter();
    RtpTransmitter(const RtpTransmitter&) = delete;
    RtpTransmitter& operator=(const RtpTransmitter&) = delete;
    virtual ~RtpTransmitter();

    // Opens the RTP socket on `portBase` (any local address) and the RTCP
    // socket on the next port. 0, or -1 when either cannot be opened or the
    // port is 0 or 65535.
    int Create(uint16_t portBase);
    // Closes both sockets and releases the SRTP contexts; SRTP is off afterwards.
    void Destroy();
    bool IsCreated() const { return m_rtpSocket >= 0; }
    uint16_t GetPortBase() const { return m_portBase; }

    // Outbound context for `ssrc` with the local key, inbound context for any
    // SSRC with the remote key; both with `tagLength` (4 or 10) on RTP and
    // the 10-byte tag on RTCP. Keys are 30 bytes: master key then salt.
    // `keyLength` is always 30 and not used. On failure (-1) the transmitter
    // blocks media rather than carrying it in the clear.
    int SetupSrtp(uint32_t ssrc, const uint8_t* remoteKey, const uint8_t* localKey, int keyLength, int tagLength);
    bool IsSrtpOn();
    // IP_TOS of each socket; 0, or -1 when not created, negative, or refused.
    int SetRtpTos(int typeOfService);
    int SetRtcpTos(int typeOfService);

    void AddDestination(const RtpAddress& address);
    void ClearDestinations();
    void SetReceiveMode(ReceiveMode mode);
    // An entry with port 0 accepts every port of that host.
    void AddToAcceptList(const RtpAddress& address);
    void ClearAcceptList();

    // Protects (when SRTP is on) and sends to every destination. 0, or -1
    // when not created, too long, blocked or not protectable.
    int SendRtp(const uint8_t* packet, size_t size);
    int SendRtcp(const uint8_t* packet, size_t size);

    // Waits up to `timeoutMs` (or until AbortWait) and returns the sockets
    // to read (kRtpSocket, kRtcpSocket). With WaitFor::Datagrams a datagram on
    // either socket ends the wait; with WaitFor::Reports only one on the RTCP
    // socket does, and only that socket is returned (the RTP socket is read
    // by someone else); with WaitFor::Nothing the whole time-out is slept and
    // both are returned, for what came meanwhile. The wait and the reading
    // are apart, so that the reading can be done under a lock the wait does
    // not hold.
    static constexpr int kRtpSocket = 1;
    static constexpr int kRtcpSocket = 2;
    enum class WaitFor { Datagrams, Reports, Nothing };
    int Wait(int timeoutMs, WaitFor wakeOn = WaitFor::Datagrams);
    // Reads what is there on `sockets` without waiting: unprotects RTP and
    // RTCP when SRTP is on (failures are dropped and counted), drops what the
    // accept list refuses, and hands the rest to `receiver`. Returns the
    // datagrams handed over.
    int Read(int sockets, const Receiver& receiver);
    // Wakes a Wait that is waiting.
    void AbortWait();

    // Received datagrams that failed SRTP or SRTCP unprotection.
    uint64_t GetUnprotectFailures();

private:
    struct AcceptEntry {
        uint32_t ip;
        uint16_t port;
    };

    int ReadSocket(int fd, bool rtcp, const Receiver& receiver);
    // Unprotects and screens one datagram of `received` octets read into
    // `buffer` (a kReceiveBufferSize one) with `message` and hands it to
    // `receiver`; false when it was dropped.
    bool HandDatagram(bool rtcp, uint8_t* buffer, size_t received, msghdr& message, const Receiver& receiver);
    bool Accepts(const RtpAddress& from, bool rtcp) const;  // under m_mutex
    void ReleaseSrtp();  // under m_mutex
    int Send(int fd, bool rtcp, const uint8_t* packet, size_t size);
    // Destinations Send copies without the heap.
    static constexpr size_t kInlineDestinations = 4;

    int m_rtpSocket = -1;
    int m_rtcpSocket = -1;
    int m_wakeFd = -1;
    uint16_t m_portBase = 0;

    std::mutex m_mutex;
    std::vector<RtpAddress> m_destinations;
    ReceiveMode m_receiveMode = kAcceptAll;
    std::vector<AcceptEntry> m_acceptList;
    bool m_srtpOn = false;
    // Set-up failed: nothing is sent or delivered.
    bool m_srtpBlocked = false;
    srtp_ctx_t_* m_outbound = nullptr;
    srtp_ctx_t_* m_inbound = nullptr;
    uint64_t m_unprotectFailures = 0;
};

}  // namespace VlmMedia
