// One STUN server (classic STUN): what kind of NAT lies between the phone and
// it, the public address of the SIP socket (discovery, kept alive by a
// refresh), and the public addresses of further local UDP ports (RTP ports of
// calls), each mapped from a socket of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "core/appl_event_type.h"
#include "rtp/peer_transport_param.h"
#include "sip_usage/transport_tuple.h"
#include "stun/stun_message.h"

class ApplEventQueue;
class VlmDnsResult;
namespace sipusage {
class SipMessage;
class UdpTransport;
}  // namespace sipusage

// One mapped local port. Touched only under the SIP manager's STUN mutex.
struct StunPortEntry {
    // What asked for the mapping.
    static constexpr int kRequested = 0;      // the engine table; reported to the GUI
    static constexpr int kSilentRefresh = 1;  // a held call's port, re-tested for its re-offer
    static constexpr int kIncomingCall = 2;   // an incoming call waits for it to be announced
    static constexpr uint64_t kNoCall = ~0ull;

    StunPortEntry() = default;
    StunPortEntry(const StunPortEntry&) = delete;
    StunPortEntry& operator=(const StunPortEntry&) = delete;
    ~StunPortEntry();

    uint16_t localPort = 0;
    uint32_t mappedAddress = 0;  // host byte order; 0 until resolved
    uint16_t mappedPort = 0;
    uint32_t lastTime = 0;
    StunMessage::TransactionId transactionId{};
    int retransmissions = 0;
    void* handler = nullptr;  // the GUI's, handed back in the event
    int socket = -1;
    bool resolved = false;  // answered, or given up on
    bool reported = false;
    int kind = kRequested;
    uint64_t callHandle = kNoCall;
    uint64_t accountId = 0;
    int codec = 255;
    sMessageData_tag* preparedRecord = nullptr;  // owned; the held-back incoming-call event
    bool ownsPoolPort = false;  // the port came from the RTP pool for this entry alone
};

// Any thread. The SIP manager's STUN mutex guards the server's place in the
// table and its port entries; m_mutex (recursive, taken after the STUN mutex
// and before the SIP transport's test lock) guards the discovery fields,
// which the SIP thread's decorators read without the STUN mutex.
class StunServer : public std::enable_shared_from_this<StunServer> {
public:
    enum State { STUN_IDLE = 0, STUN_RESOLVING = 1, STUN_DISCOVERING = 2, STUN_DONE = 3, STUN_REFRESHING = 4 };
    // Discovery results (RFC 3489's classification).
    enum Result {
        kUdpBlocked = 0,
        kSymmetricFirewall = 1,
        kOpenInternet = 2,
        kFullCone = 3,
        kSymmetricNat = 4,
        kPortRestrictedCone = 5,
        kRestrictedCone = 6,
        kUndetermined = 255,
    };
    static constexpr int kStepFinished = 6;
    // Resends of one request, in ms after its first send; the ninth without
    // an answer ends the request (RFC 3489's 9.5 s).
    static constexpr uint16_t kRetransmissionSchedule[] = {100, 300, 700, 1500, 3100, 4700, 6300, 7900, 9500};
    static constexpr int kMaxResends = 9;
    // Refresh of the SIP and port mappings: well inside the 60 s or more that
    // common NATs keep an idle UDP binding.
    static constexpr uint32_t kDefaultRefreshMs = 30000;
    // How often an awaited answer is looked for.
    static constexpr uint32_t kReplyPollMs = 100;
    // Datagrams read from a mapped port: a binding response is far smaller.
    static constexpr size_t kMaxDatagram = 2048;

    // `givePortBack` returns an RTP port to the pool later, outside the STUN
    // mutex; `events` receives the port and held-back call events.
    StunServer(uint64_t id, sipusage::UdpTransport* transport, ApplEventQueue* events,
               std::function<void(uint16_t)> givePortBack);
    // A server that sends nothing: its mapping comes from SetMapping only.
    explicit StunServer(uint64_t id) : StunServer(id, nullptr, nullptr, nullptr) {}
    StunServer(const StunServer&) = delete;
    StunServer& operator=(const StunServer&) = delete;
    // Drops every port entry as StopUsingStun does.
    ~StunServer();

    uint64_t GetId() const { return m_id; }
    // The host text; setting it forgets the resolved address.
    void SetHost(const std::string& host);
    std::string GetHost() const;
    void SetPort(uint16_t port);
    uint16_t GetPort() const;
    // The server's IPv4 address, host byte order; 0 = not resolved.
    void SetResolvedAddress(uint32_t address);
    uint32_t GetResolvedAddress() const;
    void SetRefreshInterval(uint32_t ms);
    uint32_t GetRefreshInterval() const;
    // The pending look-up of the host; the SIP manager deletes it.
    void SetDnsLookup(VlmDnsResult* lookup);
    VlmDnsResult* GetDnsLookup() const;

