// An INVITE dialog once it exists.
#include "sip_usage/invite_session.h"

#include <random>

#include "core/log.h"
#include "sip_usage/client_subscription.h"
#include "sip_usage/client_transaction.h"
#include "sip_usage/dialog.h"
#include "sip_usage/digest_auth.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/server_subscription.h"
#include "sip_usage/server_transaction.h"
#include "sip_usage/sip_text.h"
#include "sip_usage/token_params.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

namespace sipusage {

namespace {

// RFC 3261 timers: T1 the first retransmission of a 2xx, T2 its cap, and
// 64*T1 how long a 2xx waits for its ACK.
constexpr uint64_t kT1Ms = 500;
// With doubling up to this cap, the waits between sendings of a 2xx are 500, 1000, 2000, 4000,
// 4000 ms and so on.
constexpr uint64_t kT2Ms = 4000;
// 64 * 500 = 32000 ms, counted from the sending of the 2xx.
constexpr uint64_t kAckWaitMs = 64 * kT1Ms;
// A re-INVITE refused with 491 goes again after a random wait in this range (RFC 3261 14.1).
constexpr uint64_t kGlareMinMs = 2100;
// Exclusive: the wait is 2100 + random % 1900, so it lies between 2100 and 3999 ms.
constexpr uint64_t kGlareMaxMs = 4000;

}  // namespace

// The default accepts the request at once. An override has to answer through acceptNIT or
// rejectNIT, now or later, since the request stays in the session's queue until one of them runs.
void InviteSessionHandler::onInfo(InviteSessionHandle handle, const SipMessage& info)
{
    (void)info;
    handle->acceptNIT();
}

// The default refuses the transfer. The answer goes through the subscription, which took over the
// REFER's transaction, and not through the session.
void InviteSessionHandler::onRefer(InviteSessionHandle handle, ServerSubscriptionHandle subscription,
                                   const SipMessage& refer)
{
    (void)handle;
    (void)refer;
    subscription->reject(488);
}

// As for onInfo, an answer must follow; the default gives it at once.
void InviteSessionHandler::onMessage(InviteSessionHandle handle, const SipMessage& message)
{
    (void)message;
    handle->acceptNIT();
}

// No dialog exists at this point, and shared_from_this() cannot be used yet, so handles and
// transactions are made later, when the session is owned by a shared_ptr.
InviteSession::InviteSession(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                             std::shared_ptr<AppDialogSet> dialogSet)
    : BaseUsage(manager, std::move(profile), std::move(dialogSet))
{
}

InviteSession::~InviteSession() = default;

// May be null when the application set no handler; callers in this file check before they use it.
InviteSessionHandler* InviteSession::Handler() const
{
    return getManager().inviteSessionHandler();
}

// The usage base hands out a pointer to the base class, hence the cast; the session must already
// be owned by a shared_ptr.
InviteSessionHandle InviteSession::SessionHandle()
{
    return InviteSessionHandle(std::static_pointer_cast<InviteSession>(shared_from_this()));
}

// Changes of state go through here so that getters on other threads see them. Code that assigns
// m_state directly has to call UpdateSnapshot itself, as Terminated does.
void InviteSession::SetState(State state)
{
    m_state = state;
    UpdateSnapshot();
}

// Copies the SIP thread's working fields into m_snapshot under the mutex. The public getters read
// just that copy, so they need no access to m_dialog or the SDP fields.
void InviteSession::UpdateSnapshot()
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    m_snapshot.state = m_state;
    // Without a dialog the earlier values stay, which keeps a Call-ID stored by RememberCallId
    // readable before the dialog exists.
    if (m_dialog) {
        m_snapshot.dialogId = m_dialog->Id();
        m_snapshot.callId = m_dialog->Id().callId;
        m_snapshot.myAddr = m_dialog->LocalAddress();
        m_snapshot.peerAddr = m_dialog->RemoteAddress();
    }
    m_snapshot.localSdp = m_localSdp;
    m_snapshot.remoteSdp = m_remoteSdp;
}

// Makes getCallId work before there is a dialog; the dialog's own Call-ID replaces this one at the
// next snapshot after SetDialog.
void InviteSession::RememberCallId(const std::string& callId)
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    m_snapshot.callId = callId;
}

// Attaches the dialog, then registers the session with the manager under the dialog's id. A null
// dialog is stored but registers nothing.
void InviteSession::SetDialog(std::shared_ptr<Dialog> dialog)
{
    m_dialog = std::move(dialog);
    // An empty contact is not passed on, so the dialog keeps the one it has.
    if (m_dialog && !m_localContact.Uri().Empty())
        m_dialog->SetLocalContact(m_localContact);
    if (m_dialog)
        getManager().addDialogUsage(m_dialog->Id(), shared_from_this());
    UpdateSnapshot();
}

// Builds a client transaction with this session's credentials and CSeq numbering. `onResponse` may
// be null, as for the transaction that just sends ACKs. The caller owns the result and must keep
// it while a response is awaited.
std::unique_ptr<ClientTransaction> InviteSession::MakeTransaction(std::function<void(const SipMessage&)> onResponse)
{
    // Made on first use and shared by the session's transactions through a raw pointer, so it has
    // to outlive them; releaseResources drops it last.
    if (!m_auth)
        m_auth = std::make_unique<DigestAuth>(getUserProfile());
    auto transaction =
        std::make_unique<ClientTransaction>(getManager(), getUserProfile(), m_auth.get(), std::move(onResponse));
    // The session owns its transactions, so a shared pointer in the callback would form a cycle
    // and keep both alive.
    std::weak_ptr<InviteSession> weak = std::static_pointer_cast<InviteSession>(shared_from_this());
    transaction->SetCSeqSource([weak]() -> uint32_t {
        auto self = weak.lock();
        return self && self->m_dialog ? self->m_dialog->NextCSeq() : 1;
    });
    return transaction;
}

