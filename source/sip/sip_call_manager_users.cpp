// The account table: adding, configuring and removing accounts, and the
// call table look-ups that account removal needs.
#include "call/call.h"
#include "core/log.h"
#include "core/parse_exception.h"
#include "core/unique_id_generator.h"
#include "sip/sip_call_manager.h"
#include "sip/torvane_security.h"
#include "sip/vlm_app_dialog_set.h"
#include "sip_usage/client_registration.h"
#include "sip_usage/sip_uri.h"

namespace {

// Transport values of the engine table.
constexpr int kTableUdp = 0;
constexpr int kTableTcp = 1;
constexpr int kTableTls = 2;
// Validity of the self-signed certificate of a TLS account.
constexpr int kUserCertificateDays = 365;

}  // namespace

// Accounts added here carry the matching flag, so RemoveCall does not count them as temporary and
// they outlive their last call. The null checks of the other four texts are left to
// InternalAddUser.
long SipCallManager::AddUser(const char* userName, const char* password, const char* proxy, const char* domain,
                             const char* displayName)
{
    if (!m_setUp || !displayName)
        return -1;
    return InternalAddUser(userName, password, proxy, domain, displayName, true);
}

// Builds the complete account before it takes the users mutex, so input that fails to parse, here
// or in the SipUser constructor, ends in the catch block with the table untouched. Returns the new
// id, or -1. An empty proxy string means the account has no proxy, while a null one is refused.
long SipCallManager::InternalAddUser(const char* userName, const char* password, const char* proxy,
                                     const char* domain, const char* displayName, bool matching)
{
    if (!userName || !password || !proxy || !domain || !displayName || !m_hasUdp || !m_dum)
        return -1;
    uint64_t id = UniqueIDGenerator::NextId();
    try {
        // A trial parse for the check and the log only: neither this address nor proxyUri below is
        // handed to the account, which parses its own texts again.
        sipusage::SipUri uri;
        std::string text = std::string("sip:") + domain;
        if (!sipusage::SipUri::Parse(text, uri) || !uri.IsSip())
            throw ParseException("not a SIP address: " + text, __FILE__, __LINE__);
        uri.SetUser(userName);
        sipusage::NameAddr aor(uri);
        aor.SetDisplayName(displayName);
        KQ_DEBUG("InternalAddUser: Aor= " << aor.ToString());
        if (*proxy != '\0') {
            sipusage::SipUri proxyUri;
            text = std::string("sip:") + proxy;
            if (!sipusage::SipUri::Parse(text, proxyUri) || !proxyUri.IsSip())
                throw ParseException("not a SIP proxy: " + text, __FILE__, __LINE__);
            KQ_DEBUG("InternalAddUser: Proxy= " << proxyUri.ToString());
        }
        SipUser user(m_dum.get(), m_masterProfile, id, userName, password, proxy, domain, displayName, matching);
        sipusage::SipUri server;
        // The host to look up is that of the proxy if there is one, otherwise that of the domain.
        // With proxy "a:5070" and domain "b" the text ends in "a:5070" and host a is looked up;
        // with an empty proxy it ends in "b".
        std::string serverText = user.GetUriScheme() + ":" + (*proxy != '\0' ? proxy : domain);
        sipusage::SipUri::Parse(serverText, server);
        std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
        auto [it, added] = m_users.emplace(id, std::move(user));
        if (!added)
            return -1;
        // Under the lock, so that the outcome cannot overtake the account
        // that keeps the look-up.
        StartServerLookup(it->second, server.Host());
    } catch (const ParseException& e) {
        KQ_DEBUG("InternalAddUser: invalid input; " << e.what());
        return -1;
    }
    return static_cast<long>(id);
}

