// One STUN server: discovery, refresh and port mappings.
#include "sip/stun_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/appl_event_queue.h"
#include "core/log.h"
#include "core/local_ip_for_destination.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/udp_transport.h"
#include "sip_usage/via_header.h"

namespace {

// Tick counts wrap at 31 bits.
constexpr uint32_t kTickMask = 0x7fffffffu;

// The difference is taken modulo 2^31, so a tick counter that wrapped between the two readings
// still gives a short time. With since 0x7ffffffe and now 5, the subtraction gives 0x80000007 and
// the mask leaves 7.
uint32_t Elapsed(uint32_t now, uint32_t since)
{
    return (now - since) & kTickMask;
}

std::string Dotted(uint32_t hostOrder)
{
    return StunMessage::Address{hostOrder, 0}.Text();
}

// Text that inet_pton refuses, the empty string included, gives 0, which the callers treat as no
// address.
uint32_t HostOrder(const std::string& dotted)
{
    in_addr raw{};
    return inet_pton(AF_INET, dotted.c_str(), &raw) == 1 ? ntohl(raw.s_addr) : 0;
}

sipusage::TransportTuple Tuple(uint32_t address, uint16_t port)
{
    return sipusage::TransportTuple{sipusage::TransportType::Udp, Dotted(address), port};
}

}  // namespace

// The entry owns both the socket and the held-back record. Code that passes either on has to set
// the field to -1 or null first, or it would be closed or freed here as well.
StunPortEntry::~StunPortEntry()
{
    if (socket >= 0)
        ::close(socket);
    if (preparedRecord)
        ApplEventQueue::FreeRecord(preparedRecord);
}

StunServer::StunServer(uint64_t id, sipusage::UdpTransport* transport, ApplEventQueue* events,
                       std::function<void(uint16_t)> givePortBack)
    : m_id(id), m_transport(transport), m_events(events), m_givePortBack(std::move(givePortBack))
{
}

StunServer::~StunServer()
{
    // RemovePort erases the entry it is given, so taking the first one until none is left ends the
    // loop without holding an iterator to an erased entry. Held-back calls are announced and pool
    // ports given back on the way.
    while (!m_ports.empty())
        RemovePort(m_ports.begin()->second);
}

void StunServer::SetHost(const std::string& host)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_host = host;
    // The old address belongs to the old host. At 0, SendTest refuses to start a discovery with -1
    // until SetResolvedAddress supplies the new one.
    m_resolvedAddress = 0;
}

std::string StunServer::GetHost() const
{
    return Locked(m_host);
}

// A running discovery or refresh keeps its port: SendTest copies this value into m_primaryPort
// only in STUN_IDLE.
void StunServer::SetPort(uint16_t port)
{
    SetLocked(m_port, port);
}

uint16_t StunServer::GetPort() const
{
    return Locked(m_port);
}

// Host byte order, like m_primaryAddress, which is converted with htonl just before use.
void StunServer::SetResolvedAddress(uint32_t address)
{
    SetLocked(m_resolvedAddress, address);
}

uint32_t StunServer::GetResolvedAddress() const
{
    return Locked(m_resolvedAddress);
}

// One interval serves both the SIP socket's mapping and each port entry. It is read at every poll,
// so a change also applies to waits that have already begun.
void StunServer::SetRefreshInterval(uint32_t ms)
{
    SetLocked(m_refreshInterval, ms);
}

uint32_t StunServer::GetRefreshInterval() const
{
    return Locked(m_refreshInterval);
}

void StunServer::SetDnsLookup(VlmDnsResult* lookup)
{
    SetLocked(m_dnsLookup, lookup);
}

VlmDnsResult* StunServer::GetDnsLookup() const
{
    return Locked(m_dnsLookup);
}

int StunServer::GetState() const
{
    return Locked(m_state);
}

void StunServer::SetState(int state)
{
    SetLocked(m_state, state);
}

int StunServer::GetStep() const
{
    return Locked(m_step);
}

int StunServer::GetResult() const
{
    return Locked(m_result);
}

int StunServer::GetRetransmissions() const
{
    return Locked(m_retransmissions);
}

bool StunServer::GetMappedValid() const
{
    return Locked(m_mappedValid);
}

