// A subscription others hold on us.
#include "sip_usage/server_subscription.h"

#include <chrono>

#include "core/log.h"
#include "sip_usage/client_transaction.h"
#include "sip_usage/dialog.h"
#include "sip_usage/digest_auth.h"
#include "sip_usage/event_header.h"
#include "sip_usage/server_subscription_handler.h"
#include "sip_usage/server_transaction.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/token_params.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

namespace sipusage {

namespace {

// A SUBSCRIBE left unanswered this long gets 500; a REFER 488, as one the
// application refused (its sender's transaction gives up at 32 s).
constexpr uint64_t kAnswerTimeoutMs = 30000;
// The longest subscription granted; a longer Expires is cut to this.
constexpr uint32_t kMaxExpiresSeconds = 3600;
// How long the subscription a REFER implies lasts without a final NOTIFY.
constexpr uint32_t kReferExpiresSeconds = 180;

uint64_t NowMs()
{
    // The steady clock does not follow changes of the wall clock, so setting the system time
    // neither shortens nor prolongs a subscription.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

void ServerSubscriptionHandler::onRefresh(ServerSubscriptionHandle handle, const SipMessage& subscribe)
{
    (void)subscribe;
    handle->neutralNotify();
}

const char* ServerSubscription::ReasonName(TerminateReason reason)
{
    switch (reason) {
    case Deactivated: return "deactivated";
    case Probation: return "probation";
    case Rejected: return "rejected";
    case Timeout: return "timeout";
    case Giveup: return "giveup";
    case NoResource: return "noresource";
    case Unknown: break;
    }
    return "unknown";
}

// Splits the Event header into type and id: "Presence;id=7" gives m_event "presence" and m_id "7".
// Without the header both stay empty, and start looks for a handler of the empty type. No dialog
// exists yet; start builds it from the request, unless AttachDialog has set one before.
std::shared_ptr<ServerSubscription> ServerSubscription::Create(UsageManager& manager,
                                                               std::shared_ptr<UserProfile> profile,
                                                               std::shared_ptr<AppDialogSet> dialogSet,
                                                               std::unique_ptr<ServerTransaction> subscribe)
{
    TokenParams event;
    const std::string* value = subscribe->Request().Header("Event");
    if (value)
        TokenParams::Parse(*value, event);
    std::shared_ptr<ServerSubscription> subscription(
        new ServerSubscription(manager, std::move(profile), std::move(dialogSet), ToLower(event.Value())));
    subscription->m_id = event.Params().Get("id").value_or("");
    subscription->m_request = std::move(subscribe);
    return subscription;
}

std::shared_ptr<ServerSubscription> ServerSubscription::CreateInDialog(UsageManager& manager,
                                                                       std::shared_ptr<UserProfile> profile,
                                                                       std::shared_ptr<AppDialogSet> dialogSet,
                                                                       std::shared_ptr<Dialog> dialog,
                                                                       std::unique_ptr<ServerTransaction> subscribe)
{
    std::shared_ptr<ServerSubscription> subscription =
        Create(manager, std::move(profile), std::move(dialogSet), std::move(subscribe));
    subscription->AttachDialog(std::move(dialog));
    return subscription;
}

std::shared_ptr<ServerSubscription> ServerSubscription::CreateImplied(UsageManager& manager,
                                                                      std::shared_ptr<UserProfile> profile,
                                                                      std::shared_ptr<AppDialogSet> dialogSet,
                                                                      std::shared_ptr<Dialog> dialog,
                                                                      std::unique_ptr<ServerTransaction> refer)
{
    // The event type is fixed to "refer" here, whatever headers the REFER carries.
    std::shared_ptr<ServerSubscription> subscription(
        new ServerSubscription(manager, std::move(profile), std::move(dialogSet), "refer"));
    uint32_t cseq = 0;
    std::string method;
    refer->Request().GetCSeq(cseq, method);
    // The CSeq number of the REFER becomes the id, so several REFERs in one dialog stay distinct:
    // CSeq 93 makes the NOTIFYs say "refer;id=93".
    subscription->m_id = std::to_string(cseq);
    subscription->m_refer = true;
    // Must be set before AttachDialog, which reads the From header out of m_request.
    subscription->m_request = std::move(refer);
    subscription->AttachDialog(std::move(dialog));
    return subscription;
}

ServerSubscription::ServerSubscription(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                       std::shared_ptr<AppDialogSet> dialogSet, const std::string& event)
    : BaseUsage(manager, std::move(profile), std::move(dialogSet)), m_event(event)
{
}

ServerSubscription::~ServerSubscription() = default;

void ServerSubscription::AttachDialog(std::shared_ptr<Dialog> dialog)
{
    m_dialog = std::move(dialog);
    m_localContact = m_dialog->LocalContact();
    NameAddr from;
    m_request->Request().GetFrom(from);
    // The getters read these two fields from other threads, while the rest of the subscription's
    // changing state belongs to the SIP thread and needs no lock.
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    m_subscriber = from;
    m_dialogId = m_dialog->Id();
}

ServerSubscriptionHandler* ServerSubscription::Handler() const
{
    // Looked up anew for each event instead of being stored, so every caller has to cope with
    // null.
    return getManager().serverSubscriptionHandler(m_event);
}

ServerSubscriptionHandle ServerSubscription::Self()
{
    return ServerSubscriptionHandle(std::static_pointer_cast<ServerSubscription>(shared_from_this()));
}

// Makes the subscription ready before the application hears of it: a dialog first, then its
// registration under the dialog's id, then the answer timer, and the handler last, since it may
// accept or reject from within its callback.
void ServerSubscription::start()
{
    const SipMessage& subscribe = m_request->Request();
    // Only a SUBSCRIBE from outside a dialog gets here; CreateInDialog and CreateImplied have
    // attached one already.
    if (!m_dialog) {
        m_localContact = getManager().MakeContact(*getUserProfile(), subscribe.Source().transport,
                                                 getManager().localAddressFor(subscribe));
        m_dialog = Dialog::FromRequest(subscribe, m_request->LocalTag(), m_localContact);
        // Without a dialog no NOTIFY could be sent, so the request is refused before the usage is
        // registered and before any handler knows of it.
        if (!m_dialog) {
            m_request->Respond(400, "Bad Request - no usable Contact");
            terminate();
            return;
        }
        NameAddr from;
        subscribe.GetFrom(from);
        std::lock_guard<std::mutex> lock(m_snapshotMutex);
        m_subscriber = from;
        m_dialogId = m_dialog->Id();
    }
    getManager().addDialogUsage(m_dialog->Id(), shared_from_this());
    std::weak_ptr<ServerSubscription> weak = std::static_pointer_cast<ServerSubscription>(shared_from_this());
    m_answerTimer.Start(kAnswerTimeoutMs, [weak] {
        auto self = weak.lock();
        // m_request is empty once the request was answered, so a timer that fires late sends no
        // second response.
        if (self && self->m_request) {
            const int status = self->m_refer ? 488 : 500;
            KQ_WARNING("ServerSubscription: no answer to " << self->m_request->Request().Brief() << "; " << status
                                                           << " sent");
            self->m_request->Respond(status);
            self->Ended(false);
        }
    });
    if (m_refer)
        return;  // the invite session's handler hears of it (onRefer)
    ServerSubscriptionHandler* handler = Handler();
    if (!handler) {
        m_request->Respond(489, "Bad Event");
        // The handler was never told of this subscription, so its end is not reported either.
        Ended(false);
        return;
    }
    // This reference keeps the request alive during the callback, even if the handler answers at
    // once and m_request is reset.
    std::shared_ptr<SipMessage> request = m_request->RequestPtr();
    handler->onNewSubscription(Self(), *request);
}

// Sends the 2xx, starts the expiry and leaves the subscription active. The response goes out
// before any NOTIFY is queued.
void ServerSubscription::DoAccept(int statusCode)
{
    if (m_state == State::Ending)
        return;
    m_state = State::Active;
    if (!m_request) {
        // Answered before: only the state changes, seen in the next NOTIFY.
        return;
    }
    m_answerTimer.Cancel();
    SipMessage response = SipMessage::MakeResponse(statusCode, ReasonPhrase(statusCode));
    if (m_refer) {
        StartExpiry(kReferExpiresSeconds);
    } else {
        std::optional<uint32_t> asked = m_request->Request().Expires();
        // An Expires of 7200 is cut to 3600 and one of 600 stays 600. The profile's default stands
        // in for a missing header and is cut in the same way.
        uint32_t granted = std::min(asked.value_or(getUserProfile()->getDefaultSubscriptionTime()), kMaxExpiresSeconds);
        response.AddHeader("Expires", std::to_string(granted));
        StartExpiry(granted);
    }
    response.AddHeader("Contact", m_localContact.ToString());
    m_request->Respond(response, true);
    // DoEnd takes a held m_request to mean that nothing was answered, so it has to be gone before
    // the DoEnd below; otherwise a second response would be sent instead of the final NOTIFY.
    m_request.reset();
    if (m_refer)
        QueueNotify(Notify{MessageBody{"message/sipfrag;version=2.0", "SIP/2.0 100 Trying\r\n"}, false, Deactivated});
    // With Expires 0 StartExpiry sets no timer, so the subscription is ended here, right after its
    // 2xx.
    if (m_expires == 0 && !m_refer)
        DoEnd(Timeout, MessageBody());
}

// Sets a new deadline in place of the old one, for the first grant as well as for each refresh.
// With 0 seconds no timer runs and the caller has to end the subscription.
void ServerSubscription::StartExpiry(uint32_t seconds)
{
    m_expires = seconds;
    // Widened to 64 bits before the multiplication, so that a large number of seconds cannot
    // overflow.
    m_expiresAt = NowMs() + static_cast<uint64_t>(seconds) * 1000;
    m_expiryTimer.Cancel();
    if (seconds == 0)
        return;
    std::weak_ptr<ServerSubscription> weak = std::static_pointer_cast<ServerSubscription>(shared_from_this());
    m_expiryTimer.Start(static_cast<uint64_t>(seconds) * 1000, [weak] {
        if (auto self = weak.lock())
            self->DoEnd(Timeout, MessageBody());
    });
}

uint32_t ServerSubscription::Remaining() const
{
    uint64_t now = NowMs();
    // Rounds up to whole seconds: 1500 ms left gives (1500 + 999) / 1000 = 2, and 1 ms still gives
    // 1. The comparison comes first because the unsigned subtraction would wrap once the deadline
    // has passed.
    return m_expiresAt > now ? static_cast<uint32_t>((m_expiresAt - now + 999) / 1000) : 0;
}

// Yields for example "active;expires=120" or "terminated;reason=timeout". It is worked out when
// the NOTIFY is sent, so one that waited in the queue carries the time left at that moment.
std::string ServerSubscription::StateText(const Notify& notify) const
{
    if (notify.terminal)
        return std::string("terminated;reason=") + ReasonName(notify.reason);
    std::string state = m_state == State::Active ? "active" : "pending";
    return state + ";expires=" + std::to_string(Remaining());
}

// Ends the subscription in one of two ways: a request still open is refused and the usage ends at
// once, while an accepted one goes to Ending and lives on until its final NOTIFY is answered.
// Repeated calls are ignored, so only one final NOTIFY is queued.
void ServerSubscription::DoEnd(TerminateReason reason, const MessageBody& body)
{
    if (m_state == State::Ending)
        return;
    if (m_request) {
        // Never accepted: refuse the request instead of notifying.
        m_answerTimer.Cancel();
        m_request->Respond(reason == Rejected ? 403 : 480);
        m_request.reset();
        Ended(false);
        return;
    }
    // Set before the final NOTIFY is queued: from here on update and neutralNotify add nothing,
    // and the terminal entry stays the last in the queue.
    m_state = State::Ending;
    m_expiryTimer.Cancel();
    QueueNotify(Notify{body, true, reason});
}

void ServerSubscription::QueueNotify(Notify notify)
{
    m_notifies.push_back(std::move(notify));
    SendNextNotify();
}

// Sends the front of the queue, one NOTIFY at a time, so the subscriber gets them in order. While
// one is pending this does nothing; OnNotifyResponse calls it again after the final response.
void ServerSubscription::SendNextNotify()
{
    if ((m_notify && m_notify->Pending()) || m_notifies.empty() || !m_dialog)
        return;
    // A copy, because the entry stays at the front until its response arrives; OnNotifyResponse
    // reads there whether it was the terminal one.
    Notify next = m_notifies.front();
    SipMessage request = m_dialog->MakeRequest("NOTIFY");
    request.AddHeader("Event", m_id.empty() ? m_event : m_event + ";id=" + m_id);
    request.AddHeader("Subscription-State", StateText(next));
    std::string userAgent = getUserProfile()->getUserAgent();
    if (!userAgent.empty())
        request.AddHeader("User-Agent", userAgent);
    next.body.Into(request);
    // One DigestAuth serves all NOTIFYs of the subscription. The transaction gets a plain pointer
    // to it, so m_auth has to outlive m_notify.
    if (!m_auth)
        m_auth = std::make_unique<DigestAuth>(getUserProfile());
    std::weak_ptr<ServerSubscription> weak = std::static_pointer_cast<ServerSubscription>(shared_from_this());
    m_notify = std::make_unique<ClientTransaction>(getManager(), getUserProfile(), m_auth.get(),
                                                   [weak](const SipMessage& response) {
                                                       if (auto self = weak.lock())
                                                           self->OnNotifyResponse(response);
                                                   });
    std::shared_ptr<Dialog> dialog = m_dialog;
    // The number comes from the dialog, since other usages may send requests in it too and all of
    // them share one CSeq sequence.
    m_notify->SetCSeqSource([dialog]() { return dialog->NextCSeq(); });
    m_notify->Send(request);
}

// Removes the answered NOTIFY from the queue, then either ends the subscription or sends the next
// one. Provisional responses leave the queue as it is.
void ServerSubscription::OnNotifyResponse(const SipMessage& response)
{
    int code = response.StatusCode();
    if (code < 200)
        return;
    // Keeps the object alive to the end of this method, even if Ended or the handler lets go of
    // other references.
    auto self = shared_from_this();
    bool terminal = !m_notifies.empty() && m_notifies.front().terminal;
    if (!m_notifies.empty())
        m_notifies.pop_front();
    // Any final response to the terminal NOTIFY ends the usage, even a failure. Before that, a 481
    // or a 408 made locally on timeout does; a 408 sent by the peer is only reported through
    // onNotifyRejected.
    if (terminal || code == 481 || (response.IsLocal() && code == 408)) {
        Ended(true);
        return;
    }
    if (code >= 300) {
        if (ServerSubscriptionHandler* handler = Handler())
            handler->onNotifyRejected(Self(), response);
        // The handler may have ended the usage in its callback, and then nothing more may be sent.
        if (isTerminated())
            return;
    }
    SendNextNotify();
}

bool ServerSubscription::takesRequest(const SipMessage& request) const
{
    return request.Method() == "SUBSCRIBE" && NamesSubscription(request, m_event, m_id);
}

void ServerSubscription::dispatchInDialog(std::unique_ptr<ServerTransaction> transaction)
{
    if (!takesRequest(transaction->Request())) {
        transaction->Respond(489, "Bad Event");
        return;
    }
    uint32_t cseq = 0;
    std::string method;
    transaction->Request().GetCSeq(cseq, method);
    // The CSeq is checked only after the event matched, so a SUBSCRIBE meant for another
    // subscription does not advance the dialog's counter here.
    if (!m_dialog->AcceptRemoteCSeq(cseq)) {
        transaction->Respond(500, "Server Internal Error - CSeq out of order");
        return;
    }
    OnRefresh(std::move(transaction));
}

// Answers a refresh without asking the application, then lets the handler send the NOTIFY that has
// to follow. The 200 goes out first, and Expires is limited as in DoAccept.
void ServerSubscription::OnRefresh(std::unique_ptr<ServerTransaction> transaction)
{
    std::shared_ptr<SipMessage> request = transaction->RequestPtr();
    // The subscriber may have moved to a new Contact, and the NOTIFYs that follow should go there.
    m_dialog->UpdateRemoteTarget(*request);
    uint32_t asked = request->Expires().value_or(getUserProfile()->getDefaultSubscriptionTime());
    uint32_t granted = std::min(asked, kMaxExpiresSeconds);
    SipMessage response = SipMessage::MakeResponse(200, "OK");
    response.AddHeader("Expires", std::to_string(granted));
    response.AddHeader("Contact", m_localContact.ToString());
    transaction->Respond(response);
    if (granted == 0) {
        // Unsubscribed: the final NOTIFY says so (RFC 6665 4.2.1.4).
        DoEnd(Timeout, MessageBody());
        return;
    }
    // The final NOTIFY is already queued, so the refresh is answered but must not start a new
    // expiry.
    if (m_state == State::Ending)
        return;
    StartExpiry(granted);
    // Without a handler an empty NOTIFY still goes out, as the default onRefresh would send it.
    if (ServerSubscriptionHandler* handler = Handler())
        handler->onRefresh(Self(), *request);
    else
        QueueNotify(Notify{});
}

// Terminates the usage once and, if `tell` is set, reports it. Callers pass false when the request
// was never accepted.
void ServerSubscription::Ended(bool tell)
{
    if (isTerminated())
        return;
    // Taken before terminate, which may drop the last other reference; the handler lookup and the
    // callback below still need the object.
    auto self = shared_from_this();
    ServerSubscriptionHandle handle = Self();
    terminate();
    if (!tell)
        return;
    if (ServerSubscriptionHandler* handler = Handler())
        handler->onTerminated(handle);
}

void ServerSubscription::releaseResources()
{
    m_expiryTimer.Cancel();
    m_answerTimer.Cancel();
    // Reset before m_auth, to which the transaction holds a plain pointer.
    m_notify.reset();
    m_notifies.clear();
    m_request.reset();
    m_auth.reset();
}

void ServerSubscription::accept(int statusCode)
{
    runOnSipThread<ServerSubscription>([statusCode](ServerSubscription& self) { self.DoAccept(statusCode); });
}

void ServerSubscription::reject(int statusCode)
{
    runOnSipThread<ServerSubscription>([statusCode](ServerSubscription& self) {
        // Once the request is answered there is nothing left to refuse, so a late reject does
        // nothing; an accepted subscription is closed with end instead.
        if (!self.m_request)
            return;
        self.m_answerTimer.Cancel();
        self.m_request->Respond(statusCode);
        self.m_request.reset();
        self.Ended(false);
    });
}

void ServerSubscription::neutralNotify()
{
    runOnSipThread<ServerSubscription>([](ServerSubscription& self) {
        if (self.m_state != State::Ending)
            self.QueueNotify(Notify{});
    });
}

void ServerSubscription::update(const MessageBody& body)
{
    // The body is copied into the task, so the caller may change or free its own after the call.
    runOnSipThread<ServerSubscription>([body](ServerSubscription& self) {
        if (self.m_state != State::Ending)
            self.QueueNotify(Notify{body, false, Deactivated});
    });
}

void ServerSubscription::end(TerminateReason reason, const MessageBody& body)
{
    runOnSipThread<ServerSubscription>([reason, body](ServerSubscription& self) { self.DoEnd(reason, body); });
}

NameAddr ServerSubscription::getSubscriber() const
{
    // The value is copied out under the lock, so the caller never holds a reference to a field
    // that the SIP thread may be writing.
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_subscriber;
}

DialogId ServerSubscription::getDialogId() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_dialogId;
}

}  // namespace sipusage