// Removes an account that no call uses; -2 if the manager is not set up, the id is unknown or a
// call still belongs to it. The signalling is ended first, then the helpers drop the id, then the
// registration index is cleared, and the table entry goes last because the steps before it still
// read the account.
long SipCallManager::RemoveUser(uint64_t id)
{
    if (!m_setUp)
        return -2;
    // The calls mutex comes before the users mutex, the order RemoveCall uses too; taking them the
    // other way round could deadlock. Both are recursive, which lets RemoveCall enter here while
    // it holds the first one.
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    std::lock_guard<std::recursive_mutex> users(m_usersMutex);
    SipUser* user = FindUser(id);
    if (!user)
        return -2;
    // The calls mutex stays held to the end of the method, so the answer found here still holds
    // when the account is erased. Entries without a call are skipped.
    for (const auto& [handle, call] : m_calls) {
        if (call && call->GetUserId() == id) {
            KQ_DEBUG("RemoveUser: user " << id << " (" << user->GetUserName() << ") has active calls");
            return -2;
        }
    }
    KQ_DEBUG("RemoveUser: removing " << id << " (" << user->GetUserName() << ")");
    // An account in REG_UNREGISTERING already has its removal under way, so neither branch touches
    // it.
    if (user->GetRegistrationState() == REG_REGISTERED) {
        UnregisterUser(id);
    } else if (user->GetRegistrationState() != REG_UNREGISTERING) {
        // Whatever REGISTER is still out or refreshing would otherwise keep
        // a binding alive for an account that no longer exists.
        if (std::shared_ptr<sipusage::ClientRegistration> registration = user->GetRegistration().lock())
            registration->end();
        if (user->GetPendingRegistration())
            user->GetPendingRegistration()->end();
    }
    m_mwiHandler.Remove(id);
    m_presenceWatcher.RemovePresence(id);
    m_publisher.Remove(id);
    // Looked up afresh after the calls above instead of relying on the earlier pointer. If the
    // entry is gone, only the index step is skipped.
    user = FindUser(id);
    // The index is keyed by the registration that the account holds, so this entry has to go while
    // the account still exists.
    if (user && user->HasRegistration())
        m_registrations.erase(user->GetRegistration());
    m_users.erase(id);
    return 0;
}

// Ends both sides of presence for the account but keeps the account itself. The result is the
// publisher's; of the watcher nothing is reported.
long SipCallManager::StopPresencePublication(uint64_t id)
{
    std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
    if (!FindUser(id))
        return -2;
    m_presenceWatcher.RemovePresence(id);
    return m_publisher.Remove(id);
}

namespace {

// Finds the account under the users mutex and applies `change`; -2 when
// there is none.
template <class Change>
long ChangeUser(std::recursive_mutex& mutex, SipCallManager& manager, uint64_t id, Change&& change)
{
    // Held while `change` runs, so RemoveUser, which takes the same mutex, cannot erase the
    // account under the reference. The reference must not be kept beyond the callback.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    SipUser* user = manager.FindUser(id);
    if (!user)
        return -2;
    return change(*user);
}

}  // namespace

// This setter and the next two work without the set-up check; an unknown id is the one case they
// turn away. SipUser::Register reads the expiry when it builds its next REGISTER.
long SipCallManager::SetUserRegisterExpiry(uint64_t id, int seconds)
{
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.SetRegisterExpiry(seconds);
        return 0L;
    });
}

long SipCallManager::SetUserSrtpMode(uint64_t id, int mode)
{
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.SetSrtpMode(mode);
        return 0L;
    });
}

long SipCallManager::SetUserDtmfMode(uint64_t id, int mode)
{
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.SetDtmfMode(mode);
        return 0L;
    });
}

// From here on the setters want the manager set up first and answer -2 otherwise, the same value
// as for an unknown id, so a caller cannot tell the two apart.
long SipCallManager::SetUserFlag(uint64_t id, bool flag)
{
    if (!m_setUp)
        return -2;
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.SetSpareFlag(flag);
        return 0L;
    });
}

// A codec list is replaced by clearing it and then adding codecs one by one. Each step locks on
// its own, so another thread can meet the list empty or half filled in between.
long SipCallManager::ClearUserCodecs(uint64_t id)
{
    if (!m_setUp)
        return -2;
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.ClearCodecs();
        return 0L;
    });
}

long SipCallManager::AddUserCodec(uint64_t id, int codecId)
{
    if (!m_setUp)
        return -2;
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.AddCodec(codecId);
        return 0L;
    });
}

// Turns the engine table's number into SipUser's own constant before any lock is taken. For
// example 2 becomes kTransportTls, while 3 gives -2 and leaves the account as it was.
long SipCallManager::SetUserTransport(uint64_t id, int transport)
{
    if (!m_setUp)
        return -2;
    int type = 0;
    switch (transport) {
    case kTableUdp:
        type = SipUser::kTransportUdp;
        break;
    case kTableTcp:
        type = SipUser::kTransportTcp;
        break;
    case kTableTls:
        type = SipUser::kTransportTls;
        break;
    default:
        return -2;
    }
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        // The certificate is made before the switch, so that it is there once the account goes
        // over to TLS. Its name is user@host from the profile's default From. Without m_security
        // the transport still changes.
        if (type == SipUser::kTransportTls && m_security) {
            sipusage::NameAddr from = user.GetProfile()->getDefaultFrom();
            m_security->GenerateUserCert(from.Uri().User() + "@" + from.Uri().Host(), kUserCertificateDays);
        }
        user.SetTransport(type);
        return 0L;
    });
}