// Clears only the flag. IsMappingUsable does not look at it, so Via headers go on carrying the
// mapping.
void StunServer::ClearMappedValid()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_mappedValid = false;
}

PeerTransportParam StunServer::GetMappedEndpoint() const
{
    return Locked(m_mappedEndpoint);
}

uint32_t StunServer::GetMappedAddress() const
{
    return Locked(m_mappedAddress);
}

uint16_t StunServer::GetMappedPort() const
{
    return Locked(m_mappedPort);
}

bool StunServer::IsMappingUsable() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // During a refresh the previous mapping still counts, so requests sent in that time keep the
    // public address.
    if (m_removed || (m_state != STUN_DONE && m_state != STUN_REFRESHING))
        return false;
    // Only these results give a mapping that other destinations can use too. A symmetric NAT
    // assigns another one for each destination, and an open host needs no replacement.
    return m_result == kFullCone || m_result == kPortRestrictedCone || m_result == kRestrictedCone;
}

void StunServer::SetMapping(uint32_t address, uint16_t port, bool usable)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_mappedAddress = address;
    m_mappedPort = port;
    m_mappedEndpoint.SetAddress(address);
    m_mappedEndpoint.SetPort(port);
    // No discovery ran, so a result is chosen that makes IsMappingUsable answer as the caller
    // asked: full cone passes its test, symmetric NAT fails it.
    m_result = usable ? kFullCone : kSymmetricNat;
    m_step = kStepFinished;
    m_state = STUN_DONE;
    m_mappedValid = true;
}

int StunServer::StartUsingStun(uint32_t now)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A finished discovery is not started again, and its mapping stays valid:
    // nothing would set the flag again until the next discovery.
    if (m_state == STUN_DONE)
        return 0;
    m_mappedValid = false;
    if (m_host.empty() || m_port == 0)
        return -2;
    KQ_INFO("StunServer::StartUsingStun: " << m_host << ":" << m_port);
    m_step = 0;
    // SendTest takes over the resolved address and port only in this state, so it must be set
    // before the call. If the send is refused, the server stays idle and a later start can try
    // again.
    m_state = STUN_IDLE;
    int sent = SendTest();
    if (sent != 0)
        return sent;
    m_state = STUN_DISCOVERING;
    // The first send ran with step 0, which SendTest treats as test I. Step 1 now tells PollStun
    // which answer it is waiting for.
    m_step = 1;
    m_lastTime = now;
    m_retransmissions = 0;
    return 0;
}

// Sends the test that belongs to m_step; the caller holds the lock. Returns -1 while the host has
// no address and -2 without a transport. PollStun uses it for first sends, resends and refreshes
// alike, so m_step has to be set before the call.
int StunServer::SendTest()
{
    if (m_state == STUN_IDLE) {
        if (m_resolvedAddress == 0)
            return -1;
        // Fixed for the whole discovery: later steps compare mappings, which only makes sense if
        // they all talk to the same server.
        m_primaryAddress = m_resolvedAddress;
        m_primaryPort = m_port;
    }
    if (!m_transport)
        return -2;
    switch (m_step) {
    case 2:
    case 3:  // test II: does the server reach us from its other address and port?
        m_transport->stunSendTest(Tuple(m_primaryAddress, m_primaryPort), true, true, TestId());
        break;
    case 4:  // test I to the other address: is the mapping the same there?
        m_transport->stunSendTest(Tuple(m_changedAddress, m_changedPort), false, false, TestId());
        break;
    case 5:  // test III: from the other port only
        m_transport->stunSendTest(Tuple(m_primaryAddress, m_primaryPort), false, true, TestId());
        break;
    default:  // test I
        m_transport->stunSendTest(Tuple(m_primaryAddress, m_primaryPort), false, false, TestId());
        break;
    }
    return 0;
}

int StunServer::StopUsingStun()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Relies on the order of the state values: idle and anything below it means there is nothing
    // to stop.
    if (m_state <= STUN_IDLE)
        return -2;
    KQ_INFO("StunServer::StopUsingStun: " << m_host << ":" << m_port << " disabled");
    // The mapped address keeps its value, but IsMappingUsable refuses it in this state, so no
    // further Via is rewritten.
    m_state = STUN_IDLE;
    m_step = 0;
    while (!m_ports.empty())
        RemovePort(m_ports.begin()->second);
    return 0;
}

