// STUN servers as the SIP manager keeps them: the engine's operations, host
// look-ups, the SIP thread's polling and the events it posts.
#include <arpa/inet.h>

#include <vector>

#include "core/log.h"
#include "core/time_utils.h"
#include "core/unique_id_generator.h"
#include "sip/sip_call_manager.h"
#include "sip/sip_dns_stub.h"
#include "sip/stun_server.h"
#include "sip/vlm_dns_result.h"
#include "sip_usage/usage_manager.h"

namespace {

// Runs `work` on the server `id` names under the STUN lock; `neutral` when
// the manager is not set up or no server has that id.
template <class Result, class Work>
Result OnServer(SipCallManager& manager, bool setUp, uint64_t id, Result neutral, Work&& work)
{
    if (!setUp)
        return neutral;
    // One lock spans both the look-up and the work, so RemoveStunServer cannot erase the server in
    // between.
    std::lock_guard<std::recursive_mutex> lock(manager.StunMutex());
    StunServer* server = manager.FindStunServer(id);
    return server ? work(*server) : neutral;
}

}  // namespace

// The map keeps ownership and the result is a bare pointer: hold the STUN lock from this call
// until the last use of it.
StunServer* SipCallManager::FindStunServer(uint64_t id)
{
    auto it = m_stunServers.find(id);
    return it == m_stunServers.end() ? nullptr : it->second.get();
}

// Compares the look-up objects by identity, not by host name, so two servers with the same host
// stay distinct.
StunServer* SipCallManager::FindStunServerByDnsLookup(const VlmDnsResult* lookup)
{
    for (auto& [id, server] : m_stunServers)
        if (server->GetDnsLookup() == lookup)
            return server.get();
    return nullptr;
}

void SipCallManager::SetStunClock(std::function<uint32_t()> clock)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
        m_stunClock = std::move(clock);
    }
    // The SIP thread may be waiting on a delay worked out with the old clock, so it is woken to
    // compute a new one.
    WakeForWork();
}

uint32_t SipCallManager::StunNow()
{
    std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
    // An empty function passed to SetStunClock brings back the system tick count.
    return m_stunClock ? m_stunClock() : TimeUtils::TickCount();
}

// Second half of giving a port back. Servers only queue their ports, because they may do so under
// the STUN lock, while the pool needs the calls lock, which has to be taken before it. Call this
// only after letting the STUN lock go, unless the calls lock is already held.
void SipCallManager::ReturnStunPorts()
{
    std::vector<uint16_t> ports;
    {
        std::lock_guard<std::mutex> lock(m_returnedPortsMutex);
        // The swap empties the shared list in one step, so two threads arriving together cannot
        // release the same port twice.
        ports.swap(m_returnedPorts);
    }
    if (ports.empty())
        return;
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    for (uint16_t port : ports)
        m_rtpPorts.Release(port);
}

long SipCallManager::AddStunServer(uint64_t* id)
{
    if (!m_setUp || !id || !m_dum || !m_dum->getUdpTransport())
        return -2;
    uint64_t handle = UniqueIDGenerator::NextId();
    // The callback takes just the small list mutex and never the calls lock, so it can run while
    // the STUN lock is held. The wake-up makes the SIP thread see the queued port, for which
    // NextStunDelayMs reports a delay of 0.
    auto server = std::make_shared<StunServer>(handle, m_dum->getUdpTransport(), &m_eventQueue, [this](uint16_t port) {
        {
            std::lock_guard<std::mutex> lock(m_returnedPortsMutex);
            m_returnedPorts.push_back(port);
        }
        WakeForWork();
    });
    {
        std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
        m_stunServers.emplace(handle, std::move(server));
    }
    *id = handle;
    return 0;
}

long SipCallManager::RemoveStunServer(uint64_t id)
{
    if (!m_setUp || id == kNoStunServer)
        return -2;
    {
        // Users lock before STUN lock, the order used throughout; taking them the other way round
        // could deadlock with the call steps further down.
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
        auto it = m_stunServers.find(id);
        if (it != m_stunServers.end()) {
            // Accounts and the default setting hold bare pointers to the server. They must be
            // cleared before the erase, or they would be left dangling.
            StunServer* server = it->second.get();
            for (auto& [accountId, user] : m_users)
                if (user.GetStunServer() == server)
                    user.SetStunServer(nullptr);
            if (m_defaultStunServer == server)
                m_defaultStunServer = nullptr;
            // Profiles of older usages may still hold its decorator.
            server->MarkRemoved();
            m_stunServers.erase(it);
        }
    }
    // Stands outside the block because the pool's calls lock must not be taken under the users and
    // STUN locks.
    ReturnStunPorts();
    return -2;
}

