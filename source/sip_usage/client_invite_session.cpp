// Our INVITE until it is answered.
#include "sip_usage/client_invite_session.h"

#include <algorithm>

#include "core/log.h"
#include "sip_usage/client_transaction.h"
#include "sip_usage/dialog.h"
#include "sip_usage/digest_auth.h"
#include "sip_usage/server_subscription.h"
#include "sip_usage/usage_manager.h"

namespace sipusage {

namespace {

// With no final response in this time the call is stale and cancelled
// (RFC 3261 Timer C is at least three minutes).
constexpr uint64_t kStaleCallMs = 180000;

}  // namespace

std::shared_ptr<ClientInviteSession> ClientInviteSession::Create(UsageManager& manager,
                                                                 std::shared_ptr<UserProfile> profile,
                                                                 std::shared_ptr<AppDialogSet> dialogSet)
{
    return std::shared_ptr<ClientInviteSession>(
        new ClientInviteSession(manager, std::move(profile), std::move(dialogSet)));
}

ClientInviteSession::ClientInviteSession(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                         std::shared_ptr<AppDialogSet> dialogSet)
    : InviteSession(manager, std::move(profile), std::move(dialogSet))
{
}

ClientInviteSession::~ClientInviteSession() = default;

ClientInviteSessionHandle ClientInviteSession::ClientHandle()
{
    return ClientInviteSessionHandle(std::static_pointer_cast<ClientInviteSession>(shared_from_this()));
}

void ClientInviteSession::sendInitialRequest(const SipMessage& invite)
{
    m_callId = invite.CallId();
    std::string method;
    invite.GetCSeq(m_inviteCSeq, method);
    MessageBody offer = MessageBody::Of(invite);
    m_offerInInvite = !offer.Empty();
    if (m_offerInInvite)
        m_offerSent = offer;
    std::vector<NameAddr> contacts = invite.Contacts();
    if (!contacts.empty())
        m_localContact = contacts.front();
    m_ack = MakeTransaction(nullptr);
    std::weak_ptr<ClientInviteSession> weak = std::static_pointer_cast<ClientInviteSession>(shared_from_this());
    m_invite = MakeTransaction([weak](const SipMessage& response) {
        if (auto self = weak.lock())
            self->OnInviteResponse(response);
    });
    m_invite->SetCSeqSource([weak]() -> uint32_t {
        auto self = weak.lock();
        return self ? ++self->m_inviteCSeq : 0;
    });
    getManager().addClientInvite(m_callId, invite.FromTag(), shared_from_this());
    RememberCallId(m_callId);
    SetState(State::UacCalling);
    m_staleTimer.Start(kStaleCallMs, [weak] {
        auto self = weak.lock();
        if (!self || self->isTerminated())
            return;
        KQ_INFO("ClientInviteSession: " << self->m_callId << " stale; cancelling");
        if (InviteSessionHandler* handler = self->Handler())
            handler->onStaleCallTimeout(self->ClientHandle());
        if (!self->isTerminated())
            self->DoEnd();
    });
    m_invite->Send(invite);
}

void ClientInviteSession::OnInviteResponse(const SipMessage& response)
{
    int code = response.StatusCode();
    // The CSeq may have grown when a challenge was answered.
    std::string method;
    m_invite->Sent().GetCSeq(m_inviteCSeq, method);
    ReportToReferrer(response);
    if (code == 100) {
        if (InviteSessionHandler* handler = Handler())
            handler->onTrying(ClientHandle(), response);
        return;
    }
    if (code < 200) {
        OnProvisional(response);
        return;
    }
    m_staleTimer.Cancel();
    if (code < 300)
        On2xx(response);
    else
        OnFinalFailure(response);
}

void ClientInviteSession::ReportToReferrer(const SipMessage& response)
{
    if (!m_referSubscription.isValid())
        return;
    // RFC 3515: the referrer hears each response as a message/sipfrag; the
    // final one ends the subscription.
    MessageBody fragment{"message/sipfrag;version=2.0",
                         "SIP/2.0 " + std::to_string(response.StatusCode()) + " " + response.Reason() + "\r\n"};
    if (response.StatusCode() < 200)
        m_referSubscription->update(fragment);
    else
        m_referSubscription->end(ServerSubscription::NoResource, fragment);
}

void ClientInviteSession::ReportNewSession(const SipMessage& response)
{
    if (m_newSessionReported)
        return;
    m_newSessionReported = true;
    InviteSessionHandler::OfferAnswerType type = InviteSessionHandler::None;
    if (!response.Body().empty())
        type = m_offerInInvite ? InviteSessionHandler::Answer : InviteSessionHandler::Offer;
    if (InviteSessionHandler* handler = Handler())
        handler->onNewSession(ClientHandle(), type, response);
}

void ClientInviteSession::OnProvisional(const SipMessage& response)
{
    InviteSessionHandler* handler = Handler();
    std::string tag = response.ToTag();
    if (tag.empty()) {
        if (handler)
            handler->onNonDialogCreatingProvisional(ClientHandle(), response);
        return;
    }
    if (GetState() == State::UacCancelling)
        return;
    if (!m_dialog) {
        std::shared_ptr<Dialog> dialog = Dialog::FromResponse(m_invite->Sent(), response);
        if (!dialog) {
            KQ_WARNING("ClientInviteSession: provisional response without usable dialog data");
            return;
        }
        SetDialog(dialog);
    }
    if (std::find(m_earlyTags.begin(), m_earlyTags.end(), tag) == m_earlyTags.end())
        m_earlyTags.push_back(tag);
    SetState(State::UacEarly);
    auto self = shared_from_this();
    ReportNewSession(response);
    if (isTerminated())
        return;
    if (handler)
        handler->onProvisional(ClientHandle(), response);
    MessageBody sdp = MessageBody::Of(response);
    if (!isTerminated() && !sdp.Empty() && m_offerInInvite) {
        m_remoteSdp = sdp;
        m_localSdp = m_offerSent;
        UpdateSnapshot();
        if (handler)
            handler->onEarlyMedia(ClientHandle(), response, sdp);
    }
}

void ClientInviteSession::On2xx(const SipMessage& response)
{
    auto self = shared_from_this();
    std::shared_ptr<Dialog> dialog = Dialog::FromResponse(m_invite->Sent(), response);
    if (!dialog) {
        KQ_WARNING("ClientInviteSession: 2xx without usable dialog data");
        Terminated(InviteSessionHandler::Error, &response);
        return;
    }
    // The 2xx fixes the dialog, also when an early dialog came before (RFC 3261 13.2.2.4).
    SetDialog(dialog);
    InviteSessionHandler* handler = Handler();
    std::string tag = response.ToTag();
    for (const std::string& early : m_earlyTags)
        if (early != tag && handler)
            handler->onForkDestroyed(ClientHandle());
    m_earlyTags.clear();

    if (GetState() == State::UacCancelling) {
        // Answered before the CANCEL took effect: take the call and end it.
        SendAck(MessageBody());
        SetState(State::Connected);
        SendBye();
        return;
    }
    ReportNewSession(response);
    if (isTerminated())
        return;
    MessageBody sdp = MessageBody::Of(response);
    if (m_offerInInvite) {
        SendAck(MessageBody());
        SetState(State::Connected);
        if (!sdp.Empty()) {
            m_remoteSdp = sdp;
            m_localSdp = m_offerSent;
            m_offerSent = MessageBody();
            UpdateSnapshot();
            if (handler)
                handler->onAnswer(SessionHandle(), response, sdp);
        } else {
            m_offerSent = MessageBody();
        }
        if (!isTerminated() && handler)
            handler->onConnected(ClientHandle(), response);
    } else if (!sdp.Empty()) {
        // The 2xx offers; our answer goes in the ACK (provideAnswer).
        m_offerReceived = sdp;
        SetState(State::UacAwaitingAnswer);
        if (handler)
            handler->onOffer(SessionHandle(), response, sdp);
        if (!isTerminated() && handler)
            handler->onConnected(ClientHandle(), response);
    } else {
        SendAck(MessageBody());
        SetState(State::Connected);
        if (handler)
            handler->onConnected(ClientHandle(), response);
    }
    if (!isTerminated())
        SendQueuedOffer();
}

void ClientInviteSession::OnFinalFailure(const SipMessage& response)
{
    auto self = shared_from_this();
    int code = response.StatusCode();
    InviteSessionHandler* handler = Handler();
    if (GetState() == State::UacCancelling) {
        Terminated(InviteSessionHandler::LocalCancel, &response);
        return;
    }
    if (code < 400 && handler)
        handler->onRedirected(ClientHandle(), response);
    if (!isTerminated() && handler)
        handler->onFailure(ClientHandle(), response);
    InviteSessionHandler::TerminatedReason reason = InviteSessionHandler::Rejected;
    if (response.IsLocal())
        reason = code == 408 ? InviteSessionHandler::Timeout : InviteSessionHandler::Error;
    Terminated(reason, &response);
}

void ClientInviteSession::SendAck(const MessageBody& body)
{
    m_lastAck = m_dialog->MakeAck(m_inviteCSeq);
    body.Into(m_lastAck);
    m_ack->SendStateless(m_lastAck);
}

void ClientInviteSession::DoProvideAnswer(const MessageBody& answer)
{
    if (GetState() == State::UacAwaitingAnswer) {
        m_remoteSdp = m_offerReceived;
        m_localSdp = answer;
        m_offerReceived = MessageBody();
        SendAck(answer);
        SetState(State::Connected);
        SendQueuedOffer();
        return;
    }
    InviteSession::DoProvideAnswer(answer);
}

void ClientInviteSession::DoEnd()
{
    switch (GetState()) {
    case State::UacCalling:
    case State::UacEarly:
        m_staleTimer.Cancel();
        SetState(State::UacCancelling);
        m_invite->Cancel();
        break;
    case State::UacCancelling:
        break;
    case State::UacAwaitingAnswer:
        SendAck(MessageBody());
        SetState(State::Connected);
        SendBye();
        break;
    default:
        InviteSession::DoEnd();
        break;
    }
}

void ClientInviteSession::dispatchStray2xx(const SipMessage& response)
{
    uint32_t cseq = 0;
    std::string method;
    response.GetCSeq(cseq, method);
    if (method != "INVITE")
        return;
    if (cseq != m_inviteCSeq) {
        InviteSession::dispatchStray2xx(response);
        return;
    }
    if (m_dialog && response.ToTag() == m_dialog->Id().remoteTag) {
        // The 2xx again: our ACK was lost.
        if (m_ack && !m_lastAck.Method().empty())
            m_ack->SendStateless(m_lastAck);
        return;
    }
    EndFork(response);
}

void ClientInviteSession::EndFork(const SipMessage& response)
{
    // A second fork answered too: ACK it and end that dialog (RFC 3261 13.2.2.4).
    std::shared_ptr<Dialog> fork = Dialog::FromResponse(m_invite->Sent(), response);
    if (!fork)
        return;
    KQ_INFO("ClientInviteSession: " << m_callId << " answered by a second fork (tag " << response.ToTag()
                                    << "); ACK and BYE");
    std::weak_ptr<ClientInviteSession> weak = std::static_pointer_cast<ClientInviteSession>(shared_from_this());
    auto ack = MakeTransaction(nullptr);
    ack->SendStateless(fork->MakeAck(m_inviteCSeq));
    m_forkCleanup.push_back(std::move(ack));
    auto holder = std::make_shared<ClientTransaction*>(nullptr);
    auto bye = MakeTransaction([weak, holder](const SipMessage& byeResponse) {
        auto self = weak.lock();
        if (!self || byeResponse.StatusCode() < 200)
            return;
        auto& list = self->m_forkCleanup;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == *holder) {
                list.erase(it);
                break;
            }
    });
    *holder = bye.get();
    bye->SetCSeqSource([fork]() { return fork->NextCSeq(); });
    SipMessage request = fork->MakeRequest("BYE");
    m_forkCleanup.push_back(std::move(bye));
    m_forkCleanup.back()->Send(request);
}

void ClientInviteSession::releaseResources()
{
    m_staleTimer.Cancel();
    m_invite.reset();
    m_forkCleanup.clear();
    InviteSession::releaseResources();
}

}  // namespace sipusage