// Builds an answer to an INVITE of the peer: `body` is added to it for every code, the other
// headers depend on the code.
SipMessage InviteSession::MakeResponse(int code, const MessageBody& body) const
{
    SipMessage response = SipMessage::MakeResponse(code, ReasonPhrase(code));
    // Contact goes into 101 to 299: a 100 sets up no dialog and needs none, while a 180 or 200
    // tells the peer where to send its next requests.
    if (code > 100 && code < 300 && !m_localContact.Uri().Empty())
        response.AddHeader("Contact", m_localContact.ToString());
    // A 2xx also lists the methods and extensions supported here, taken from the manager's OPTIONS
    // answer so that both say the same.
    if (code >= 200 && code < 300) {
        auto master = getManager().getMasterProfile();
        SipMessage options = getManager().MakeOptionsAnswer();
        if (const std::string* allow = options.Header("Allow"))
            response.AddHeader("Allow", *allow);
        if (const std::string* supported = options.Header("Supported"))
            response.AddHeader("Supported", *supported);
    }
    body.Into(response);
    return response;
}

// The single way to the end of a session: local BYE, remote BYE and failures meet here. The first
// call wins and later ones return at once, so onTerminated is reported once. `related` may be null
// and is the message that caused the end.
void InviteSession::Terminated(InviteSessionHandler::TerminatedReason reason, const SipMessage* related)
{
    if (m_state == State::Terminated)
        return;
    // Holds the session until the handler returns, since terminate() may drop the last other
    // reference.
    auto self = shared_from_this();
    InviteSessionHandle handle = SessionHandle();
    // Set before terminate() and the handler, so that a call back into the session from either
    // already finds it ended.
    m_state = State::Terminated;
    UpdateSnapshot();
    terminate();
    KQ_INFO("InviteSession: " << getCallId() << " ended (reason " << reason << ")");
    if (InviteSessionHandler* handler = Handler())
        handler->onTerminated(handle, reason, related);
}

// Ends the session from this side: settles the peer's open requests, sends the BYE and waits in
// Terminating. The first final response, whatever its code, completes the end through Terminated.
void InviteSession::SendBye()
{
    // With no dialog there is nobody to send a BYE to, so the session ends at once and the handler
    // gets no message.
    if (!m_dialog) {
        Terminated(InviteSessionHandler::LocalBye, nullptr);
        return;
    }
    // Open requests of the peer get a final answer first; otherwise the peer would go on waiting
    // for them after the BYE.
    if (m_reinviteIn) {
        m_reinviteIn->Respond(487);
        m_reinviteIn.reset();
    }
    while (!m_nitIn.empty()) {
        m_nitIn.front()->Respond(487);
        m_nitIn.pop_front();
    }
    // The BYE replaces the wait for an ACK; a timer left running would send the 2xx again.
    m_2xxTimer.Cancel();
    m_ackTimer.Cancel();
    SipMessage bye = m_dialog->MakeRequest("BYE");
    std::string userAgent = getUserProfile()->getUserAgent();
    if (!userAgent.empty())
        bye.AddHeader("User-Agent", userAgent);
    std::weak_ptr<InviteSession> weak = std::static_pointer_cast<InviteSession>(shared_from_this());
    m_bye = MakeTransaction([weak](const SipMessage& response) {
        auto self = weak.lock();
        // Provisional responses are passed over; a refusal such as 481 ends the session just as a
        // 200 does.
        if (self && response.StatusCode() >= 200)
            self->Terminated(InviteSessionHandler::LocalBye, &response);
    });
    // Set before sending, so that other requests crossing the BYE are answered 481 by
    // dispatchInDialog.
    SetState(State::Terminating);
    m_bye->Send(bye);
}

// Sends a 2xx to an INVITE and keeps its transaction in m_unacked2xx until dispatchAck sees the
// matching ACK. While it is held, no new re-INVITE is sent or accepted. Two timers guard it: one
// repeats the 2xx, the other gives up after 32 seconds.
void InviteSession::Accept2xx(std::unique_ptr<ServerTransaction> transaction, int code, const MessageBody& body)
{
    // Read before the transaction is moved away. Just UDP can lose the response on its way, so
    // other transports get no repeats.
    bool unreliable = transaction->Request().Source().transport == TransportType::Udp;
    transaction->Respond(MakeResponse(code, body), true);
    m_unacked2xx = std::move(transaction);
    std::weak_ptr<InviteSession> weak = std::static_pointer_cast<InviteSession>(shared_from_this());
    if (unreliable) {
        m_2xxInterval = kT1Ms;
        m_2xxTimer.Start(m_2xxInterval, [weak] {
            if (auto self = weak.lock())
                self->Retransmit2xx();
        });
    }
    // Runs for every transport, since a peer can fail to send the ACK over a reliable one too.
    m_ackTimer.Start(kAckWaitMs, [weak] {
        auto self = weak.lock();
        // The ACK may have arrived, or a BYE cleared the 2xx, before this ran.
        if (!self || !self->m_unacked2xx)
            return;
        KQ_WARNING("InviteSession: no ACK for the 2xx of " << self->getCallId() << "; ending it");
        self->m_2xxTimer.Cancel();
        self->m_unacked2xx.reset();
        if (InviteSessionHandler* handler = self->Handler())
            handler->onAckNotReceived(self->SessionHandle());
        // The handler may have ended the session itself.
        if (!self->isTerminated())
            self->SendBye();
    });
}