// kNoStunServer detaches the account from its server. An unknown server id fails and leaves the
// account's present server in place.
long SipCallManager::SetUserStunServer(uint64_t server, uint64_t account)
{
    if (!m_setUp)
        return -2;
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
    SipUser* user = FindUser(account);
    if (!user)
        return -2;
    StunServer* found = nullptr;
    if (server != kNoStunServer) {
        found = FindStunServer(server);
        if (!found)
            return -2;
    }
    user->SetStunServer(found);
    return 0;
}

long SipCallManager::SetDefaultStunServer(uint64_t server)
{
    std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
    if (server == kNoStunServer) {
        m_defaultStunServer = nullptr;
        return 0;
    }
    StunServer* found = FindStunServer(server);
    // An unknown id leaves the earlier default untouched.
    if (!found)
        return -2;
    m_defaultStunServer = found;
    return 0;
}

long SipCallManager::SetStunServerHost(uint64_t id, const char* host)
{
    if (!host)
        return -2;
    return OnServer(*this, m_setUp, id, -2L, [&](StunServer& server) {
        server.SetHost(host);
        return 0L;
    });
}

long SipCallManager::SetStunServerPort(uint64_t id, int port)
{
    return OnServer(*this, m_setUp, id, -2L, [&](StunServer& server) {
        server.SetPort(static_cast<uint16_t>(port));
        return 0L;
    });
}

long SipCallManager::SetStunRefreshInterval(uint64_t id, int seconds)
{
    // An interval of 0 would ask again at every poll.
    if (seconds <= 0)
        return -2;
    return OnServer(*this, m_setUp, id, -2L, [&](StunServer& server) {
        // Seconds become milliseconds, the unit of the STUN clock: 30 is stored as 30000.
        server.SetRefreshInterval(static_cast<uint32_t>(seconds) * 1000u);
        return 0L;
    });
}

// Discovery starts at once when the address is already known or the host is a literal IPv4
// address. For a host name only the look-up starts here, so a result of 0 then means that the
// look-up is under way, not that discovery has begun.
long SipCallManager::ResolveStunServer(uint64_t id)
{
    if (!m_setUp)
        return -2;
    std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
    StunServer* server = FindStunServer(id);
    if (!server)
        return -2;
    std::string host = server->GetHost();
    if (server->GetResolvedAddress() == 0 && !host.empty()) {
        in_addr address{};
        if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
            KQ_DEBUG("ResolveStunServer: " << host << " is an address; no look-up");
            server->SetResolvedAddress(ntohl(address.s_addr));
        } else {
            if (!m_dnsStub)
                return -2;
            // The answer comes on the SIP thread, which waits for this lock.
            server->SetDnsLookup(new VlmDnsResult(host, m_dnsStub.get(), this));
            // Set before the lock is let go, so the answer cannot meet a server that is not yet
            // marked as resolving.
            server->SetState(StunServer::STUN_RESOLVING);
            return 0;
        }
    }
    const int started = server->StartUsingStun(StunNow());
    // Starting changes when the next poll is due, so the SIP thread has to work out its wait
    // again.
    WakeForWork();
    return started;
}

long SipCallManager::StopUsingStun(uint64_t id)
{
    if (!m_setUp)
        return -2;
    long result = -2;
    {
        std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
        if (StunServer* server = FindStunServer(id))
            result = server->StopUsingStun();
    }
    // Ports that stopping handed back go to the pool here, once the STUN lock is free.
    ReturnStunPorts();
    return result;
}

std::optional<std::string> SipCallManager::GetStunServerHost(uint64_t id)
{
    // The empty optional means no such server, which keeps it apart from a server whose host is an
    // empty string.
    return OnServer(*this, m_setUp, id, std::optional<std::string>(),
                    [](StunServer& server) { return std::optional<std::string>(server.GetHost()); });
}

