// Outcomes of the SIP side's host look-ups, and the DNS reset.
#include "log.h"
#include "sip_call_manager.h"
#include "sip_dns_stub.h"
#include "vlm_dns_result.h"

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
    if (!lookup)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
        if (SipUser* user = FindUserByDnsLookup(lookup)) {
            user->SetServerAddress(lookup->GetAddress());
            user->SetDnsLookup(nullptr);
        }
    }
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
    delete lookup;
}

long SipCallManager::ResetDns()
{
    KQ_DEBUG("ResetDns: posting reset command");
    if (m_dnsStub)
        m_dnsStub->Reset();
    return 0;
}