// Sends the stored 2xx again and sets its own next run with the doubled interval. The chain stops
// when m_unacked2xx is cleared or the timer is cancelled.
void InviteSession::Retransmit2xx()
{
    if (!m_unacked2xx)
        return;
    m_unacked2xx->Retransmit();
    m_2xxInterval = std::min(m_2xxInterval * 2, kT2Ms);
    std::weak_ptr<InviteSession> weak = std::static_pointer_cast<InviteSession>(shared_from_this());
    m_2xxTimer.Start(m_2xxInterval, [weak] {
        if (auto self = weak.lock())
            self->Retransmit2xx();
    });
}

// Completes the exchange Accept2xx began: stops the timers, moves an accepted session to
// Connected, takes the SDP answer if our offer went in the 2xx, and then tells the handler. The
// result is true in every case, also for an ACK that is ignored.
bool InviteSession::dispatchAck(const SipMessage& ack)
{
    uint32_t cseq = 0;
    std::string method;
    ack.GetCSeq(cseq, method);
    if (!m_unacked2xx)
        return true;  // a retransmitted ACK
    uint32_t inviteCSeq = 0;
    m_unacked2xx->Request().GetCSeq(inviteCSeq, method);
    // The ACK of a 2xx carries the CSeq number of its INVITE. With INVITE 7 waiting, a late ACK 6
    // from an earlier exchange must not stop the repeats.
    if (cseq != inviteCSeq)
        return true;
    m_2xxTimer.Cancel();
    m_ackTimer.Cancel();
    // Cleared before the handler is called, so that an offer made from a callback can go out at
    // once and is not queued.
    m_unacked2xx.reset();
    bool initial = m_state == State::UasAccepted;
    if (initial)
        SetState(State::Connected);
    // Keeps the session alive across the handler calls below, any of which may end it.
    auto self = shared_from_this();
    InviteSessionHandler* handler = Handler();
    // Set when the peer's re-INVITE had no offer and ours went in the 2xx; the answer then has to
    // come in this ACK.
    if (m_offerIn2xx) {
        m_offerIn2xx = false;
        MessageBody answer = MessageBody::Of(ack);
        if (!answer.Empty()) {
            m_remoteSdp = answer;
            // The offer becomes the local SDP now that it is answered; until here the former pair
            // stayed in force.
            m_localSdp = m_offerSent;
            m_offerSent = MessageBody();
            NoteOfferAnswered();
            UpdateSnapshot();
            if (handler)
                handler->onAnswer(SessionHandle(), ack, answer);
        } else {
            KQ_WARNING("InviteSession: the ACK of " << getCallId() << " brought no answer");
            m_offerSent = MessageBody();
            if (handler)
                handler->onOfferRejected(SessionHandle(), nullptr);
        }
    }
    // The handler may have ended the session in onAnswer or onOfferRejected.
    if (isTerminated())
        return true;
    if (initial)
        OnAckForInitial2xx(ack);
    if (!isTerminated() && handler)
        handler->onAckReceived(SessionHandle(), ack);
    // An offer made while the ACK was awaited could not be sent then; this is its first chance.
    SendQueuedOffer();
    return true;
}

// A hook for derived classes, called once when the first ACK makes the session Connected; it does
// nothing here.
void InviteSession::OnAckForInitial2xx(const SipMessage& ack)
{
    (void)ack;
}

// Handles a 2xx that comes again after its INVITE transaction is done. The stored ACK is repeated
// if the CSeq numbers agree; a 2xx of another INVITE is ignored.
void InviteSession::dispatchStray2xx(const SipMessage& response)
{
    uint32_t cseq = 0;
    std::string method;
    response.GetCSeq(cseq, method);
    uint32_t ackCSeq = 0;
    if (!m_lastAck.GetCSeq(ackCSeq, method) || ackCSeq != cseq)
        return;
    // The peer did not hear our ACK: send it again.
    if (m_ack)
        m_ack->SendStateless(m_lastAck);
}