uint16_t SipCallManager::GetStunServerPort(uint64_t id)
{
    return OnServer(*this, m_setUp, id, uint16_t(0), [](StunServer& server) { return server.GetPort(); });
}

long SipCallManager::GetStunMappedAddress(uint64_t id)
{
    // A 32-bit value, as the table has always carried it: no mapping yet
    // (255.255.255.255) reads as -1 like a missing server.
    return OnServer(*this, m_setUp, id, -1L, [](StunServer& server) {
        return static_cast<long>(static_cast<int32_t>(server.GetMappedEndpoint().GetAddress()));
    });
}

uint16_t SipCallManager::GetStunMappedPort(uint64_t id)
{
    return OnServer(*this, m_setUp, id, uint16_t(0),
                    [](StunServer& server) { return server.GetMappedEndpoint().GetPort(); });
}

int SipCallManager::GetStunNatType(uint64_t id)
{
    // A missing server reads the same as one whose NAT type is undetermined.
    return OnServer(*this, m_setUp, id, int(StunServer::kUndetermined),
                    [](StunServer& server) { return server.GetResult(); });
}

int SipCallManager::IsStunActive(uint64_t id)
{
    // Three answers: -1 for no server, 0 for idle, 1 for a state past idle. The test relies on the
    // order of the state values.
    return OnServer(*this, m_setUp, id, -1,
                    [](StunServer& server) { return server.GetState() > StunServer::STUN_IDLE ? 1 : 0; });
}

int SipCallManager::GetStunMappedValid(uint64_t id)
{
    return OnServer(*this, m_setUp, id, -1, [](StunServer& server) { return server.GetMappedValid() ? 1 : 0; });
}

// Takes a port from the pool and asks the account's server to map it. A result of 0 only means the
// request was accepted; the outcome comes later from PollStunServers as EVENT_STUN_PORT_READY,
// carrying the handler.
long SipCallManager::AddStunPort(uint64_t account, void* handler)
{
    if (!m_setUp)
        return -2;
    long result = -2;
    {
        // The pool lives under the calls lock, which comes first.
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
        SipUser* user = FindUser(account);
        StunServer* server = user ? user->GetStunServer() : nullptr;
        if (!server || !server->IsMappingUsable())
            return -2;
        // Allocate gives 0 when the pool has no free port. From here on, each failure has to give
        // the port back.
        uint16_t port = m_rtpPorts.Allocate();
        if (port == 0) {
            KQ_INFO("AddStunPort: no free RTP port");
            return -2;
        }
        result = server->AddStunPort(account, port, handler, StunNow(), StunPortEntry::kRequested,
                                     StunPortEntry::kNoCall, nullptr, true);
        WakeForWork();
        if (result != 0) {
            // The port goes back with its entry, or at once when none was made.
            if (server->FindPort(port, false))
                server->RemovePortByNumber(port);
            else
                m_rtpPorts.Release(port);
        }
    }
    ReturnStunPorts();
    return result;
}

