// A subscription of ours to an event package.
#include "sip_usage/client_subscription.h"

#include "core/log.h"
#include "sip_usage/client_subscription_handler.h"
#include "sip_usage/client_transaction.h"
#include "sip_usage/dialog.h"
#include "sip_usage/digest_auth.h"
#include "sip_usage/event_header.h"
#include "sip_usage/refresh_timing.h"
#include "sip_usage/server_transaction.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/token_params.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

namespace sipusage {

namespace {

// An update left unanswered this long gets 500.
constexpr uint64_t kAnswerTimeoutMs = 30000;
// After the 2xx (or our unsubscribing SUBSCRIBE) a NOTIFY must come within
// 64*T1 (RFC 6665 Timer N).
constexpr uint64_t kNotifyWaitMs = 32000;

// Decides whether a failure is worth offering to onRequestRetry. Retry-After makes any code
// eligible: a 404 carrying it passes, a bare 404 does not. RetryAfterSeconds is negative without
// the header, so a value of 0 still counts.
bool MayPass(const SipMessage& response)
{
    int code = response.StatusCode();
    return response.IsLocal() || RetryAfterSeconds(response) >= 0 || code == 408 || code == 480 || code >= 500;
}

}  // namespace

std::shared_ptr<ClientSubscription> ClientSubscription::Create(UsageManager& manager,
                                                               std::shared_ptr<UserProfile> profile,
                                                               std::shared_ptr<AppDialogSet> dialogSet,
                                                               const std::string& event)
{
    return std::shared_ptr<ClientSubscription>(
        new ClientSubscription(manager, std::move(profile), std::move(dialogSet), event));
}

// Starts where a normal subscription stands after its 2xx: Established with m_got2xx set, so its
// updates are never reported as out of order. SetDialog comes last because it registers
// shared_from_this(), which needs the finished shared_ptr from Create.
std::shared_ptr<ClientSubscription> ClientSubscription::CreateImplied(UsageManager& manager,
                                                                      std::shared_ptr<UserProfile> profile,
                                                                      std::shared_ptr<AppDialogSet> dialogSet,
                                                                      std::shared_ptr<Dialog> dialog,
                                                                      const std::string& id)
{
    auto subscription = Create(manager, std::move(profile), std::move(dialogSet), "refer");
    subscription->m_implied = true;
    subscription->m_id = id;
    subscription->m_state = State::Established;
    subscription->m_got2xx = true;
    subscription->SetDialog(std::move(dialog));
    return subscription;
}

ClientSubscription::ClientSubscription(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                       std::shared_ptr<AppDialogSet> dialogSet, const std::string& event)
    : BaseUsage(manager, std::move(profile), std::move(dialogSet)), m_event(event)
{
}

ClientSubscription::~ClientSubscription() = default;

// Looked up by event type at each use and may be null, so callers check it before reporting.
ClientSubscriptionHandler* ClientSubscription::Handler() const
{
    return getManager().clientSubscriptionHandler(m_event);
}

ClientSubscriptionHandle ClientSubscription::Self()
{
    return ClientSubscriptionHandle(std::static_pointer_cast<ClientSubscription>(shared_from_this()));
}

// Files this usage under the dialog's id, then copies the id for the getters. m_dialog itself
// stays on the SIP thread; other threads see just the copies under the lock, which is taken after
// the manager call so that the call does not run under it.
void ClientSubscription::SetDialog(std::shared_ptr<Dialog> dialog)
{
    m_dialog = std::move(dialog);
    if (!m_dialog)
        return;
    getManager().addDialogUsage(m_dialog->Id(), shared_from_this());
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    m_dialogId = m_dialog->Id();
    m_callId = m_dialogId.callId;
}

std::unique_ptr<ClientTransaction> ClientSubscription::MakeTransaction()
{
    // Kept across transactions, so a refresh can reuse credentials from an earlier challenge. The
    // transaction holds this as a raw pointer, so m_auth must outlive it.
    if (!m_auth)
        m_auth = std::make_unique<DigestAuth>(getUserProfile());
    // The subscription owns the transaction, so a shared_ptr captured in its callbacks would be a
    // cycle that keeps both alive.
    std::weak_ptr<ClientSubscription> weak = std::static_pointer_cast<ClientSubscription>(shared_from_this());
    auto transaction = std::make_unique<ClientTransaction>(getManager(), getUserProfile(), m_auth.get(),
                                                           [weak](const SipMessage& response) {
                                                               if (auto self = weak.lock())
                                                                   self->OnResponse(response);
                                                           });
    // Numbers the repeat of a request after a challenge. Once a dialog exists its counter must be
    // used, as the other requests in the dialog draw on it too; before that m_cseq counts.
    transaction->SetCSeqSource([weak]() -> uint32_t {
        auto self = weak.lock();
        if (!self)
            return 0;
        return self->m_dialog ? self->m_dialog->NextCSeq() : ++self->m_cseq;
    });
    return transaction;
}

void ClientSubscription::sendInitialRequest(const SipMessage& request)
{
    m_template = request;
    std::string method;
    // Takes over the application's starting number, so later SUBSCRIBEs outside a dialog continue
    // from it.
    m_template.GetCSeq(m_cseq, method);
    m_requestedExpires = request.Expires().value_or(getUserProfile()->getDefaultSubscriptionTime());
    TokenParams event;
    if (const std::string* value = request.Header("Event"); value && TokenParams::Parse(*value, event))
        m_id = event.Params().Get("id").value_or("");
    {
        std::lock_guard<std::mutex> lock(m_snapshotMutex);
        m_callId = request.CallId();
    }
    // Must precede Send: a NOTIFY can overtake the 2xx, and OnNotify then builds the dialog from
    // it.
    getManager().addPendingSubscription(request.CallId(), request.FromTag(), shared_from_this());
    m_transaction = MakeTransaction();
    m_state = State::Subscribing;
    m_transaction->Send(m_template);
}

// Builds a refresh, retry or unsubscribe. In a dialog, the dialog supplies the request and just
// Event, Accept and User-Agent come from the template. Without one, the whole template goes again
// under the next CSeq: if it first went as 1 and a challenge was answered with 2, the retry is 3.
void ClientSubscription::SendSubscribe(uint32_t expires)
{
    SipMessage request;
    if (m_dialog) {
        request = m_dialog->MakeRequest("SUBSCRIBE");
        for (const char* name : {"Event", "Accept", "User-Agent"})
            for (const std::string& value : m_template.HeaderValues(name))
                request.AddHeader(name, value);
        // An implied subscription has no SUBSCRIBE template to copy Event from, so the header is
        // built from the REFER's id.
        if (m_implied)
            request.SetHeader("Event", "refer;id=" + m_id);
    } else {
        request = m_template;
        request.SetHeader("CSeq", std::to_string(++m_cseq) + " SUBSCRIBE");
    }
    request.SetHeader("Expires", std::to_string(expires));
    if (!m_transaction)
        m_transaction = MakeTransaction();
    m_transaction->Send(request);
}

bool ClientSubscription::takesRequest(const SipMessage& request) const
{
    return request.Method() == "NOTIFY" && NamesSubscription(request, m_event, m_id);
}

void ClientSubscription::dispatchInDialog(std::unique_ptr<ServerTransaction> transaction)
{
    if (transaction->Request().Method() != "NOTIFY" || !takesRequest(transaction->Request())) {
        transaction->Respond(489, "Bad Event");
        return;
    }
    OnNotify(std::move(transaction));
}

// Checks the NOTIFY against the dialog, or makes the dialog from it, then either ends the
// subscription or holds the transaction in m_pendingNotify until Answer. The state is updated
// before the handler is called, because the handler may answer or end the subscription from within
// its callback.
void ClientSubscription::OnNotify(std::unique_ptr<ServerTransaction> transaction)
{
    const SipMessage& notify = transaction->Request();
    if (!m_dialog) {
        // The NOTIFY came first: it makes the dialog (RFC 6665 4.1.2.4).
        std::vector<NameAddr> contacts = m_template.Contacts();
        NameAddr local = contacts.empty() ? NameAddr() : contacts.front();
        std::shared_ptr<Dialog> dialog = Dialog::FromRequest(notify, notify.ToTag(), local);
        if (!dialog) {
            transaction->Respond(400, "Bad Request - no usable Contact");
            return;
        }
        // The dialog did not send our SUBSCRIBE, so it must be told the last number used, or its
        // next request would repeat an old CSeq.
        dialog->SetLocalCSeq(m_cseq);
        SetDialog(dialog);
    } else {
        uint32_t cseq = 0;
        std::string method;
        notify.GetCSeq(cseq, method);
        if (notify.FromTag() != m_dialog->Id().remoteTag) {
            // Another fork's NOTIFY: this layer keeps one dialog per subscription.
            transaction->Respond(481, "Subscription Does Not Exist");
            return;
        }
        if (!m_dialog->AcceptRemoteCSeq(cseq)) {
            transaction->Respond(500, "Server Internal Error - CSeq out of order");
            return;
        }
        m_dialog->UpdateRemoteTarget(notify);
    }
    m_notifyTimer.Cancel();
    TokenParams state;
    const std::string* stateText = notify.Header("Subscription-State");
    if (!stateText || !TokenParams::Parse(*stateText, state)) {
        transaction->Respond(400, "Bad Request - Subscription-State");
        return;
    }
    // Shares ownership of the message: an Answer inside a callback destroys the transaction while
    // the handler still reads the NOTIFY.
    std::shared_ptr<SipMessage> request = transaction->RequestPtr();
    auto self = shared_from_this();
    ClientSubscriptionHandler* handler = Handler();
    bool first = !m_sawNotify;
    m_sawNotify = true;
    // Answered here and reported through onTerminated alone, with no onUpdate call before it.
    if (EqualsNoCase(state.Value(), "terminated")) {
        transaction->Respond(200);
        Ended(request.get());
        return;
    }
    if (m_pendingNotify) {
        // The application did not answer the one before; it takes this one.
        m_pendingNotify->Respond(200);
    }
    m_pendingNotify = std::move(transaction);
    std::weak_ptr<ClientSubscription> weak = std::static_pointer_cast<ClientSubscription>(shared_from_this());
    m_answerTimer.Start(kAnswerTimeoutMs, [weak] {
        if (auto subscription = weak.lock())
            subscription->Answer(500, "Server Internal Error");
    });
    // The notifier may shorten the lifetime, so its remaining time replaces the refresh planned
    // from the 2xx. Before the 2xx this is skipped, since OnResponse plans the refresh then. A
    // missing or unreadable value leaves the current plan.
    if (m_state == State::Established && !m_implied && !m_endRequested) {
        if (std::optional<std::string> expires = state.Params().Get("expires"))
            if (std::optional<uint32_t> seconds = ParseDecimal(*expires))
                ScheduleRefresh(*seconds);
    }
    if (!handler) {
        Answer(200, "");
        return;
    }
    bool outOfOrder = !m_got2xx;
    if (first)
        handler->onNewSubscription(Self(), *request);
    // The handler may have ended the subscription in onNewSubscription; no update may follow
    // onTerminated.
    if (isTerminated())
        return;
    if (EqualsNoCase(state.Value(), "active"))
        handler->onUpdateActive(Self(), *request, outOfOrder);
    else if (EqualsNoCase(state.Value(), "pending"))
        handler->onUpdatePending(Self(), *request, outOfOrder);
    else
        handler->onUpdateExtension(Self(), *request, outOfOrder);
    // Picks up an end that DoEnd put off because a refresh was outstanding. If it still is, DoEnd
    // sets the flag again.
    if (!isTerminated() && m_endRequested && m_state == State::Established) {
        m_endRequested = false;
        DoEnd();
    }
}

// Shared by the application's answer, the timeout and the case without a handler. The first one
// wins: later calls find no pending NOTIFY and do nothing.
void ClientSubscription::Answer(int statusCode, const std::string& reason)
{
    m_answerTimer.Cancel();
    if (!m_pendingNotify)
        return;
    m_pendingNotify->Respond(statusCode, reason);
    m_pendingNotify.reset();
}

// Takes the final answer to a SUBSCRIBE, refresh or unsubscribe; m_state tells which. Failures are
// tried in order: unsubscribing, 423, 481, then the handler's retry, and whatever is left ends the
// subscription.
void ClientSubscription::OnResponse(const SipMessage& response)
{
    int code = response.StatusCode();
    if (code < 200)
        return;
    auto self = shared_from_this();
    if (code < 300) {
        m_got2xx = true;
        // A NOTIFY that came first has already made the dialog, which must not be replaced.
        if (!m_dialog && !response.ToTag().empty()) {
            std::shared_ptr<Dialog> dialog = Dialog::FromResponse(m_transaction->Sent(), response);
            if (dialog)
                SetDialog(dialog);
        }
        if (m_state == State::Unsubscribing) {
            // The final NOTIFY ends it; without one, Timer N does.
            std::weak_ptr<ClientSubscription> weak = std::static_pointer_cast<ClientSubscription>(self);
            m_notifyTimer.Start(kNotifyWaitMs, [weak] {
                if (auto subscription = weak.lock())
                    subscription->Ended(nullptr);
            });
            return;
        }
        m_state = State::Established;
        m_intervalRaised = false;
        // Only the timing follows the granted value; m_requestedExpires stays. Asking 3600 and
        // getting 600 refreshes within the 600 but asks for 3600 again.
        uint32_t granted = response.Expires().value_or(m_requestedExpires);
        if (!m_implied)
            ScheduleRefresh(granted);
        if (!m_sawNotify) {
            std::weak_ptr<ClientSubscription> weak = std::static_pointer_cast<ClientSubscription>(self);
            m_notifyTimer.Start(kNotifyWaitMs, [weak] {
                if (auto subscription = weak.lock()) {
                    KQ_INFO("ClientSubscription: no NOTIFY for " << subscription->getCallId());
                    subscription->Ended(nullptr);
                }
            });
        }
        if (m_endRequested) {
            m_endRequested = false;
            DoEnd();
        }
        return;
    }
    // A refused unsubscribe is not retried; the subscription ends here with that response.
    if (m_state == State::Unsubscribing) {
        Ended(&response);
        return;
    }
    // The flag allows one raise until the next 2xx, so a server that keeps answering 423 cannot
    // cause an endless loop.
    if (code == 423 && !m_intervalRaised) {
        if (std::optional<uint32_t> seconds = RaisedExpires(response, m_requestedExpires)) {
            m_intervalRaised = true;
            m_requestedExpires = *seconds;
            m_template.SetHeader("Expires", std::to_string(m_requestedExpires));
            SendSubscribe(m_requestedExpires);
            return;
        }
    }
    // The peer no longer knows the subscription, so repeating the request is pointless even with
    // Retry-After.
    if (code == 481) {
        Ended(&response);
        return;
    }
    ClientSubscriptionHandler* handler = Handler();
    if (handler && MayPass(response) && !m_endRequested) {
        int delay = handler->onRequestRetry(Self(), RetryAfterSeconds(response), response);
        if (isTerminated())
            return;
        if (delay >= 0) {
            m_state = State::RetryWait;
            std::weak_ptr<ClientSubscription> weak = std::static_pointer_cast<ClientSubscription>(self);
            // Widened before multiplying: 3000000 seconds is 3000000000 ms, too large for a 32-bit
            // int. A delay of 0 also goes through the timer.
            m_retryTimer.Start(static_cast<uint64_t>(delay) * 1000, [weak] {
                auto subscription = weak.lock();
                if (subscription && subscription->m_state == State::RetryWait) {
                    // Returns to the state the failed request was sent from, judged by the dialog,
                    // so that OnResponse and DoEnd treat the retry like the first attempt.
                    subscription->m_state = subscription->m_dialog ? State::Established : State::Subscribing;
                    subscription->SendSubscribe(subscription->m_requestedExpires);
                }
            });
            return;
        }
    }
    Ended(&response);
}

// Replaces any planned refresh; 0 leaves none.
void ClientSubscription::ScheduleRefresh(uint32_t expires)
{
    m_refreshTimer.Cancel();
    if (expires == 0)
        return;
    std::weak_ptr<ClientSubscription> weak = std::static_pointer_cast<ClientSubscription>(shared_from_this());
    m_refreshTimer.Start(static_cast<uint64_t>(RefreshDelaySeconds(expires)) * 1000, [weak] {
        auto self = weak.lock();
        // In RetryWait the retry timer is in charge, and while Unsubscribing a refresh would renew
        // what is being removed.
        if (self && self->m_state == State::Established)
            self->SendSubscribe(self->m_requestedExpires);
    });
}

// Unsubscribes now, or notes the wish in m_endRequested when a SUBSCRIBE is outstanding. Idle and
// RetryWait have no request in progress, so they end at once without sending one.
void ClientSubscription::DoEnd()
{
    switch (m_state) {
    case State::Subscribing:
        m_endRequested = true;
        return;
    case State::Unsubscribing:
        return;
    case State::RetryWait:
    case State::Idle:
        Ended(nullptr);
        return;
    case State::Established:
        break;
    }
    // Sending on the transaction would drop the refresh still in progress, so its answer is
    // awaited first.
    if (m_transaction && m_transaction->Pending()) {
        m_endRequested = true;
        return;
    }
    Answer(200, "");
    m_refreshTimer.Cancel();
    // Set before sending, because OnResponse reads it to tell this answer from a refresh's.
    m_state = State::Unsubscribing;
    SendSubscribe(0);
}

// The single way to onTerminated. A NOTIFY, a response and a timer can all lead here, and the
// first check keeps the report to one. The handle is made before terminate(), and self keeps the
// object alive through the callback.
void ClientSubscription::Ended(const SipMessage* message)
{
    if (isTerminated())
        return;
    auto self = shared_from_this();
    ClientSubscriptionHandle handle = Self();
    terminate();
    if (ClientSubscriptionHandler* handler = Handler())
        handler->onTerminated(handle, message);
}

void ClientSubscription::releaseResources()
{
    m_refreshTimer.Cancel();
    m_retryTimer.Cancel();
    m_notifyTimer.Cancel();
    m_answerTimer.Cancel();
    if (m_pendingNotify)
        m_pendingNotify->Respond(200);
    m_pendingNotify.reset();
    // Goes before m_auth, to which it holds a raw pointer. This may run inside the transaction's
    // own response callback, which it allows for by calling a copy.
    m_transaction.reset();
    m_auth.reset();
}

void ClientSubscription::acceptUpdate(int statusCode, const std::string& reason)
{
    runOnSipThread<ClientSubscription>(
        [statusCode, reason](ClientSubscription& self) { self.Answer(statusCode, reason); });
}

// Does the same as acceptUpdate apart from the default status; the code passed is what the
// notifier sees.
void ClientSubscription::rejectUpdate(int statusCode, const std::string& reason)
{
    runOnSipThread<ClientSubscription>(
        [statusCode, reason](ClientSubscription& self) { self.Answer(statusCode, reason); });
}

// Does nothing unless Established with no SUBSCRIBE outstanding. A given expiry is also kept for
// later refreshes and retries.
void ClientSubscription::requestRefresh(int expires)
{
    runOnSipThread<ClientSubscription>([expires](ClientSubscription& self) {
        if (self.m_state != State::Established || (self.m_transaction && self.m_transaction->Pending()))
            return;
        if (expires >= 0)
            self.m_requestedExpires = static_cast<uint32_t>(expires);
        self.SendSubscribe(self.m_requestedExpires);
    });
}

void ClientSubscription::end()
{
    runOnSipThread<ClientSubscription>([](ClientSubscription& self) { self.DoEnd(); });
}

std::string ClientSubscription::getCallId() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_callId;
}

// Returns a copy, so the caller needs no lock; until a dialog exists it is a default DialogId.
DialogId ClientSubscription::getDialogId() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_dialogId;
}

}  // namespace sipusage