// Sorts the peer's requests by method after two common checks, for a dialog and for a CSeq in
// order. The transaction is handed on to the chosen branch, which answers it or keeps it to be
// answered later.
void InviteSession::dispatchInDialog(std::unique_ptr<ServerTransaction> transaction)
{
    const SipMessage& request = transaction->Request();
    const std::string& method = request.Method();
    uint32_t cseq = 0;
    std::string cseqMethod;
    request.GetCSeq(cseq, cseqMethod);
    if (!m_dialog) {
        transaction->Respond(481, "Call/Transaction Does Not Exist");
        return;
    }
    // Comes before the sorting, so that an old or reordered request cannot change the session.
    if (!m_dialog->AcceptRemoteCSeq(cseq)) {
        transaction->Respond(500, "Server Internal Error - CSeq out of order");
        return;
    }
    // Tested before Terminating: when both sides hang up together, the peer's BYE still gets a
    // 200.
    if (method == "BYE") {
        OnBye(std::move(transaction));
    } else if (m_state == State::Terminating) {
        transaction->Respond(481, "Call/Transaction Does Not Exist");
    } else if (method == "INVITE") {
        OnReinvite(std::move(transaction));
    } else if (method == "INFO" || method == "MESSAGE") {
        OnNonInvite(std::move(transaction));
    } else if (method == "REFER") {
        OnRefer(std::move(transaction));
    } else if (method == "SUBSCRIBE") {
        OnSubscribe(std::move(transaction));
    } else if (method == "NOTIFY") {
        // A NOTIFY for a REFER of ours whose 2xx has not arrived yet.
        TokenParams event;
        const std::string* value = transaction->Request().Header("Event");
        std::optional<uint32_t> id;
        // A REFER's subscription is found by the id in the header: "refer;id=12" gives 12. A
        // missing or non-numeric id gives no subscription, and the NOTIFY is answered 481.
        if (value && TokenParams::Parse(*value, event) && EqualsNoCase(event.Value(), "refer"))
            id = ParseDecimal(event.Params().Get("id").value_or(""));
        std::shared_ptr<ClientSubscription> subscription = id ? ReferSubscription(*id) : nullptr;
        if (subscription)
            subscription->dispatchInDialog(std::move(transaction));
        else
            transaction->Respond(481, "Subscription Does Not Exist");
    } else if (method == "OPTIONS") {
        transaction->Respond(getManager().MakeOptionsAnswer());
    } else {
        SipMessage refusal = SipMessage::MakeResponse(405, "Method Not Allowed");
        if (const std::string* allow = getManager().MakeOptionsAnswer().Header("Allow"))
            refusal.AddHeader("Allow", *allow);
        transaction->Respond(refusal);
    }
}

// Tells whether a request belongs to this session and not to another usage in the dialog.
// SUBSCRIBE is declined, and NOTIFY is claimed just for a REFER recorded in m_referSubscriptions;
// other methods are claimed.
bool InviteSession::takesRequest(const SipMessage& request) const
{
    if (request.Method() == "SUBSCRIBE")
        return false;
    if (request.Method() != "NOTIFY")
        return true;
    TokenParams event;
    const std::string* value = request.Header("Event");
    if (!value || !TokenParams::Parse(*value, event) || !EqualsNoCase(event.Value(), "refer"))
        return false;
    std::optional<uint32_t> id = ParseDecimal(event.Params().Get("id").value_or(""));
    return id && m_referSubscriptions.count(*id) != 0;
}

// Gives the subscription implied by the REFER with this CSeq, and creates it on the first request
// for it. Either the 2xx or an early NOTIFY can come first, and both get the same object. Null
// means no such REFER is recorded.
std::shared_ptr<ClientSubscription> InviteSession::ReferSubscription(uint32_t cseq)
{
    auto it = m_referSubscriptions.find(cseq);
    if (it == m_referSubscriptions.end())
        return nullptr;
    if (!it->second) {
        it->second = ClientSubscription::CreateImplied(getManager(), getUserProfile(), getAppDialogSet(), m_dialog,
                                                       std::to_string(cseq));
        getManager().registerUsage(it->second);
    }
    return it->second;
}

// Asks the peer to call `target`. With `replaces`, the new call is to take the place of that
// dialog. With `referSub` false the peer is asked not to report progress, and no subscription is
// recorded.
void InviteSession::DoRefer(const NameAddr& target, const DialogId* replaces, bool referSub)
{
    if (!m_dialog || (m_state != State::Connected && m_state != State::UasAccepted)) {
        KQ_WARNING("InviteSession: REFER outside a connected session not sent");
        return;
    }
    NameAddr referTo = target;
    // A tag belongs to one dialog and would be wrong in the address of a new call.
    referTo.Params().Remove("tag");
    if (replaces) {
        // The referred party reads the tags from its own side, so our remote tag becomes its
        // to-tag. For Call-ID abc1, remote tag r1 and local tag l1 the header is
        // Replaces=abc1%3Bto-tag%3Dr1%3Bfrom-tag%3Dl1; the ";" and "=" are escaped to stay inside
        // the one URI header value.
        referTo.Uri().SetHeaders("Replaces=" + Escape(replaces->callId) + "%3Bto-tag%3D" + Escape(replaces->remoteTag) +
                                 "%3Bfrom-tag%3D" + Escape(replaces->localTag));
    }
    SipMessage request = m_dialog->MakeRequest("REFER");
    request.AddHeader("Refer-To", referTo.ToString());
    NameAddr referredBy = m_dialog->LocalAddress();
    referredBy.Params().Remove("tag");
    request.AddHeader("Referred-By", referredBy.ToString());
    if (!referSub) {
        request.AddHeader("Refer-Sub", "false");
        request.AddHeader("Supported", "norefersub");
    }
    // Read right after MakeRequest, while it is still this REFER's number; it is the id that
    // NOTIFYs are matched by.
    uint32_t cseq = m_dialog->LocalCSeq();
    // The null entry marks the REFER as sent, so a NOTIFY that overtakes the 2xx is claimed and
    // creates the subscription.
    if (referSub)
        m_referSubscriptions[cseq] = nullptr;
    std::weak_ptr<InviteSession> weak = std::static_pointer_cast<InviteSession>(shared_from_this());
    // The callback has to know its own transaction, which does not exist until MakeTransaction
    // returns; the shared box is filled in just afterwards.
    auto holder = std::make_shared<ClientTransaction*>(nullptr);
    auto transaction = MakeTransaction([weak, holder, cseq, referSub](const SipMessage& response) {
        auto session = weak.lock();
        if (!session || response.StatusCode() < 200)
            return;
        auto& list = session->m_nonInvites;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == *holder) {
                list.erase(it);
                break;
            }
        InviteSessionHandler* handler = session->Handler();
        if (response.StatusCode() < 300) {
            // Without a subscription the handler gets an empty handle, which tests false.
            std::shared_ptr<ClientSubscription> subscription = referSub ? session->ReferSubscription(cseq) : nullptr;
            if (handler)
                handler->onReferAccepted(session->SessionHandle(), ClientSubscriptionHandle(subscription), response);
        } else {
            // A refused REFER has no subscription, so a later NOTIFY with its id is no longer
            // claimed.
            session->m_referSubscriptions.erase(cseq);
            if (handler)
                handler->onReferRejected(session->SessionHandle(), response);
        }
    });
    *holder = transaction.get();
    // Stored before sending, so that the transaction has an owner and can be found in the list
    // when a response arrives.
    m_nonInvites.push_back(std::move(transaction));
    m_nonInvites.back()->Send(request);
}