    int GetState() const;
    void SetState(int state);
    int GetStep() const;
    int GetResult() const;
    int GetRetransmissions() const;
    bool GetMappedValid() const;
    void ClearMappedValid();
    // The public address of the SIP socket as discovery or refresh last saw it.
    PeerTransportParam GetMappedEndpoint() const;
    // The mapped address discovery stored (host byte order) and its port.
    uint32_t GetMappedAddress() const;
    uint16_t GetMappedPort() const;
    // True in states 3 and 4 with result 3, 5 or 6: only then do accounts and calls use the mappings.
    bool IsMappingUsable() const;

    // What a finished discovery leaves: the SIP socket's public address
    // (host byte order) behind a NAT whose mappings are usable (full cone)
    // or not (symmetric).
    void SetMapping(uint32_t address, uint16_t port, bool usable);

    // Starts discovery: 0; -2 without host or port; -1 while unresolved.
    // A finished discovery is not started again (0).
    int StartUsingStun(uint32_t now);
    // 0, or -2 when already idle; every port entry is dropped.
    int StopUsingStun();
    // One step of discovery or refresh; true when discovery has just finished.
    bool PollStun(uint32_t now);
    // How long after `now` PollStun and PollStunPort next have work: the
    // refresh of a finished discovery or of a mapped port; kReplyPollMs while
    // an answer is awaited (it is read from a socket when polled). Nothing
    // while idle or resolving the host. The caller holds the SIP manager's STUN mutex.
    std::optional<uint32_t> NextPollDelayMs(uint32_t now);

    // Opens an entry for `port` and sends its first request: 0; -1 when the
    // socket cannot be opened or bound; -2 before discovery has finished or
    // when the request does not leave. `record` (owned from here on) is the
    // held-back event of a kind-2 entry.
    int AddStunPort(uint64_t accountId, uint16_t port, void* handler, uint32_t now, int kind, uint64_t callHandle,
                    sMessageData_tag* record, bool ownsPoolPort = false);
    // One step of a port mapping: 1 nothing to report; 0 resolved now or a
    // request just sent; -1 socket error; -2 failed.
    int PollStunPort(StunPortEntry& entry, uint32_t now);
    // What a datagram read on the entry's socket does: true when it is the
    // answer the entry waits for (the entry is then resolved).
    bool TakePortReply(StunPortEntry& entry, const uint8_t* data, size_t size, uint32_t now);

    std::map<uint16_t, StunPortEntry>& Ports() { return m_ports; }
    StunPortEntry* FindPort(uint16_t port, bool resolvedOnly);
    // The first resolved kind-0 entry with a public port.
    StunPortEntry* FindReadyPort();
    // Drops the entry: its socket closes, a held-back incoming call is
    // announced, a port it took from the pool goes back.
    void RemovePort(StunPortEntry& entry);
    void RemovePortByNumber(uint16_t port);
    // A call takes the entry's port over: the entry goes, the port stays taken.
    void TakeOverPort(StunPortEntry& entry);
    // Posts a kind-2 entry's held-back incoming-call event now (with the
    // codec event when the codec is known); true when there was one.
    bool AnnounceHeldBack(StunPortEntry& entry, bool withCodec);

    // Writes the mapped address into the topmost Via's sent-by; true when it did.
    bool DecorateVia(sipusage::SipMessage& message) const;
    // After this the server decorates nothing (decorators of old profiles
    // may outlive its place in the table).
    void MarkRemoved();

private:
    int SendTest();
    int SendPortRequest(StunPortEntry& entry);
    uint32_t TestId() const { return static_cast<uint32_t>(m_id); }
    void StoreMapped(const sipusage::TransportTuple& mapped);
    void Finish(uint32_t now);
    // One member read or written under m_mutex, for the plain accessors.
    template <typename T>
    T Locked(const T& member) const
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return member;
    }
    template <typename T>
    void SetLocked(T& member, std::type_identity_t<T> value)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        member = value;
    }

    const uint64_t m_id;
    sipusage::UdpTransport* const m_transport;
    ApplEventQueue* const m_events;
    const std::function<void(uint16_t)> m_givePortBack;

    mutable std::recursive_mutex m_mutex;
    std::string m_host;
    uint32_t m_resolvedAddress = 0;
    uint16_t m_port = 0;
    uint32_t m_primaryAddress = 0;
    uint16_t m_primaryPort = 0;
    uint32_t m_changedAddress = 0;
    uint16_t m_changedPort = 0;
    uint32_t m_mappedAddress = 0;  // host byte order
    uint16_t m_mappedPort = 0;
    PeerTransportParam m_mappedEndpoint;
    uint32_t m_lastTime = 0;
    uint32_t m_refreshInterval = kDefaultRefreshMs;
    int m_state = STUN_IDLE;
    int m_step = 0;
    int m_result = kUndetermined;
    int m_retransmissions = 0;
    VlmDnsResult* m_dnsLookup = nullptr;
    bool m_mappedValid = false;
    bool m_removed = false;

    std::map<uint16_t, StunPortEntry> m_ports;  // STUN mutex
};
