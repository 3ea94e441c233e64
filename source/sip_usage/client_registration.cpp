// A registration of one address of record.
#include "sip_usage/client_registration.h"

#include "core/log.h"
#include "sip_usage/client_registration_handler.h"
#include "sip_usage/client_transaction.h"
#include "sip_usage/digest_auth.h"
#include "sip_usage/libre.h"
#include "sip_usage/libre_message.h"
#include "sip_usage/refresh_timing.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

namespace sipusage {

namespace {

// Keep-alive interval of registered TCP and TLS flows when the profile sets none.
constexpr int kDefaultStreamKeepAliveSeconds = 120;

}  // namespace

// Keeps one registration alive at a registrar. sendInitialRequest sends the first REGISTER and
// keeps it as the template, SendRegister derives the later ones from it, and OnResponse hands each
// final answer to the success, removal or failure path according to m_state. A success sets the
// refresh timer and a keep-alive on the flow the answer came from. One REGISTER is out at a time,
// so a removal asked for meanwhile is queued until the success. Public calls that change something
// run on the SIP thread; the getters copy a snapshot guarded by m_snapshotMutex.
std::shared_ptr<ClientRegistration> ClientRegistration::Create(UsageManager& manager,
                                                               std::shared_ptr<UserProfile> profile,
                                                               std::shared_ptr<AppDialogSet> dialogSet)
{
    return std::shared_ptr<ClientRegistration>(
        new ClientRegistration(manager, std::move(profile), std::move(dialogSet)));
}

ClientRegistration::ClientRegistration(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                       std::shared_ptr<AppDialogSet> dialogSet)
    : BaseUsage(manager, std::move(profile), std::move(dialogSet))
{
}

ClientRegistration::~ClientRegistration() = default;

void ClientRegistration::sendInitialRequest(const SipMessage& request)
{
    m_template = request;
    std::string method;
    // SendRegister counts on from the CSeq of this first request.
    m_template.GetCSeq(m_cseq, method);
    m_requestedExpires = request.Expires().value_or(getUserProfile()->getDefaultRegistrationTime());
    {
        std::lock_guard<std::mutex> lock(m_snapshotMutex);
        m_callId = request.CallId();
    }
    m_auth = std::make_unique<DigestAuth>(getUserProfile());
    m_transaction = MakeCountingTransaction(*this, m_auth.get(), &ClientRegistration::OnResponse, &ClientRegistration::m_cseq);
    // Adding marks the first REGISTER alone; dialogSetEnded relies on it to know that a binding
    // may be in the making.
    m_state = State::Adding;
    m_transaction->Send(m_template);
}

// Sends the template with a new CSeq and the given expiry. removeAll wins over removeMine and
// names every binding with "*", which SIP allows only with Expires 0, as DoRemove passes. Until an
// answer has filled m_contact, the template's own Contact goes out unchanged.
void ClientRegistration::SendRegister(uint32_t expires, bool removeMine, bool removeAll)
{
    SipMessage request = m_template;
    request.SetHeader("CSeq", std::to_string(++m_cseq) + " REGISTER");
    request.SetHeader("Expires", std::to_string(expires));
    if (removeAll) {
        request.SetHeader("Contact", "*");
    } else if (!m_contact.Uri().Empty()) {
        // The Contact as it went out before (the real local address), so the
        // registrar sees the same binding.
        NameAddr contact = m_contact;
        // An expires parameter on the Contact outranks the Expires header. Left in, an old
        // expires=600 would defeat a refresh that asks for 3600.
        contact.Params().Remove("expires");
        if (removeMine)
            contact.Params().Set("expires", "0");
        request.SetHeader("Contact", contact.ToString());
    }
    m_transaction->Send(request);
}

void ClientRegistration::OnResponse(const SipMessage& response)
{
    int code = response.StatusCode();
    if (code < 200)
        return;
    // Takes the Contact from the request as it was really sent. The wildcard of a removeAll is
    // passed over, so that a later requestRefresh can still register our own address. This must
    // come before OnSuccess, which compares the listed contacts with m_contact.
    if (!m_transaction->Sent().Contacts().empty() && !m_transaction->Sent().Contacts().front().IsWildcard())
        m_contact = m_transaction->Sent().Contacts().front();
    if (m_abandoned) {
        // The dialog set ended while the first REGISTER was out: take back a
        // binding it made, quietly.
        if (code < 300 && m_state == State::Adding) {
            m_state = State::Removing;
            m_stopWhenRemoved = true;
            // The answer to this removal comes back with m_abandoned still set but the state
            // Removing, so it falls through to terminate below and no handler hears of it.
            SendRegister(0, true, false);
            return;
        }
        terminate();
        return;
    }
    // Must come before the 2xx test, or a successful removal would be taken for a new binding and
    // refreshed.
    if (m_state == State::Removing) {
        OnRemovalAnswered(response);
        return;
    }
    if (code < 300) {
        OnSuccess(response);
        return;
    }
    if (code == 423 && !m_intervalRaised) {
        // Interval Too Brief: ask again with what the registrar wants (once).
        if (std::optional<uint32_t> seconds = RaisedExpires(response, m_requestedExpires)) {
            // A second 423 before the next success goes to OnFailure, as does one from which
            // RaisedExpires yields no value.
            m_intervalRaised = true;
            m_requestedExpires = *seconds;
            m_template.SetHeader("Expires", std::to_string(m_requestedExpires));
            SendRegister(m_requestedExpires, false, false);
            return;
        }
    }
    OnFailure(response);
}

// Works out the granted time, publishes the snapshot, and sets up refresh and keep-alive before it
// tells the handler. The expires of our own Contact goes before the Expires header, and that
// before the time asked for: with 3600 asked, a header of 1800 and expires=600 on our Contact, 600
// is granted.
void ClientRegistration::OnSuccess(const SipMessage& response)
{
    m_intervalRaised = false;
    std::vector<NameAddr> all = response.Contacts();
    std::vector<NameAddr> mine;
    uint32_t granted = response.Expires().value_or(m_requestedExpires);
    bool listed = false;
    for (const NameAddr& contact : all) {
        // The registrar lists the bindings of the whole address of record, other devices'
        // included; their times must not drive our refresh.
        if (!contact.Uri().Equivalent(m_contact.Uri()))
            continue;
        mine.push_back(contact);
        if (std::optional<std::string> expires = contact.Params().Get("expires"))
            if (std::optional<uint32_t> value = ParseDecimal(*expires)) {
                granted = *value;
                listed = true;
            }
    }
    if (!listed && all.empty())
        granted = response.Expires().value_or(m_requestedExpires);
    // A registrar may shorten the time asked for, never lengthen it; an
    // answer that grants nothing (or an absurd time) to a REGISTER that
    // asked for a binding is held to the time asked for, so that the
    // binding is refreshed on time instead of never.
    if (m_requestedExpires > 0 && (granted == 0 || granted > m_requestedExpires))
        granted = m_requestedExpires;
    {
        // The lock ends with this block, before onSuccess: the handler may call the getters, which
        // take the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_snapshotMutex);
        m_allContacts = all;
        m_myContacts = mine;
        m_grantedExpires = granted;
        m_flow = response.Source();
    }
    m_state = State::Registered;
    ScheduleRefresh(granted);
    StartKeepAlive(response);

    auto self = std::static_pointer_cast<ClientRegistration>(shared_from_this());
    if (ClientRegistrationHandler* handler = getManager().clientRegistrationHandler())
        handler->onSuccess(ClientRegistrationHandle(self), response);
    // A removal asked for while the REGISTER was out. The state is Registered by now, so DoRemove
    // sends it instead of queueing it again.
    if (!isTerminated() && m_removalQueued) {
        m_removalQueued = false;
        DoRemove(m_removalAll, m_stopWhenRemoved);
    }
}

// Leaves the state Unbound whatever the answer was, but clears the contacts and the expiry only on
// 2xx, since after an error the registrar may still hold the binding. Without a wish to stop, the
// usage lives on and requestRefresh can register again.
void ClientRegistration::OnRemovalAnswered(const SipMessage& response)
{
    bool stop = m_stopWhenRemoved;
    m_refreshTimer.Cancel();
    {
        std::lock_guard<std::mutex> lock(m_snapshotMutex);
        if (response.StatusCode() < 300) {
            m_allContacts = response.Contacts();
            m_myContacts.clear();
            m_grantedExpires = 0;
        }
    }
    m_state = State::Unbound;
    if (response.StatusCode() < 300)
        StopKeepAlive();
    // Keeps the object alive past terminate, so that onRemoved still gets a valid handle.
    auto self = std::static_pointer_cast<ClientRegistration>(shared_from_this());
    if (stop || m_abandoned)
        terminate();
    if (m_abandoned)
        return;
    if (ClientRegistrationHandler* handler = getManager().clientRegistrationHandler())
        handler->onRemoved(ClientRegistrationHandle(self), response);
}

// Offers the handler a retry only for a local failure or an answer with Retry-After; another
// error, or a negative delay from the handler, ends the usage. terminate runs before onFailure, so
// the handler finds the usage already ended.
void ClientRegistration::OnFailure(const SipMessage& response)
{
    auto self = std::static_pointer_cast<ClientRegistration>(shared_from_this());
    ClientRegistrationHandler* handler = getManager().clientRegistrationHandler();
    int retryAfter = RetryAfterSeconds(response);
    if (handler && (response.IsLocal() || retryAfter >= 0)) {
        int delay = handler->onRequestRetry(ClientRegistrationHandle(self), retryAfter, response);
        // The handler may have stopped the registration inside onRequestRetry; a timer must not be
        // started then.
        if (isTerminated())
            return;
        if (delay >= 0) {
            KQ_INFO("ClientRegistration: " << getCallId() << " sent again in " << delay << " s");
            m_state = State::RetryWait;
            // The timer holds only a weak pointer, so a waiting retry does not keep the
            // registration alive.
            std::weak_ptr<ClientRegistration> weak = self;
            m_retryTimer.Start(static_cast<uint64_t>(delay) * 1000, [weak] {
                if (auto registration = weak.lock()) {
                    // A refresh or removal may have taken over during the wait; then this retry
                    // must not send a second REGISTER.
                    if (registration->m_state == State::RetryWait) {
                        registration->m_state = State::Refreshing;
                        registration->SendRegister(registration->m_requestedExpires, false, false);
                    }
                }
            });
            return;
        }
    }
    terminate();
    if (handler)
        handler->onFailure(ClientRegistrationHandle(self), response);
}

// Replaces the refresh timer, so one at most is running; a grant of 0 sets none. The refresh asks
// for the full m_requestedExpires again: after 3600 asked and 600 granted, the next REGISTER asks
// for 3600.
void ClientRegistration::ScheduleRefresh(uint32_t granted)
{
    m_refreshTimer.Cancel();
    if (granted == 0)
        return;
    std::weak_ptr<ClientRegistration> weak = std::static_pointer_cast<ClientRegistration>(shared_from_this());
    m_refreshTimer.Start(static_cast<uint64_t>(RefreshDelaySeconds(granted)) * 1000, [weak] {
        if (auto self = weak.lock()) {
            if (self->m_state == State::Registered) {
                self->m_state = State::Refreshing;
                self->SendRegister(self->m_requestedExpires, false, false);
            }
        }
    });
}

// Keeps the flow to the registrar open: over UDP with a timer of our own, over streams with
// libre's keep-alive. Called after each successful REGISTER, so it must leave a keep-alive that
// already serves this flow alone.
void ClientRegistration::StartKeepAlive(const SipMessage& response)
{
    const TransportTuple& flow = response.Source();
    // A locally made response came over no flow, so there is nothing to keep open.
    if (response.IsLocal())
        return;
    if (flow.transport == TransportType::Udp) {
        // Keeps the NAT binding towards the registrar open, as for streams.
        std::optional<int> interval = getUserProfile()->getKeepAliveTimeForDatagram();
        if (interval && *interval > 0) {
            // A running timer is not restarted: with pings every 30 s and refreshes every 20 s, a
            // restart each time would mean that no ping is ever sent. A changed interval takes
            // effect after the next ping.
            if (!m_datagramKeepAliveTimer.Running())
                ScheduleDatagramKeepAlive(*interval);
        } else {
            m_datagramKeepAliveTimer.Cancel();
        }
        return;
    }
    if (m_keepAlive && flow == m_keepAliveFlow)
        return;
    // The flow is new or none was kept. mem_deref returns null, so the assignment releases the old
    // object and clears the pointer in one step.
    m_keepAlive = static_cast<struct sip_keepalive*>(mem_deref(m_keepAlive));
    const struct sip_msg* msg = m_transaction->LastFinalResponse();
    if (!msg)
        return;
    int interval = getUserProfile()->getKeepAliveTimeForStream().value_or(kDefaultStreamKeepAliveSeconds);
    // For streams 0 or a negative value means the default of 120 s, whereas for UDP it turns the
    // pings off.
    if (interval <= 0)
        interval = kDefaultStreamKeepAliveSeconds;
    // libre keeps the raw `this` for its callback, so StopKeepAlive has to run before the object
    // goes; releaseResources sees to that.
    int err = sip_keepalive_start(&m_keepAlive, getManager().Sip(), msg, static_cast<uint32_t>(interval),
                                  &ClientRegistration::OnKeepAliveError, this);
    if (err) {
        KQ_DEBUG("ClientRegistration: no keep-alive on " << flow.ToString() << ": " << err);
        return;
    }
    m_keepAliveFlow = flow;
}

// Clears the remembered flow along with both keep-alives, so that the next success starts afresh
// even on the same flow.
void ClientRegistration::StopKeepAlive()
{
    m_datagramKeepAliveTimer.Cancel();
    m_keepAlive = static_cast<struct sip_keepalive*>(mem_deref(m_keepAlive));
    m_keepAliveFlow = TransportTuple();
}

// Sets one ping only; SendDatagramKeepAlive sets the next, which forms the chain.
void ClientRegistration::ScheduleDatagramKeepAlive(int seconds)
{
    std::weak_ptr<ClientRegistration> weak = std::static_pointer_cast<ClientRegistration>(shared_from_this());
    m_datagramKeepAliveTimer.Start(static_cast<uint64_t>(seconds) * 1000, [weak] {
        if (auto self = weak.lock())
            self->SendDatagramKeepAlive();
    });
}

void ClientRegistration::SendDatagramKeepAlive()
{
    // To where the last final response came from, on the socket it came in on.
    const struct sip_msg* msg = m_transaction ? m_transaction->LastFinalResponse() : nullptr;
    // Returning here sets no new timer and so ends the chain; a later successful REGISTER over UDP
    // starts it again through StartKeepAlive.
    if (!msg || msg->tp != SIP_TRANSP_UDP || m_state == State::Unbound)
        return;
    static const char kPing[] = "\r\n\r\n";
    if (struct mbuf* mb = mbuf_alloc(sizeof kPing)) {
        // The array holds 5 bytes with its closing NUL; the ping is the 4 bytes of the two CRLFs.
        mbuf_write_mem(mb, reinterpret_cast<const uint8_t*>(kPing), sizeof kPing - 1);
        // Writing moved the position to the end, and sip_send sends from the position on; without
        // the reset the packet would be empty.
        mb->pos = 0;
        int err = sip_send(getManager().Sip(), msg->sock, SIP_TRANSP_UDP, &msg->src, mb);
        if (err)
            KQ_DEBUG("ClientRegistration: keep-alive to " << AddressText(&msg->src) << " not sent: " << err);
        // Drops our own reference, whether or not the send worked.
        mem_deref(mb);
    }
    // Read anew for each ping, so a profile change takes hold or stops the chain. A failed send
    // does not stop it.
    std::optional<int> interval = getUserProfile()->getKeepAliveTimeForDatagram();
    if (interval && *interval > 0)
        ScheduleDatagramKeepAlive(*interval);
}

void ClientRegistration::OnKeepAliveError(int err, void* arg)
{
    // libre has already dropped the keep-alive object.
    auto* raw = static_cast<ClientRegistration*>(arg);
    // Holds the registration through the notification, which may lead to its end.
    auto self = std::static_pointer_cast<ClientRegistration>(raw->shared_from_this());
    // Copied first, because the member is cleared before the manager is told which flow was lost.
    TransportTuple flow = self->m_keepAliveFlow;
    self->m_keepAliveFlow = TransportTuple();
    KQ_INFO("ClientRegistration: flow " << flow.ToString() << " lost (" << err << ")");
    self->getManager().notifyConnectionTerminated(flow);
}

// Sends a REGISTER at once from Registered, RetryWait or Unbound; in the last case it registers
// again after a removal. While a REGISTER is out the call is dropped, its `expires` too. A
// negative value keeps the present expiry, another one stays for later refreshes.
void ClientRegistration::requestRefresh(int expires)
{
    runOnSipThread<ClientRegistration>([expires](ClientRegistration& self) {
        if (self.m_state == State::Adding || self.m_state == State::Refreshing || self.m_state == State::Removing ||
            self.m_state == State::Idle)
            return;
        if (expires >= 0)
            self.m_requestedExpires = static_cast<uint32_t>(expires);
        self.m_retryTimer.Cancel();
        self.m_state = State::Refreshing;
        self.SendRegister(self.m_requestedExpires, false, false);
    });
}

void ClientRegistration::removeMyBindings(bool stopRegisteringWhenDone)
{
    runOnSipThread<ClientRegistration>(
        [stopRegisteringWhenDone](ClientRegistration& self) { self.DoRemove(false, stopRegisteringWhenDone); });
}

void ClientRegistration::removeAll(bool stopRegisteringWhenDone)
{
    runOnSipThread<ClientRegistration>(
        [stopRegisteringWhenDone](ClientRegistration& self) { self.DoRemove(true, stopRegisteringWhenDone); });
}

// Sends the removal now, or remembers it while a REGISTER is out. Of several calls queued in that
// time the last one counts, as each overwrites both flags.
void ClientRegistration::DoRemove(bool all, bool stop)
{
    switch (m_state) {
    case State::Adding:
    case State::Refreshing:
        m_removalQueued = true;
        m_removalAll = all;
        m_stopWhenRemoved = stop;
        return;
    case State::Removing:
        KQ_DEBUG("ClientRegistration: removal already under way");
        // A wish to stop is never taken back here: after removeMyBindings(false), an end() before
        // the answer still ends the usage when the answer comes.
        m_stopWhenRemoved = m_stopWhenRemoved || stop;
        return;
    default:
        break;
    }
    // Neither a refresh nor a retry may fire after this and renew the binding being removed.
    m_refreshTimer.Cancel();
    m_retryTimer.Cancel();
    m_stopWhenRemoved = stop;
    m_state = State::Removing;
    SendRegister(0, !all, all);
}

// Ends the usage without a removing REGISTER, so the registrar keeps the binding until it expires;
// end() takes it back first.
void ClientRegistration::stopRegistering()
{
    runOnSipThread<ClientRegistration>([](ClientRegistration& self) { self.terminate(); });
}

void ClientRegistration::end()
{
    removeMyBindings(true);
}

// While the first REGISTER is out, ending at once could leave a binding behind that nobody
// removes. The flag lets OnResponse undo it first; in the other states the usage ends directly.
void ClientRegistration::dialogSetEnded()
{
    if (m_state == State::Adding) {
        m_abandoned = true;
        return;
    }
    terminate();
}

void ClientRegistration::shutdownUsage()
{
    terminate();
}

void ClientRegistration::releaseResources()
{
    m_refreshTimer.Cancel();
    m_retryTimer.Cancel();
    // libre holds a raw pointer to this object and must let go of it here.
    StopKeepAlive();
    // Before m_auth, to which the transaction was given a raw pointer.
    m_transaction.reset();
    m_auth.reset();
}

// Returns a copy, since a reference would be read after the lock is gone, while the SIP thread may
// be replacing the list.
std::vector<NameAddr> ClientRegistration::myContacts() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_myContacts;
}

std::vector<NameAddr> ClientRegistration::allContacts() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_allContacts;
}

// The time of the last success after OnSuccess has capped it; 0 before the first one and after a
// successful removal.
uint32_t ClientRegistration::getExpires() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_grantedExpires;
}

std::string ClientRegistration::getCallId() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_callId;
}

// The flow of the last successful REGISTER; a removal does not clear it.
TransportTuple ClientRegistration::getFlow() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_flow;
}

}  // namespace sipusage