void InviteSession::OnRefer(std::unique_ptr<ServerTransaction> transaction)
{
    // The handler hears every REFER, also one without a usable Refer-To:
    // what to call, and what to refuse, is its decision.
    std::shared_ptr<SipMessage> refer = transaction->RequestPtr();
    InviteSessionHandler* handler = Handler();
    const std::string* referSub = refer->Header("Refer-Sub");
    if (referSub && EqualsNoCase(Trim(*referSub), "false")) {
        if (handler)
            handler->onReferNoSub(SessionHandle(), *refer);
        transaction->Respond(488);
        return;
    }
    auto subscription = ServerSubscription::CreateImplied(getManager(), getUserProfile(), getAppDialogSet(), m_dialog,
                                                          std::move(transaction));
    // Registered before start() and before the handler hears of it, so that the manager already
    // knows the subscription when either of them acts on it.
    getManager().registerUsage(subscription);
    subscription->start();
    if (handler)
        handler->onRefer(SessionHandle(), ServerSubscriptionHandle(subscription), *refer);
    else
        subscription->reject(488);
}

// Creates a server subscription that takes over the transaction and answers it. A missing or
// unreadable Event header and the package "refer" are refused with 489.
void InviteSession::OnSubscribe(std::unique_ptr<ServerTransaction> transaction)
{
    // A new subscription inside this dialog (refreshes go to the subscription itself); a REFER's
    // subscription is only ever implied by the REFER.
    TokenParams event;
    const std::string* value = transaction->Request().Header("Event");
    if (!value || !TokenParams::Parse(*value, event) || EqualsNoCase(event.Value(), "refer")) {
        transaction->Respond(489, "Bad Event");
        return;
    }
    auto subscription = ServerSubscription::CreateInDialog(getManager(), getUserProfile(), getAppDialogSet(),
                                                           m_dialog, std::move(transaction));
    getManager().registerUsage(subscription);
    subscription->start();
}

// Answers the BYE first, then refuses what is still open, then reports the end. The order lets the
// peer have its 200 whatever the handler does.
void InviteSession::OnBye(std::unique_ptr<ServerTransaction> transaction)
{
    // The handler is given the BYE after its transaction is answered, so the message is held
    // separately.
    std::shared_ptr<SipMessage> bye = transaction->RequestPtr();
    transaction->Respond(200);
    if (m_reinviteIn) {
        m_reinviteIn->Respond(487);
        m_reinviteIn.reset();
    }
    while (!m_nitIn.empty()) {
        m_nitIn.front()->Respond(487);
        m_nitIn.pop_front();
    }
    if (m_unacked2xx) {
        // A BYE before the ACK still ends the session (RFC 3261 15.1.2).
        m_unacked2xx.reset();
    }
    Terminated(InviteSessionHandler::RemoteBye, bye.get());
}

// Accepts a re-INVITE if no other exchange is open and leaves the answer to the application:
// provideAnswer if it brought an offer, provideOffer if not, or reject.
void InviteSession::OnReinvite(std::unique_ptr<ServerTransaction> transaction)
{
    // Our own re-INVITE is under way, or the session is not connected: 491 makes the peer try
    // again after a wait, as OnReinviteResponse does here.
    if (m_reinvite || m_state != State::Connected) {
        transaction->Respond(491, "Request Pending");
        return;
    }
    // An earlier INVITE of the peer is still unanswered or unacknowledged. Retry-After gives a
    // random 0 to 9 seconds.
    if (m_reinviteIn || m_unacked2xx) {
        SipMessage refusal = SipMessage::MakeResponse(500, "Server Internal Error");
        refusal.AddHeader("Retry-After", std::to_string(std::random_device{}() % 10));
        transaction->Respond(refusal);
        return;
    }
    // Stops the peer from repeating the INVITE while the application takes its time to decide.
    transaction->Respond(100, "Trying");
    m_dialog->UpdateRemoteTarget(transaction->Request());
    MessageBody offer = MessageBody::Of(transaction->Request());
    std::shared_ptr<SipMessage> request = transaction->RequestPtr();
    // Stored before the handler is called, because the handler may answer from inside the
    // callback.
    m_reinviteIn = std::move(transaction);
    InviteSessionHandler* handler = Handler();
    if (!handler)
        return;
    if (!offer.Empty()) {
        // Whether this is empty later tells DoProvideAnswer and DoProvideOffer which of them may
        // answer the re-INVITE.
        m_offerReceived = offer;
        handler->onOffer(SessionHandle(), *request, offer);
    } else {
        handler->onOfferRequired(SessionHandle(), *request);
    }
}

