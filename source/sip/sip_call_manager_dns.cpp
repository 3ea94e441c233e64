// Outcomes of the SIP side's host look-ups, and the DNS reset.
#include <arpa/inet.h>

#include "core/log.h"
#include "sip/sip_call_manager.h"
#include "sip/sip_dns_stub.h"
#include "sip/stun_server.h"
#include "sip/vlm_dns_result.h"

void SipCallManager::StartServerLookup(SipUser& user, const std::string& host)
{
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
        KQ_DEBUG("StartServerLookup: " << host << " is an address; no look-up");
        user.SetServerAddress(ntohl(address.s_addr));
        return;
    }
    if (!m_dnsStub)
        return;
    user.SetDnsLookup(new VlmDnsResult(host, m_dnsStub.get(), this));
}

// Matches by object identity, not host name. The result points into m_users, so callers keep
// m_usersMutex while using it.
SipUser* SipCallManager::FindUserByDnsLookup(const VlmDnsResult* lookup)
{
    for (auto& [id, user] : m_users)
        if (user.GetDnsLookup() == lookup)
            return &user;
    return nullptr;
}

void SipCallManager::onDnsResult(VlmDnsResult* lookup)
{
    KQ_DEBUG("SipCallManager::onDnsResult");
    // A null would match the first user with no look-up pending.
    if (!lookup)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
        if (SipUser* user = FindUserByDnsLookup(lookup)) {
            user->SetServerAddress(lookup->GetAddress());
            user->SetDnsLookup(nullptr);
        }
    }
    {
        // The users lock is released by now, so the two mutexes are not nested here.
        std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
        if (StunServer* server = FindStunServerByDnsLookup(lookup)) {
            server->SetResolvedAddress(lookup->GetAddress());
            server->SetDnsLookup(nullptr);
            server->StartUsingStun(StunNow());
        }
    }
    WakeForWork();
    // Comes last: the owner's pointer was cleared under its lock, so none is left dangling.
    delete lookup;
}

void SipCallManager::onDnsFailed(VlmDnsResult* lookup)
{
    KQ_DEBUG("SipCallManager::onDnsFailed");
    if (!lookup)
        return;
    {
        // The server address stays as it was: 0 for an account that never resolved.
        std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
        if (SipUser* user = FindUserByDnsLookup(lookup))
            user->SetDnsLookup(nullptr);
    }
    {
        // A host that does not resolve reads like blocked UDP.
        std::lock_guard<std::recursive_mutex> lock(m_stunMutex);
        if (StunServer* server = FindStunServerByDnsLookup(lookup)) {
            server->SetState(StunServer::STUN_IDLE);
            server->SetDnsLookup(nullptr);
            auto* record = new sMessageData_tag();
            record->type = EVENT_STUN_DISCOVERY_FINISHED;
            record->a1 = server->GetId();
            record->a2 = cell::Pair(StunServer::kUdpBlocked, 0);
            m_eventQueue.PostMessage(record);
        }
    }
    delete lookup;
}

long SipCallManager::ResetDns()
{
    KQ_DEBUG("ResetDns: posting reset command");
    if (m_dnsStub)
        m_dnsStub->Reset();
    // Also 0 without a stub, when nothing is reset.
    return 0;
}