// Keeps the numeric fields and the endpoint object in step; the caller holds the lock. An address
// that does not parse is stored as 0 in the numeric field.
void StunServer::StoreMapped(const sipusage::TransportTuple& mapped)
{
    m_mappedAddress = HostOrder(mapped.address);
    m_mappedPort = mapped.port;
    m_mappedEndpoint.SetAddressText(mapped.address);
    m_mappedEndpoint.SetPort(mapped.port);
}

// Called for failed discoveries too: the outcome is in m_result, while STUN_DONE only says that
// one exists. The time set here starts the wait for the first refresh.
void StunServer::Finish(uint32_t now)
{
    m_mappedValid = true;
    m_state = STUN_DONE;
    m_lastTime = now;
}

bool StunServer::PollStun(uint32_t now)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state == STUN_DONE) {
        if (Elapsed(now, m_lastTime) >= m_refreshInterval) {
            SendTest();
            // Set after the send. An answer in this state only updates the mapping; m_result keeps
            // what the discovery found.
            m_state = STUN_REFRESHING;
            m_lastTime = now;
            m_retransmissions = 0;
        }
        return false;
    }
    if (m_state != STUN_DISCOVERING && m_state != STUN_REFRESHING)
        return false;

    sipusage::TransportTuple mapped, changed;
    // Answers are looked at before the timers, so a late reply still counts when its resend or
    // timeout is already due.
    if (m_transport && m_transport->stunResult(mapped, changed, TestId())) {
        KQ_DEBUG("PollStun: received reply, mapped address: " << mapped.ToString()
                                                              << ", changed address: " << changed.ToString());
        if (m_state == STUN_REFRESHING) {
            // The binding stays open; a new address serves the next messages without an event.
            StoreMapped(mapped);
            m_state = STUN_DONE;
            m_lastTime = now;
            return false;
        }
        bool again = false;
        switch (m_step) {
        case 1: {
            uint32_t localAddress = 0;
            uint16_t localPort = 0;
            if (m_transport) {
                sipusage::TransportTuple local = m_transport->Local();
                localAddress = HostOrder(local.address);
                localPort = local.port;
            }
            // A transport bound to the wildcard address reports no usable local address. The
            // address the system would use towards the server is taken instead, since the
            // comparison below needs a real one.
            if (localAddress == 0)
                localAddress = ntohl(GetLocalIpForDestination(htonl(m_primaryAddress), m_primaryPort, localPort));
            m_changedAddress = HostOrder(changed.address);
            m_changedPort = changed.port;
            // An unchanged address and port mean no NAT, and step 2 then tells an open host from a
            // firewalled one. If local port 5060 shows up as 40000, there is a NAT: the mapping is
            // kept for the comparison in step 4, and step 3 follows.
            if (HostOrder(mapped.address) == localAddress && mapped.port == localPort) {
                m_step = 2;
            } else {
                m_mappedAddress = HostOrder(mapped.address);
                m_mappedPort = mapped.port;
                m_step = 3;
            }
            again = true;
            break;
        }
        // Without a NAT, an answer from the server's other address and port shows that nothing
        // filters incoming packets.
        case 2:
            m_result = kOpenInternet;
            m_step = kStepFinished;
            break;
        // The NAT let in a packet from an address and port we never sent to.
        case 3:
            m_result = kFullCone;
            m_step = kStepFinished;
            break;
        case 4:
            // The same mapping towards another destination rules out a symmetric NAT; step 5 then
            // finds out how strictly the NAT filters.
            if (HostOrder(mapped.address) == m_mappedAddress && mapped.port == m_mappedPort) {
                m_step = 5;
                again = true;
            } else {
                m_result = kSymmetricNat;
                m_step = kStepFinished;
            }
            break;
        // A reply from another port of a known address came through, so the NAT filters by address
        // only. Had it timed out, the port would matter too.
        case 5:
            m_result = kRestrictedCone;
            m_step = kStepFinished;
            break;
        default:
            m_result = kUndetermined;
            m_step = kStepFinished;
            break;
        }
        if (m_step == kStepFinished) {
            KQ_INFO("PollStun: discovery done, code " << m_result << ", address " << mapped.ToString());
            StoreMapped(mapped);
            Finish(now);
            return true;
        }
        if (again) {
            // m_step already names the next test, so this sends that one, with a fresh clock and
            // resend count.
            SendTest();
            m_lastTime = now;
            m_retransmissions = 0;
        }
        KQ_DEBUG("PollStun: discovery state changed to code " << m_step);
        return false;
    }

    if (m_retransmissions < kMaxResends) {
        // m_lastTime is not moved by a resend, so the schedule's times all count from the first
        // send of the test.
        if (Elapsed(now, m_lastTime) >= kRetransmissionSchedule[m_retransmissions]) {
            SendTest();
            ++m_retransmissions;
        }
        return false;
    }

    // With the resends used up, silence is itself a result, and its meaning depends on the step.
    // Step 4 has no case of its own and ends as undetermined.
    if (m_state == STUN_DISCOVERING) {
        KQ_DEBUG("PollStun: request timed out");
        bool finished = true;
        switch (m_step) {
        case 1:
            m_result = kUdpBlocked;
            break;
        case 2:
            m_result = kSymmetricFirewall;
            break;
        case 3:
            // No answer from the other address and port: is the mapping the same towards it?
            m_step = 4;
            SendTest();
            m_lastTime = now;
            m_retransmissions = 0;
            finished = false;
            break;
        case 5:
            m_result = kPortRestrictedCone;
            break;
        default:
            m_result = kUndetermined;
            break;
        }
        if (!finished)
            return false;
        KQ_INFO("PollStun: discovery done: code " << m_result);
        // The clock and state are set by Finish, so the server is probed again after the refresh
        // interval even when this discovery found UDP blocked.
        m_step = 0;
        Finish(now);
        return true;
    }

    // A refresh without an answer: the old mapping stays in use while test I is tried again.
    if (Elapsed(now, m_lastTime) >= m_refreshInterval) {
        KQ_INFO("PollStun: restarting discovery");
        SendTest();
        m_lastTime = now;
        m_retransmissions = 0;
    }
    return false;
}