// Tells the SIP thread how long it may sleep: 0 when ports wait to be returned, the shortest delay
// of the servers otherwise, and nothing when no server has timed work. Delays of 500 and 20 give
// 20.
std::optional<uint64_t> SipCallManager::NextStunDelayMs()
{
    {
        std::lock_guard<std::mutex> lock(m_returnedPortsMutex);
        if (!m_returnedPorts.empty())
            return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
    const uint32_t now = StunNow();
    std::optional<uint64_t> delay;
    for (auto& [id, server] : m_stunServers)
        if (std::optional<uint32_t> next = server->NextPollDelayMs(now); next && (!delay || *next < *delay))
            delay = *next;
    return delay;
}

// One round on the SIP thread: each server's own discovery is polled first, then its port entries,
// whose outcomes become events. Ports freed on the way are returned at the end, after the STUN
// lock is released.
void SipCallManager::PollStunServers()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
        uint32_t now = StunNow();
        for (auto& [id, server] : m_stunServers) {
            if (server->PollStun(now)) {
                auto* record = new sMessageData_tag();
                record->type = EVENT_STUN_DISCOVERY_FINISHED;
                record->a1 = id;
                record->a2 = cell::Pair(server->GetResult(), 0);
                m_eventQueue.PostMessage(record);
            }
            // The port numbers are copied first because removing an entry changes the container
            // being walked. Each is then looked up again, since its entry may have gone meanwhile.
            std::vector<uint16_t> ports;
            for (const auto& [port, entry] : server->Ports())
                ports.push_back(port);
            for (uint16_t port : ports) {
                StunPortEntry* entry = server->FindPort(port, false);
                if (!entry)
                    continue;
                int r = server->PollStunPort(*entry, now);
                // 1 means still waiting for an answer. 0 is success and keeps the entry for a
                // later taker; other values are failures, and the entry is removed below once its
                // outcome has been told.
                if (r == 1)
                    continue;
                // A successful entry stays and is polled again in later rounds; the reported flag
                // keeps its event from being posted twice.
                if (entry->resolved && !entry->reported) {
                    switch (entry->kind) {
                    case StunPortEntry::kRequested: {
                        auto* record = new sMessageData_tag();
                        record->type = EVENT_STUN_PORT_READY;
                        record->a1 = entry->accountId;
                        record->a2 = entry->callHandle;
                        record->a3 = cell::Pointer(entry->handler);
                        // A socket error is a failure too: whoever asked must hear of it.
                        record->a4 = static_cast<uint64_t>(static_cast<int64_t>(r == 0 ? 0 : -2));
                        m_eventQueue.PostMessage(record);
                        entry->reported = true;
                        break;
                    }
                    case StunPortEntry::kIncomingCall:
                        if (!entry->preparedRecord || entry->callHandle == StunPortEntry::kNoCall) {
                            KQ_WARNING("STUNPORT_INCOMING: No prepared message/no CallHandle and no notification sent");
                            server->RemovePort(*entry);
                            // The entry is gone, so the loop must move on: the check after the
                            // switch would otherwise use it again.
                            continue;
                        }
                        // Mapped or not, the call rings now.
                        server->AnnounceHeldBack(*entry, true);
                        break;
                    // A silent refresh ends here without an event; RefreshResumedCallMapping picks
                    // its answer up later.
                    default:
                        break;
                    }
                }
                if (r != 0)
                    server->RemovePort(*entry);
            }
        }
    }
    ReturnStunPorts();
}

// The STUN steps of the call road. Each takes the users lock, then the STUN
// lock; the caller holds the calls lock.

StunServer* SipCallManager::CallStunServer(const SipCall& call)
{
    SipUser* user = FindUser(call.GetUserId());
    return user ? user->GetStunServer() : nullptr;
}

void SipCallManager::TakeReadyStunPorts(SipUser& user, SipCall& call, bool video)
{
    std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
    StunServer* server = user.GetStunServer();
    // Up to STUN_DISCOVERING there is no finished discovery, and the call keeps the ports it has.
    if (!server || server->GetState() <= StunServer::STUN_DISCOVERING)
        return;
    // Ports mapped ahead of time through the engine table: the call takes
    // them over, and they stay taken in the pool.
    if (StunPortEntry* entry = server->FindReadyPort()) {
        // The values are copied before TakeOverPort, after which the entry must no longer be used.
        call.SetAudioPort(entry->localPort);
        call.SetMappedAudio(entry->mappedAddress, entry->mappedPort);
        server->TakeOverPort(*entry);
    }
    if (video) {
        // This search comes after the audio entry was taken over; otherwise it could find that
        // same entry and give audio and video one port.
        if (StunPortEntry* entry = server->FindReadyPort()) {
            call.SetVideoPort(entry->localPort);
            call.SetMappedVideo(entry->mappedAddress, entry->mappedPort);
            server->TakeOverPort(*entry);
        }
    }
}

// The result tells who owns the record. On false it is still the caller's, who has to announce the
// call; on true the caller must neither post nor free it.
bool SipCallManager::MapIncomingCallPort(SipUser& user, SipCall& call, sMessageData_tag* record)
{
    std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
    StunServer* server = user.GetStunServer();
    if (!server || !server->IsMappingUsable())
        return false;
    // The entry owns the record from here: posted when the mapping completes,
    // fails or is dropped.
    server->AddStunPort(user.GetId(), call.GetAudioPort(), nullptr, StunNow(), StunPortEntry::kIncomingCall,
                        call.GetHandle(), record);
    WakeForWork();
    return true;
}