// Queues an INFO or MESSAGE until the application answers it. With no handler it is accepted at
// once with 200 and an empty body.
void InviteSession::OnNonInvite(std::unique_ptr<ServerTransaction> transaction)
{
    std::shared_ptr<SipMessage> request = transaction->RequestPtr();
    m_nitIn.push_back(std::move(transaction));
    InviteSessionHandler* handler = Handler();
    if (!handler) {
        RespondNit(200, MessageBody());
        return;
    }
    if (request->Method() == "INFO")
        handler->onInfo(SessionHandle(), *request);
    else
        handler->onMessage(SessionHandle(), *request);
}

// Answers the oldest waiting request. Answers carry no reference to a request, so the application
// must give them in the order of arrival: of INFO A and MESSAGE B, the first answer goes to A.
void InviteSession::RespondNit(int statusCode, const MessageBody& body)
{
    if (m_nitIn.empty()) {
        KQ_WARNING("InviteSession: no INFO or MESSAGE waits for an answer");
        return;
    }
    SipMessage response = SipMessage::MakeResponse(statusCode, ReasonPhrase(statusCode));
    body.Into(response);
    m_nitIn.front()->Respond(response);
    m_nitIn.pop_front();
}

// Raises m_answeredOffer to the number of the offer just answered. It does not go back: after 5, a
// note for 4 changes nothing.
void InviteSession::NoteOfferAnswered()
{
    if (m_offerSentNumber > m_answeredOffer.load())
        m_answeredOffer.store(m_offerSentNumber);
}

// Decides what becomes of an offer: it answers an offerless re-INVITE, goes out as a re-INVITE of
// its own, is dropped when the session is ending, or waits in the queue.
void InviteSession::DoProvideOffer(const MessageBody& offer, uint64_t number)
{
    if (m_reinviteIn && m_offerReceived.Empty()) {
        // A re-INVITE without offer: ours goes in the 2xx, the answer in the ACK.
        m_offerSent = offer;
        m_offerSentNumber = number;
        m_offerIn2xx = true;
        // The move empties m_reinviteIn, and Accept2xx then holds the transaction until the ACK;
        // the answer is picked up in dispatchAck.
        Accept2xx(std::move(m_reinviteIn), 200, offer);
        return;
    }
    if (m_state == State::Connected && !m_reinvite && !m_reinviteIn && !m_unacked2xx) {
        SendReinvite(offer, number);
        return;
    }
    if (m_state == State::Terminating || m_state == State::Terminated) {
        KQ_WARNING("InviteSession: offer for an ending session dropped");
        return;
    }
    // Another exchange is under way (or the session is not connected yet):
    // the newest offer goes when it is done.
    m_queuedOffer = offer;
    // There is one place in the queue, so an older waiting offer is replaced: with 3 waiting,
    // offer 4 overwrites it and 3 is not sent.
    m_queuedOfferNumber = number;
    m_haveQueuedOffer = true;
}

// Answers a re-INVITE that brought an offer. Both SDPs take effect together, before the 2xx goes
// out; without such a re-INVITE the answer is dropped with a warning.
void InviteSession::DoProvideAnswer(const MessageBody& answer)
{
    if (m_reinviteIn && !m_offerReceived.Empty()) {
        m_remoteSdp = m_offerReceived;
        m_localSdp = answer;
        m_offerReceived = MessageBody();
        UpdateSnapshot();
        Accept2xx(std::move(m_reinviteIn), 200, answer);
        return;
    }
    KQ_WARNING("InviteSession: answer without a pending offer dropped");
}

// Refuses the waiting re-INVITE. The session and its SDP pair stay as they were, and an offer that
// was held back can go now.
void InviteSession::DoReject(int statusCode)
{
    if (m_reinviteIn) {
        m_reinviteIn->Respond(statusCode);
        m_reinviteIn.reset();
        m_offerReceived = MessageBody();
        SendQueuedOffer();
        return;
    }
    KQ_WARNING("InviteSession: nothing to reject");
}

// Hangs up unless the session is already ending or has ended, so repeated calls send no second
// BYE.
void InviteSession::DoEnd()
{
    switch (m_state) {
    case State::Connected:
    case State::UasAccepted:
        SendBye();
        break;
    case State::Terminating:
    case State::Terminated:
        break;
    default:
        SendBye();
        break;
    }
}

// Called wherever an exchange finishes. The offer goes just when no INVITE is open in either
// direction; otherwise it stays queued for the next call.
void InviteSession::SendQueuedOffer()
{
    if (!isTerminated() && m_haveQueuedOffer && m_state == State::Connected && !m_reinvite && !m_reinviteIn &&
        !m_unacked2xx) {
        m_haveQueuedOffer = false;
        SendReinvite(m_queuedOffer, m_queuedOfferNumber);
    }
}