// Returns the shortest wait until some poll has work, or no value when the server is inactive and
// has no ports.
std::optional<uint32_t> StunServer::NextPollDelayMs(uint32_t now)
{
    std::optional<uint32_t> delay;
    auto consider = [&](uint32_t ms) { delay = delay ? std::min(*delay, ms) : ms; };
    auto refreshAfter = [&](uint32_t since, uint32_t interval) {
        const uint32_t elapsed = Elapsed(now, since);
        // The comparison guards the unsigned subtraction. With an interval of 30000, 12000 elapsed
        // leaves 18000, while 31000 elapsed gives 0 instead of a huge number.
        return elapsed >= interval ? 0u : interval - elapsed;
    };
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_state == STUN_DONE)
            consider(refreshAfter(m_lastTime, m_refreshInterval));
        else if (m_state == STUN_DISCOVERING || m_state == STUN_REFRESHING)
            consider(kReplyPollMs);
    }
    const uint32_t refresh = GetRefreshInterval();
    for (const auto& [port, entry] : m_ports)
        consider(entry.resolved ? refreshAfter(entry.lastTime, refresh) : kReplyPollMs);
    return delay;
}

// Opens a socket on the given port and asks the server for its mapping. Returns 0 when the request
// went out, -1 when the port cannot be bound, and -2 when discovery has not finished or the send
// failed. The record belongs to the entry from the start, whatever the result.
int StunServer::AddStunPort(uint64_t accountId, uint16_t port, void* handler, uint32_t now, int kind,
                            uint64_t callHandle, sMessageData_tag* record, bool ownsPoolPort)
{
    // The entry is made first so that a refusal drops it like any other
    // entry: a held-back incoming call is announced unmapped, never lost.
    auto refuse = [&](StunPortEntry& entry, int code) {
        AnnounceHeldBack(entry, false);
        return code;
    };
    StunPortEntry candidate;
    candidate.preparedRecord = record;
    candidate.kind = kind;
    candidate.callHandle = callHandle;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Before discovery has ended there is no confirmed server to ask.
        if (m_state <= STUN_DISCOVERING)
            return refuse(candidate, -2);
    }
    if (StunPortEntry* old = FindPort(port, false)) {
        // The port is tested again; its socket has to go before a new one binds.
        ownsPoolPort = ownsPoolPort || old->ownsPoolPort;
        AnnounceHeldBack(*old, true);
        // Erased directly, because RemovePort would give the port back to the pool while it is
        // about to be used again.
        m_ports.erase(port);
    }
    // Non-blocking, because PollStunPort reads until the socket is empty and must not hang there.
    candidate.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (candidate.socket < 0 || ::bind(candidate.socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        KQ_WARNING("AddStunPort: port " << port << " not bound: " << std::strerror(errno));
        return refuse(candidate, -1);
    }
    StunPortEntry& made = m_ports[port];
    made.localPort = port;
    made.lastTime = now;
    made.handler = handler;
    made.socket = candidate.socket;
    // The socket now belongs to the map's entry; without this the candidate's destructor would
    // close it on return. The record is handed over the same way below.
    candidate.socket = -1;
    made.kind = kind;
    made.callHandle = callHandle;
    made.accountId = accountId;
    made.preparedRecord = candidate.preparedRecord;
    candidate.preparedRecord = nullptr;
    made.ownsPoolPort = ownsPoolPort;
    KQ_INFO("AddStunPort: added port " << port << " for server " << GetHost() << ":" << GetPort());
    // If the send fails the entry stays in the map, and PollStunPort tries again on its schedule.
    return SendPortRequest(made);
}