// Returns true when the caller must hold back its codec event, because the incoming-call record
// still sits in the entry. The codec is stored there so that it is not lost.
bool SipCallManager::NoteIncomingCallCodec(SipCall& call, int codec)
{
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
    StunServer* server = CallStunServer(call);
    if (!server || !server->IsMappingUsable())
        return false;
    StunPortEntry* entry = server->FindPort(call.GetAudioPort(), false);
    if (!entry)
        return false;
    entry->codec = codec;
    // A resolved entry with mapped port 0 is a failed mapping, so the call's address is left
    // alone.
    if (entry->resolved && entry->mappedPort != 0)
        call.SetMappedAudio(entry->mappedAddress, entry->mappedPort);
    // The codec event waits for the incoming-call event it belongs after.
    return entry->kind == StunPortEntry::kIncomingCall && entry->preparedRecord != nullptr;
}

bool SipCallManager::AnnounceHeldBackCall(SipCall& call)
{
    if (call.GetAudioPort() == 0)
        return false;
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
    StunServer* server = CallStunServer(call);
    StunPortEntry* entry = server ? server->FindPort(call.GetAudioPort(), false) : nullptr;
    // Only an unresolved entry is announced from here; a resolved one is left to PollStunServers,
    // so the call is not announced from both places.
    return entry && !entry->resolved && server->AnnounceHeldBack(*entry, false);
}

// Returns true only if the call now carries a mapped address. On false the entry, if there is one,
// stays where it is and the call is unchanged.
bool SipCallManager::TakeAcceptedCallMapping(SipCall& call)
{
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
    StunServer* server = CallStunServer(call);
    if (!server || server->GetState() <= StunServer::STUN_DISCOVERING)
        return false;
    StunPortEntry* entry = server->FindPort(call.GetAudioPort(), true);
    if (!entry || entry->mappedPort == 0)
        return false;
    call.SetMappedAudio(entry->mappedAddress, entry->mappedPort);
    // The call's media takes the port from here on.
    server->TakeOverPort(*entry);
    return true;
}

// Unlike TakeOverPort, which leaves the port with the call, this removes the entry altogether. A
// call without an audio port has none to remove.
void SipCallManager::DropCallStunEntry(SipCall& call)
{
    if (call.GetAudioPort() == 0)
        return;
    {
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
        if (StunServer* server = CallStunServer(call))
            server->RemovePortByNumber(call.GetAudioPort());
    }
    ReturnStunPorts();
}

void SipCallManager::RetestHeldCallPort(SipCall& call)
{
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
    StunServer* server = CallStunServer(call);
    // Only a call that was mapped before is tested again; an address or port of 0 means there is
    // no binding to renew.
    if (!server || !server->IsMappingUsable() || call.GetMappedAudioAddress() == 0 || call.GetMappedAudioPort() == 0)
        return;
    // The NAT may have dropped the binding while the call was on hold; the
    // answer serves the re-offer of the resume. Its result changes nothing now.
    server->AddStunPort(call.GetUserId(), call.GetAudioPort(), nullptr, StunNow(), StunPortEntry::kSilentRefresh,
                        StunPortEntry::kNoCall, nullptr);
    WakeForWork();
}

// Counterpart of RetestHeldCallPort: takes the answer that arrived during the hold. With no entry,
// no answer yet or a failed one, the call keeps its earlier mapping.
void SipCallManager::RefreshResumedCallMapping(SipCall& call)
{
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
    StunServer* server = CallStunServer(call);
    if (!server || !server->IsMappingUsable() || call.GetMappedAudioAddress() == 0 || call.GetMappedAudioPort() == 0)
        return;
    StunPortEntry* entry = server->FindPort(call.GetAudioPort(), false);
    if (!entry)
        return;
    if (entry->resolved && entry->mappedPort != 0)
        call.SetMappedAudio(entry->mappedAddress, entry->mappedPort);
    // Removed whether or not an answer came, so that no old entry for this port is found by a
    // later step.
    server->RemovePort(*entry);
}