// Sends an offer as a re-INVITE. The caller must have checked that the session is connected and no
// other exchange is open. The offer is kept in m_offerSent until it is answered or refused.
void InviteSession::SendReinvite(const MessageBody& offer, uint64_t number)
{
    SipMessage request = m_dialog->MakeRequest("INVITE");
    SipMessage options = getManager().MakeOptionsAnswer();
    if (const std::string* allow = options.Header("Allow"))
        request.AddHeader("Allow", *allow);
    std::string userAgent = getUserProfile()->getUserAgent();
    if (!userAgent.empty())
        request.AddHeader("User-Agent", userAgent);
    offer.Into(request);
    m_offerSent = offer;
    m_offerSentNumber = number;
    std::weak_ptr<InviteSession> weak = std::static_pointer_cast<InviteSession>(shared_from_this());
    m_reinvite = MakeTransaction([weak](const SipMessage& response) {
        if (auto self = weak.lock())
            self->OnReinviteResponse(response);
    });
    m_reinvite->Send(request);
}

// Ends our re-INVITE: a 2xx is acknowledged and its answer taken, a 491 leads to a later retry,
// and any other failure rejects the offer. Apart from 481 and 408, a refusal leaves the session
// running on its former SDP.
void InviteSession::OnReinviteResponse(const SipMessage& response)
{
    int code = response.StatusCode();
    if (code < 200)
        return;
    uint32_t cseq = 0;
    std::string method;
    // Read from the request as sent last, whose CSeq the ACK must repeat, and before m_reinvite is
    // emptied.
    m_reinvite->Sent().GetCSeq(cseq, method);
    // Emptying m_reinvite lets the handlers start a new exchange, while `done` keeps the
    // transaction alive until this callback of its own has returned.
    std::unique_ptr<ClientTransaction> done = std::move(m_reinvite);
    auto self = shared_from_this();
    InviteSessionHandler* handler = Handler();
    if (code < 300) {
        // Stored so that dispatchStray2xx can send the same ACK again if the peer repeats its 2xx.
        m_lastAck = m_dialog->MakeAck(cseq);
        if (!m_ack)
            m_ack = MakeTransaction(nullptr);
        m_ack->SendStateless(m_lastAck);
        m_dialog->UpdateRemoteTarget(response);
        MessageBody answer = MessageBody::Of(response);
        // A 2xx without SDP does not answer the offer, so it is reported as rejected although the
        // INVITE itself succeeded.
        if (!answer.Empty()) {
            m_remoteSdp = answer;
            m_localSdp = m_offerSent;
            m_offerSent = MessageBody();
            NoteOfferAnswered();
            UpdateSnapshot();
            if (handler)
                handler->onAnswer(SessionHandle(), response, answer);
        } else {
            m_offerSent = MessageBody();
            if (handler)
                handler->onOfferRejected(SessionHandle(), &response);
        }
    } else if (code == 491) {
        // Copied for the timer, as another exchange may overwrite the members during the wait. The
        // number stays the same for the retry.
        MessageBody offer = m_offerSent;
        const uint64_t number = m_offerSentNumber;
        std::mt19937 random{std::random_device{}()};
        uint64_t wait = kGlareMinMs + random() % (kGlareMaxMs - kGlareMinMs);
        std::weak_ptr<InviteSession> weak = std::static_pointer_cast<InviteSession>(shared_from_this());
        m_glareTimer.Start(wait, [weak, offer, number] {
            // Things may have changed in 2 to 4 seconds: the offer is given up if the session is
            // no longer connected or another re-INVITE of ours is open.
            auto session = weak.lock();
            if (session && session->m_state == State::Connected && !session->m_reinvite)
                session->DoProvideOffer(offer, number);
        });
        return;
    } else {
        m_offerSent = MessageBody();
        if (handler)
            handler->onOfferRejected(SessionHandle(), &response);
        if (!isTerminated() && (code == 481 || code == 408)) {
            // The dialog is gone at the peer (RFC 3261 14.1).
            SendBye();
            return;
        }
    }
    SendQueuedOffer();
}

// Sends an INFO or MESSAGE and reports its final response to the matching handler call. Several
// may be open together, each with its own transaction in m_nonInvites. Outside the listed states
// it is dropped with a warning, and the handler is not told.
void InviteSession::SendNonInvite(const std::string& method, const MessageBody& body)
{
    if (!m_dialog || (m_state != State::Connected && m_state != State::UasAccepted && m_state != State::UacEarly)) {
        KQ_WARNING("InviteSession: " << method << " outside a connected session not sent");
        return;
    }
    SipMessage request = m_dialog->MakeRequest(method);
    body.Into(request);
    std::weak_ptr<InviteSession> weak = std::static_pointer_cast<InviteSession>(shared_from_this());
    // Filled in after the transaction is made, as in DoRefer, so that the callback can find itself
    // in the list.
    auto self = std::make_shared<ClientTransaction*>(nullptr);
    auto transaction = MakeTransaction([weak, method, self](const SipMessage& response) {
        auto session = weak.lock();
        if (!session || response.StatusCode() < 200)
            return;
        auto& list = session->m_nonInvites;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == *self) {
                list.erase(it);
                break;
            }
        InviteSessionHandler* handler = session->Handler();
        if (!handler)
            return;
        bool success = response.StatusCode() < 300;
        if (method == "INFO") {
            if (success)
                handler->onInfoSuccess(session->SessionHandle(), response);
            else
                handler->onInfoFailure(session->SessionHandle(), response);
        } else {
            if (success)
                handler->onMessageSuccess(session->SessionHandle(), response);
            else
                handler->onMessageFailure(session->SessionHandle(), response);
        }
    });
    *self = transaction.get();
    m_nonInvites.push_back(std::move(transaction));
    m_nonInvites.back()->Send(request);
}

