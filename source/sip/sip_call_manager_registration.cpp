// Registering and unregistering the accounts: the entry points, the stack's
// registration callbacks, automatic retries with a doubling delay, and the
// rebinding of an account whose registrar sees another public address.
#include "core/log.h"
#include "core/time_utils.h"
#include "sip/registration_retrying_event.h"
#include "sip/sip_call_manager.h"
#include "sip/stun_server.h"
#include "sip/vlm_app_dialog_set.h"
#include "sip_usage/client_registration.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/via_header.h"

namespace {

// The retry delay starts here after a success and doubles per failure...
constexpr int kFirstRetrySeconds = 2;
// ...while it is below this, so it ends at 32 s.
constexpr int kDoubleBelowSeconds = 32;
// A stack-driven retry doubles the stored delay while it is at most this.
constexpr int kStackDoubleUpToSeconds = 31;

// Failures that may pass: a timeout, the user not reachable, the server in
// trouble or busy everywhere.
bool RetriesAutomatically(int status)
{
    switch (status) {
    case 408:
    case 480:
    case 500:
    case 503:
    case 504:
    case 600:
        return true;
    default:
        // A status such as 403 or 404 ends here, and RegistrationFailed then sets no timer.
        return false;
    }
}

// "user@host", and ":port" when the URI has one.
std::string AddressOfRecordText(const sipusage::SipUri& uri)
{
    std::string text = uri.User() + "@" + uri.Host();
    // Port 0 means the URI names none, so the text ends at the host; port 5070 would add ":5070".
    if (uri.Port() != 0)
        text += ":" + std::to_string(uri.Port());
    return text;
}

}  // namespace

// The map holds account ids rather than pointers, so an entry that outlives its account gives null
// instead of a dangling user.
SipUser* SipCallManager::FindUserByRegistration(const sipusage::ClientRegistrationHandle& registration)
{
    auto it = m_registrations.find(registration);
    return it == m_registrations.end() ? nullptr : FindUser(it->second);
}

// Stores the link in both directions. The later callbacks onRemoved and onFailure depend on it to
// get from the handle to the account.
void SipCallManager::RecordRegistration(SipUser& user, const sipusage::ClientRegistrationHandle& registration)
{
    user.SetRegistration(registration);
    m_registrations[registration] = user.GetId();
}

void SipCallManager::ForgetRegistration(SipUser& user, const sipusage::ClientRegistrationHandle& registration)
{
    // The account may hold a newer registration by now; only a matching handle is cleared, while
    // the map entry of the old one goes in either case.
    if (user.GetRegistration() == registration)
        user.ForgetRegistration();
    m_registrations.erase(registration);
}

// Without force, an account that is registering, registered or refreshing returns 0 and sends
// nothing. Other states, such as REG_FAILED, go on to Register(). The retry timer relies on this
// when the account has registered by other means before it fires.
long SipCallManager::RegisterUser(uint64_t id, bool force)
{
    if (!m_setUp)
        return -2;
    std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
    SipUser* user = FindUser(id);
    if (!user)
        return -2;
    int state = user->GetRegistrationState();
    if (!force && (state == REG_REGISTERING || state == REG_REGISTERED || state == REG_REFRESHING)) {
        KQ_DEBUG("RegisterUser: already registered/registering; not forcing");
        return 0;
    }
    return user->Register();
}

long SipCallManager::UnregisterUser(uint64_t id)
{
    if (!m_setUp)
        return -2;
    StopPresencePublication(id);
    std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
    SipUser* user = FindUser(id);
    if (!user)
        return -2;
    int result = user->Unregister();
    // Counts as success for the caller, but sends no event and leaves the peer subscriptions
    // running.
    if (result == 1)
        return 0;
    if (result == 0)
        SendNotification(EVENT_USER_UNREGISTERED, *user);
    // Reached on errors as well as on 0: the account's peers are no longer watched even if the
    // removal could not be started.
    EndPeerSubscriptions(id);
    return result;
}