long SipCallManager::SetUserForceRfc3264(uint64_t id, bool enabled)
{
    if (!m_setUp)
        return -2;
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.SetForceRfc3264(enabled);
        return 0L;
    });
}

long SipCallManager::SetUserKpml(uint64_t id, bool enabled)
{
    if (!m_setUp)
        return -2;
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.SetKpmlEnabled(enabled);
        return 0L;
    });
}

long SipCallManager::SetUserPresenceWatcher(uint64_t id, bool enabled)
{
    if (!m_setUp)
        return -2;
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.SetPresenceWatcher(enabled);
        return 0L;
    });
}

// A negative number takes the account's own keep-alive times out of its profile; 0 and above is
// set for datagram and stream transports alike. SipUser::UpdateContact does both.
long SipCallManager::SetUserKeepAlive(uint64_t id, int seconds)
{
    if (!m_setUp)
        return -2;
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.SetKeepAlive(seconds);
        return 0L;
    });
}

long SipCallManager::SetUserFaxIdentifier(uint64_t id, const char* identifier)
{
    if (!m_setUp || !identifier)
        return -2;
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.SetFaxIdentifier(identifier);
        return 0L;
    });
}

// The name replaces the one in the current profile's digest credential at once; no REGISTER is
// sent for it.
long SipCallManager::SetUserAuthName(uint64_t id, const char* name)
{
    if (!m_setUp || !name)
        return -2;
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.SetAuthUserName(name);
        return 0L;
    });
}

long SipCallManager::SetUserUseRportAddress(uint64_t id, bool enabled)
{
    if (!m_setUp)
        return -2;
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.SetUseRportAddress(enabled);
        return 0L;
    });
}

long SipCallManager::SetUserRport(uint64_t id, bool enabled)
{
    if (!m_setUp)
        return -2;
    return ChangeUser(m_usersMutex, *this, id, [&](SipUser& user) {
        user.SetRportEnabled(enabled);
        return 0L;
    });
}

// Takes no lock: the caller holds m_callsMutex for as long as it uses the pointer. The result is
// null for an unknown handle and also for an entry that holds no call.
Call* SipCallManager::FindCall(uint64_t handle)
{
    auto it = m_calls.find(handle);
    return it == m_calls.end() ? nullptr : it->second.get();
}

// The mutex covers the look-up alone. A caller that goes on using the call while other threads may
// remove it has to hold m_callsMutex itself, which nests because the mutex is recursive.
Call* SipCallManager::GetCall(uint64_t handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_callsMutex);
    return FindCall(handle);
}

// Needs m_callsMutex held by the caller. Stops at the second match, so no call and one call both
// give true.
bool SipCallManager::UserHasAtMostOneCall(uint64_t accountId)
{
    int count = 0;
    for (const auto& [handle, call] : m_calls)
        if (call && call->GetUserId() == accountId && ++count > 1)
            return false;
    return true;
}

// Whatever depends on the call is read or released before its entry is erased, since the call
// object is owned by that entry.
long SipCallManager::RemoveCall(uint64_t handle)
{
    std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
    auto it = m_calls.find(handle);
    if (it == m_calls.end())
        return -2;
    uint64_t accountId = it->second ? it->second->GetUserId() : 0;
    if (const auto* sip = dynamic_cast<const SipCall*>(it->second.get()); sip && sip->IsKpmlEnabled())
        m_kpmlHandler.RemoveCall(handle);
    // Counted while this call is still in the table, so a count of one means it is the account's
    // last.
    bool lastCall = UserHasAtMostOneCall(accountId);
    // Goes through the whole map, as more than one session may point to the same handle.
    for (auto session = m_sessions.begin(); session != m_sessions.end();)
        session = session->second == handle ? m_sessions.erase(session) : std::next(session);
    // Has to come before RemoveUser below, which refuses an account that still has a call in the
    // table.
    m_calls.erase(it);
    bool temporary = false;
    {
        // Only the flag leaves this block, not the account pointer, which is no longer protected
        // once the users mutex is released.
        std::lock_guard<std::recursive_mutex> users(m_usersMutex);
        SipUser* user = FindUser(accountId);
        temporary = user && !user->GetMatchingFlag();
    }
    // The temporary account of a caller that matched none goes with its last call.
    if (temporary && lastCall)
        RemoveUser(accountId);
    return 0;
}