// Lets go of everything that could still call back or wait for the network, and gives the peer's
// unanswered requests a final response.
void InviteSession::releaseResources()
{
    m_2xxTimer.Cancel();
    m_ackTimer.Cancel();
    m_glareTimer.Cancel();
    m_reinvite.reset();
    m_bye.reset();
    m_nonInvites.clear();
    m_referSubscriptions.clear();
    m_ack.reset();
    // After a BYE these are already settled with 487; the 481 is for a session that ends in
    // another way.
    if (m_reinviteIn)
        m_reinviteIn->Respond(481);
    m_reinviteIn.reset();
    m_unacked2xx.reset();
    for (auto& transaction : m_nitIn)
        transaction->Respond(481);
    m_nitIn.clear();
    // Last, because the transactions released above hold a raw pointer to it.
    m_auth.reset();
}

// Returns the offer's number at once, before the offer is sent or even queued. NoteOfferAnswered
// later records the same number when the answer comes.
uint64_t InviteSession::provideOffer(const MessageBody& offer)
{
    const uint64_t number = ++m_offersProvided;
    // The body is captured by value, since the work may run on the SIP thread after the caller's
    // object is gone.
    runOnSipThread<InviteSession>([offer, number](InviteSession& self) { self.DoProvideOffer(offer, number); });
    return number;
}

void InviteSession::provideAnswer(const MessageBody& answer)
{
    runOnSipThread<InviteSession>([answer](InviteSession& self) { self.DoProvideAnswer(answer); });
}

void InviteSession::end()
{
    runOnSipThread<InviteSession>([](InviteSession& self) { self.DoEnd(); });
}

// Concerns a waiting re-INVITE; it does not end the session.
void InviteSession::reject(int statusCode)
{
    runOnSipThread<InviteSession>([statusCode](InviteSession& self) { self.DoReject(statusCode); });
}

void InviteSession::info(const MessageBody& body)
{
    runOnSipThread<InviteSession>([body](InviteSession& self) { self.SendNonInvite("INFO", body); });
}

void InviteSession::message(const MessageBody& body)
{
    runOnSipThread<InviteSession>([body](InviteSession& self) { self.SendNonInvite("MESSAGE", body); });
}

void InviteSession::refer(const NameAddr& target, bool referSub)
{
    runOnSipThread<InviteSession>(
        [target, referSub](InviteSession& self) { self.DoRefer(target, nullptr, referSub); });
}

void InviteSession::refer(const NameAddr& target, InviteSessionHandle sessionToReplace, bool referSub)
{
    // The id is copied here, so the other session may end before the REFER is built. A handle that
    // is no longer valid, or a session without a dialog, gives an empty Call-ID, and the REFER
    // goes without Replaces.
    DialogId replaces = sessionToReplace.isValid() ? sessionToReplace->getDialogId() : DialogId();
    runOnSipThread<InviteSession>([target, replaces, referSub](InviteSession& self) {
        self.DoRefer(target, replaces.callId.empty() ? nullptr : &replaces, referSub);
    });
}

// Answers the oldest waiting INFO or MESSAGE, as rejectNIT does; the two differ in that this one
// can carry a body.
void InviteSession::acceptNIT(int statusCode, const MessageBody& body)
{
    runOnSipThread<InviteSession>(
        [statusCode, body](InviteSession& self) { self.RespondNit(statusCode, body); });
}

void InviteSession::rejectNIT(int statusCode)
{
    runOnSipThread<InviteSession>(
        [statusCode](InviteSession& self) { self.RespondNit(statusCode, MessageBody()); });
}

// True from acceptance on, also while the ACK or the SDP answer is still to come, but not once a
// BYE has been sent.
bool InviteSession::isConnected() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_snapshot.state == State::Connected || m_snapshot.state == State::UasAccepted ||
           m_snapshot.state == State::UacAwaitingAnswer;
}

bool InviteSession::isEarly() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_snapshot.state == State::UacCalling || m_snapshot.state == State::UacEarly ||
           m_snapshot.state == State::UasOffered || m_snapshot.state == State::UasProceeding;
}

// Like isConnected, it judges by the last snapshot, so a change queued for the SIP thread does not
// show yet.
bool InviteSession::isAccepted() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_snapshot.state == State::Connected || m_snapshot.state == State::UasAccepted ||
           m_snapshot.state == State::UacAwaitingAnswer || m_snapshot.state == State::Terminating;
}

// Returns a copy, as the other getters do, since the SIP thread may rewrite the snapshot as soon
// as the lock is released. The id is empty before a dialog is set.
DialogId InviteSession::getDialogId() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_snapshot.dialogId;
}

std::string InviteSession::getCallId() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_snapshot.callId;
}

NameAddr InviteSession::myAddr() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_snapshot.myAddr;
}

NameAddr InviteSession::peerAddr() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_snapshot.peerAddr;
}

// The SDP of the last completed exchange: an offer still waiting for its answer is not shown here.
MessageBody InviteSession::getLocalSdp() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_snapshot.localSdp;
}

MessageBody InviteSession::getRemoteSdp() const
{
    std::lock_guard<std::mutex> lock(m_snapshotMutex);
    return m_snapshot.remoteSdp;
}

}  // namespace sipusage