// Compares the address the registrar saw, from received and rport in the top Via, with the one the
// account presents. Without a Via, or with neither value in it, the result is false and host and
// port are left untouched; otherwise both are filled, even when nothing differs.
bool SipCallManager::BindingDiffers(const SipUser& user, const sipusage::SipMessage& response, std::string& host,
                                    int& port)
{
    sipusage::ViaHeader via;
    if (!response.GetTopVia(via))
        return false;
    uint32_t rport = via.Rport();
    std::string received = via.Received();
    if (rport == 0 && received.empty())
        return false;
    // The address the account presents: the one it already took from the
    // registrar (the Via keeps the local address, the Contact carries the
    // public one), else the Via's own.
    std::string myHost = via.Host();
    // A Via without a port stands for the default port of its transport, and an unknown transport
    // name is treated as UDP.
    unsigned myPort = via.Port() ? via.Port() : sipusage::DefaultPort(sipusage::TransportFromName(via.Transport())
                                                                          .value_or(sipusage::TransportType::Udp));
    bool stunUsable = user.GetStunServer() && user.GetStunServer()->IsMappingUsable();
    // Comparing with the address taken over earlier stops a second rebinding: if rport 40000 was
    // adopted before, the next response with 40000 matches although the Via still says 5060. A
    // usable STUN mapping takes precedence over that stored address.
    if (!stunUsable && !user.GetReceivedHost().empty() && user.GetReceivedPort() != 0) {
        myHost = user.GetReceivedHost();
        myPort = static_cast<unsigned>(user.GetReceivedPort());
    }
    KQ_DEBUG("onSuccess: got rport= " << rport << " received= " << received);
    KQ_DEBUG("onSuccess: my host= " << myHost << ":" << myPort);
    // A value the registrar did not send cannot count as a difference. With a presented port of
    // 5060, rport 40000 differs, while a missing rport leaves the decision to received alone.
    bool differs = (!received.empty() && !sipusage::EqualsNoCase(received, myHost)) || (rport != 0 && rport != myPort);
    host = received.empty() ? via.Host() : received;
    port = rport != 0 ? static_cast<int>(rport) : static_cast<int>(via.Port() ? via.Port() : myPort);
    return differs;
}

// Finds the account by Call-ID, as the handle of a first registration is recorded only here or in
// onRequestRetry, and then acts on the account's state. If the registrar saw another address, the
// binding is removed first, and onRemoved registers again; otherwise the account becomes
// registered and its peers are subscribed.
void SipCallManager::onSuccess(sipusage::ClientRegistrationHandle handle, const sipusage::SipMessage& response)
{
    Guarded("onSuccess", [&] {
        KQ_DEBUG("onSuccess: registration answered " << response.Brief());
        std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
        SipUser* user = FindUserByCallId(response.CallId());
        if (!user) {
            // The account was removed while its REGISTER was out: the
            // binding it made must not be kept alive by refreshes.
            if (!FindUserByRegistration(handle)) {
                KQ_DEBUG("onSuccess: no account; ending the registration");
                if (std::shared_ptr<sipusage::ClientRegistration> registration = handle.lock())
                    registration->end();
            }
            return;
        }
        int state = user->GetRegistrationState();
        switch (state) {
        case REG_REGISTERING:
        case REG_REFRESHING:
        case REG_REREGISTERING: {
            std::string host;
            int port = 0;
            if (user->GetRportEnabled() && BindingDiffers(*user, response, host, port)) {
                // In REG_REREGISTERING a difference is accepted and the account counts as
                // registered, which keeps a registrar that reports a new address each time from
                // causing endless rebinding.
                if (state != REG_REREGISTERING) {
                    KQ_DEBUG("onSuccess: dropping binding");
                    user->SetReceivedAddress(host, port);
                    // State and handle are stored before the removal starts, because onRemoved
                    // finds the account by this handle and registers again only on seeing
                    // REG_REBINDING.
                    user->SetRegistrationState(REG_REBINDING);
                    RecordRegistration(*user, handle);
                    if (std::shared_ptr<sipusage::ClientRegistration> registration = handle.lock())
                        registration->removeMyBindings(true);
                    else
                        KQ_DEBUG("onSuccess: already removing");
                    return;
                }
                KQ_DEBUG("onSuccess: binding differs after rport, giving up");
            }
            user->SetRegistrationState(REG_REGISTERED);
            RecordRegistration(*user, handle);
            user->SetRegistrationSource(response.Source());
            // A success resets the delay, so the next failure waits 2 seconds again however long
            // the last wait was.
            user->SetRetryDelay(kFirstRetrySeconds);
            sipusage::NameAddr from;
            response.GetFrom(from);
            SendNotification(EVENT_USER_REGISTERED, *user, AddressOfRecordText(from.Uri()));
            // Runs after refreshes too; peers with a valid subscription are skipped, so only the
            // missing ones are sent.
            SubscribePeers(*user);
            break;
        }
        case REG_UNREGISTER_PENDING:
            // The account was asked to unregister while its REGISTER was still out. The new
            // registration is recorded first, so that the Unregister() below has one to remove.
            user->SetRegistrationState(REG_REGISTERED);
            RecordRegistration(*user, handle);
            user->SetRegistrationSource(response.Source());
            user->SetRetryDelay(kFirstRetrySeconds);
            if (user->Unregister() == 0)
                SendNotification(EVENT_USER_UNREGISTERED, *user);
            break;
        case REG_UNREGISTERING:
            // Without this flag, a success during REG_UNREGISTERING changes nothing here.
            if (user->IsUnregisterRetryPending()) {
                // The retried removal (Expires 0) went through.
                user->SetUnregisterRetryPending(false);
                user->SetRegistrationState(REG_UNREGISTERED);
                user->ForgetPendingRegistration();
                ForgetRegistration(*user, handle);
                if (std::shared_ptr<sipusage::ClientRegistration> registration = handle.lock())
                    registration->stopRegistering();
                SendNotification(EVENT_USER_UNREGISTERED, *user);
            }
            break;
        default:
            break;
        }
    });
}