int StunServer::SendPortRequest(StunPortEntry& entry)
{
    uint32_t address = 0;
    uint16_t port = 0;
    {
        // The address and port are copied together under the lock, so both come from the same
        // server setting.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_state <= STUN_DISCOVERING)
            return -2;
        address = m_primaryAddress;
        port = m_primaryPort;
    }
    // A resolved entry sends nothing, so whoever wants a refresh has to clear the flag first, as
    // PollStunPort does.
    if (entry.resolved)
        return 0;
    StunMessage request = StunMessage::BindingRequest(false, false);
    // Each request gets its own id, resends included, so only the answer to the latest one is
    // accepted.
    entry.transactionId = request.transactionId;
    std::vector<uint8_t> bytes = request.Encode();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    ssize_t sent = ::sendto(entry.socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // A datagram is sent whole or not at all, so any other count is a failure.
    return sent == static_cast<ssize_t>(bytes.size()) ? 0 : -2;
}

// Returns false for datagrams that are not the awaited answer and leaves the entry untouched, so
// the caller can go on reading.
bool StunServer::TakePortReply(StunPortEntry& entry, const uint8_t* data, size_t size, uint32_t now)
{
    if (!StunMessage::LooksLikeBindingResponse(data, size))
        return false;
    StunMessage response;
    if (!StunMessage::Parse(data, size, response) || response.transactionId != entry.transactionId)
        return false;
    entry.resolved = true;
    // From here on this time starts the refresh interval and no longer the resend schedule.
    entry.lastTime = now;
    entry.mappedAddress = response.mapped.address;
    entry.mappedPort = response.mapped.port;
    KQ_INFO("PollStunPort: successfully resolved port " << entry.localPort << " on server " << GetHost() << ":"
                                                         << GetPort() << " to " << Dotted(entry.mappedAddress) << ":"
                                                         << entry.mappedPort);
    return true;
}

// Returns 1 when nothing is due, 0 when an answer was taken or a request sent, -1 on a socket
// error and -2 when a send failed or the attempt was given up. After 0, entry.resolved tells the
// two cases apart.
int StunServer::PollStunPort(StunPortEntry& entry, uint32_t now)
{
    uint32_t refresh = GetRefreshInterval();
    if (entry.resolved) {
        if (Elapsed(now, entry.lastTime) < refresh)
            return 1;
        // Asking again keeps the NAT binding of the port open.
        entry.lastTime = now;
        entry.retransmissions = 0;
        entry.resolved = false;
        return SendPortRequest(entry);
    }
    // Every datagram waiting is read: stray ones must not hide the answer.
    for (;;) {
        uint8_t buffer[kMaxDatagram];
        ssize_t n = ::recv(entry.socket, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            // An ICMP error reported on the socket: the mapping cannot go on,
            // and whoever asked for it hears so.
            entry.resolved = true;
            return -1;
        }
        if (TakePortReply(entry, buffer, static_cast<size_t>(n), now))
            return 0;
    }
    if (entry.retransmissions >= kMaxResends) {
        entry.resolved = true;
        return -2;
    }
    if (Elapsed(now, entry.lastTime) < kRetransmissionSchedule[entry.retransmissions])
        return 1;
    ++entry.retransmissions;
    // The last slot of the schedule is only a deadline. With n slots, n - 1 resends go out, and
    // reaching the nth ends the attempt.
    if (entry.retransmissions == kMaxResends || SendPortRequest(entry) != 0) {
        // Given up on: reported as failed once, then dropped.
        entry.resolved = true;
        KQ_INFO("PollStunPort: resolving of port " << entry.localPort << " failed");
        return -2;
    }
    return 0;
}

// With resolvedOnly, an entry still waiting for its answer counts as not found. The pointer is
// good only until the entry is erased.
StunPortEntry* StunServer::FindPort(uint16_t port, bool resolvedOnly)
{
    auto it = m_ports.find(port);
    if (it == m_ports.end() || (resolvedOnly && !it->second.resolved))
        return nullptr;
    return &it->second;
}

StunPortEntry* StunServer::FindReadyPort()
{
    // The port test leaves out entries marked resolved without having a mapping. Ports of
    // held-back incoming calls are of another kind and are not returned here.
    for (auto& [port, entry] : m_ports)
        if (entry.resolved && entry.kind == StunPortEntry::kRequested && entry.mappedPort != 0)
            return &entry;
    return nullptr;
}

// Posts the held-back record at most once: the queue takes it over and the pointer is cleared, so
// a second call returns false and the destructor does not free it. Without a queue the record
// stays with the entry.
bool StunServer::AnnounceHeldBack(StunPortEntry& entry, bool withCodec)
{
    if (entry.kind != StunPortEntry::kIncomingCall || !entry.preparedRecord || !m_events)
        return false;
    m_events->PostMessage(entry.preparedRecord);
    entry.preparedRecord = nullptr;
    entry.reported = true;
    // Posted after the call's own record, so the reader of the queue meets the call before its
    // codec change.
    if (withCodec && entry.callHandle != StunPortEntry::kNoCall && entry.codec != 255) {
        auto* codec = new sMessageData_tag();
        codec->type = EVENT_CALL_CODEC_CHANGED;
        codec->a1 = entry.callHandle;
        codec->a2 = cell::Pair(entry.codec, 0);
        m_events->PostMessage(codec);
    }
    return true;
}

void StunServer::RemovePort(StunPortEntry& entry)
{
    // An incoming call is never lost with its entry: it rings unmapped.
    AnnounceHeldBack(entry, true);
    // Copied first, because the erase destroys the entry the reference points to. The erase also
    // closes the socket, so the port is free again by the time the pool gets it back.
    uint16_t port = entry.localPort;
    bool giveBack = entry.ownsPoolPort;
    m_ports.erase(port);
    if (giveBack && m_givePortBack)
        m_givePortBack(port);
}

void StunServer::RemovePortByNumber(uint16_t port)
{
    if (StunPortEntry* entry = FindPort(port, false))
        RemovePort(*entry);
}

// Drops the entry without announcing a call or giving the port back: the caller now answers for
// the port. The entry's socket is closed, so the port can be bound again.
void StunServer::TakeOverPort(StunPortEntry& entry)
{
    m_ports.erase(entry.localPort);
}

bool StunServer::DecorateVia(sipusage::SipMessage& message) const
{
    // Held from the check to the write, so that address and port come from one mapping.
    // IsMappingUsable locks again, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!IsMappingUsable() || m_mappedPort == 0)
        return false;
    sipusage::ViaHeader via;
    if (!message.GetTopVia(via))
        return false;
    return message.SetTopViaSentBy(Dotted(m_mappedAddress), m_mappedPort);
}

// From now on IsMappingUsable refuses, so a decorator that still reaches this server leaves the
// Via as it is.
void StunServer::MarkRemoved()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_removed = true;
}