// Completes a removal according to the state that led to it: a rebinding registers again at once,
// a refused unregistration goes to the retry logic, and the rest end unregistered. A handle known
// to no account is ignored.
void SipCallManager::onRemoved(sipusage::ClientRegistrationHandle handle, const sipusage::SipMessage& response)
{
    Guarded("onRemoved", [&] {
        KQ_DEBUG("onRemoved: removal answered " << response.Brief());
        // A unique_lock, since RegistrationFailed may release it before returning.
        std::unique_lock<std::recursive_mutex> lock(m_usersMutex);
        SipUser* user = FindUserByRegistration(handle);
        if (!user)
            return;
        if (user->GetRegistration() != handle) {
            // The account has moved on to a registration of its own since.
            m_registrations.erase(handle);
            return;
        }
        int state = user->GetRegistrationState();
        ForgetRegistration(*user, handle);
        user->ForgetPendingRegistration();
        if (response.StatusCode() >= 300 && state == REG_UNREGISTERING) {
            // The removal itself failed: the binding may still be there.
            ReportTlsFailure(response);
            RegistrationFailed(lock, *user, response.StatusCode());
            return;
        }
        // REG_REBINDING is left out on purpose of the flow: the account is about to register
        // again, so no unregistered event is sent for it.
        if (state == REG_REGISTERED || state == REG_FAILED || state == REG_UNREGISTERING)
            SendNotification(EVENT_USER_UNREGISTERED, *user);
        if (state == REG_REBINDING) {
            KQ_DEBUG("onRemoved: binding dropped; fixing");
            user->Register();
        } else {
            user->SetRegistrationState(REG_UNREGISTERED);
        }
    });
}

// Looks for the account by handle first and by Call-ID second, because a first REGISTER that fails
// may never have had its handle recorded. A handle the account has since replaced is dropped
// without touching its state.
void SipCallManager::onFailure(sipusage::ClientRegistrationHandle handle, const sipusage::SipMessage& response)
{
    Guarded("onFailure", [&] {
        KQ_DEBUG("onFailure: registration failed " << response.Brief());
        ReportTlsFailure(response);
        std::unique_lock<std::recursive_mutex> lock(m_usersMutex);
        SipUser* user = FindUserByRegistration(handle);
        if (user && user->GetRegistration() != handle) {
            m_registrations.erase(handle);
            return;
        }
        if (!user)
            user = FindUserByCallId(response.CallId());
        if (!user)
            return;
        if (user->HasRegistration())
            ForgetRegistration(*user, user->GetRegistration());
        m_registrations.erase(handle);
        user->ForgetPendingRegistration();
        int state = user->GetRegistrationState();
        switch (state) {
        // The account was to be unregistered anyway, so a failed REGISTER ends in
        // REG_UNREGISTERED, with no error event and no retry.
        case REG_UNREGISTER_PENDING:
        case REG_UNREGISTERED:
            SendNotification(EVENT_USER_UNREGISTERED, *user);
            user->SetRegistrationState(REG_UNREGISTERED);
            break;
        case REG_REGISTERING:
        case REG_REGISTERED:
        case REG_REFRESHING:
        case REG_UNREGISTERING:
            RegistrationFailed(lock, *user, response.StatusCode());
            break;
        default:
            KQ_DEBUG("SipCallManager::onFailure: unknown user state");
            break;
        }
    });
}

// Expects m_usersMutex held through lock. On the retry path it returns with that lock released, so
// callers must not touch the user afterwards; for a status without retry the lock is still held.
void SipCallManager::RegistrationFailed(std::unique_lock<std::recursive_mutex>& lock, SipUser& user, int status)
{
    int state = user.GetRegistrationState();
    // The state flag of the error follows the state before the change.
    SendNotification(EVENT_REGISTRATION_ERROR, user, {}, status);
    user.SetRegistrationState(REG_FAILED);
    if (!RetriesAutomatically(status)) {
        user.SetUnregisterRetryPending(false);
        KQ_DEBUG("onFailure: no automatic retry for this code");
        return;
    }
    bool unregistering = state == REG_UNREGISTERING;
    // A removal that failed is retried as a removal, never as a new registration.
    user.SetUnregisterRetryPending(unregistering);
    int delay = user.GetRetryDelay();
    KQ_DEBUG("onFailure: will retry automatically after " << delay << " seconds");
    // Announces the delay before it is doubled, the same value the timer below uses. The second
    // argument is 0 for a retried removal and 1 for a registration.
    m_eventQueue.PostEvent(new vlm::CRegistrationRetrying(user.GetId(), unregistering ? 0 : 1, delay));
    // Repeated failures wait 2, 4, 8, 16 and 32 seconds: 16 is still below the limit and doubles
    // to 32, which then stays.
    if (delay < kDoubleBelowSeconds)
        user.SetRetryDelay(delay * 2);
    // Copied while the lock is held, since the account may be removed once it is released.
    // Unlocking first also means this lock is not kept while waiting for m_timerMutex; the timer's
    // Fire takes m_usersMutex itself.
    uint64_t id = user.GetId();
    lock.unlock();
    std::lock_guard<std::mutex> timers(m_timerMutex);
    double now = m_timerClock ? m_timerClock() : TimeUtils::CurrentTimeMs();
    // The clock counts milliseconds, so a delay of 4 makes the timer due 4000 after now.
    m_timers.Add(new UserRegistrationRetryTimer(*this, id, now + delay * 1000.0));
}

// Returns the seconds to wait, or -1 when no account matches or its state allows no retry, such as
// a pending unregistration. No timer is added here, unlike in RegistrationFailed, though both use
// the same stored delay.
int SipCallManager::onRequestRetry(sipusage::ClientRegistrationHandle handle, int retrySeconds,
                                   const sipusage::SipMessage& response)
{
    int result = -1;
    Guarded("onRequestRetry", [&] {
        KQ_DEBUG("onRequestRetry: " << response.Brief() << ", stack suggests " << retrySeconds << " s");
        ReportTlsFailure(response);
        std::lock_guard<std::recursive_mutex> lock(m_usersMutex);
        SipUser* user = FindUserByRegistration(handle);
        if (!user)
            user = FindUserByCallId(response.CallId());
        if (!user)
            return;
        // Recorded already at this point so that a later onRemoved or onFailure finds the account
        // by handle.
        if (!user->HasRegistration())
            RecordRegistration(*user, handle);
        int registering = 1;
        switch (user->GetRegistrationState()) {
        case REG_UNREGISTER_PENDING:
            return;
        case REG_REGISTERED:
            user->SetRegistrationState(REG_REFRESHING);
            break;
        case REG_UNREGISTERING:
            registering = 0;
            break;
        case REG_REGISTERING:
        case REG_REFRESHING:
            break;
        default:
            KQ_DEBUG("SipCallManager::onRequestRetry: invalid user state");
            return;
        }
        int delay = user->GetRetryDelay();
        if (delay <= kStackDoubleUpToSeconds)
            user->SetRetryDelay(delay * 2);
        // The longer wait wins: a stored delay of 4 with 30 suggested gives 30, while the stored
        // delay moves on to 8, not 60.
        int seconds = std::max(delay, retrySeconds);
        SendNotification(EVENT_REGISTRATION_ERROR, *user, {}, response.StatusCode());
        m_eventQueue.PostEvent(new vlm::CRegistrationRetrying(user->GetId(), registering, seconds));
        result = seconds;
    });
    return result;
}

// Holds the account's id rather than a pointer, as the account may be gone by the time the timer
// fires; then nothing happens. A pending removal is sent again only while the state is still
// REG_FAILED, and it returns in either case, so a removal never turns into a registration.
void SipCallManager::UserRegistrationRetryTimer::Fire(double nowMs)
{
    (void)nowMs;
    KQ_DEBUG("Retrying registration for user " << m_accountId);
    {
        std::lock_guard<std::recursive_mutex> lock(m_manager.m_usersMutex);
        SipUser* user = m_manager.FindUser(m_accountId);
        if (!user)
            return;
        if (user->IsUnregisterRetryPending()) {
            // Still failed and nobody asked for anything else since.
            if (user->GetRegistrationState() == REG_FAILED)
                user->SendUnregistration();
            return;
        }
    }
    // Not forced, so an account that has registered since the failure is left alone.
    m_manager.RegisterUser(m_accountId, false);
}
