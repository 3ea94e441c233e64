// An INVITE that arrived, until it is answered.
#include "sip_usage/server_invite_session.h"

#include "core/log.h"
#include "sip_usage/client_transaction.h"
#include "sip_usage/dialog.h"
#include "sip_usage/digest_auth.h"
#include "sip_usage/server_transaction.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

namespace sipusage {

std::shared_ptr<ServerInviteSession> ServerInviteSession::Create(UsageManager& manager,
                                                                 std::shared_ptr<UserProfile> profile,
                                                                 std::shared_ptr<AppDialogSet> dialogSet,
                                                                 std::unique_ptr<ServerTransaction> invite)
{
    return std::shared_ptr<ServerInviteSession>(
        new ServerInviteSession(manager, std::move(profile), std::move(dialogSet), std::move(invite)));
}

ServerInviteSession::ServerInviteSession(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                         std::shared_ptr<AppDialogSet> dialogSet,
                                         std::unique_ptr<ServerTransaction> invite)
    : InviteSession(manager, std::move(profile), std::move(dialogSet)), m_invite(std::move(invite)),
      m_request(m_invite->RequestPtr())
{
}

ServerInviteSession::~ServerInviteSession() = default;

ServerInviteSessionHandle ServerInviteSession::ServerHandle()
{
    return ServerInviteSessionHandle(std::static_pointer_cast<ServerInviteSession>(shared_from_this()));
}

void ServerInviteSession::start()
{
    m_localContact = getManager().MakeContact(*getUserProfile(), m_request->Source().transport,
                                             getManager().localAddressFor(*m_request));
    std::shared_ptr<Dialog> dialog = Dialog::FromRequest(*m_request, m_invite->LocalTag(), m_localContact);
    if (!dialog) {
        m_invite->Respond(400, "Bad Request - no usable Contact");
        terminate();
        return;
    }
    RememberCallId(m_request->CallId());
    SetDialog(dialog);
    m_ack = MakeTransaction(nullptr);
    std::weak_ptr<ServerInviteSession> weak = std::static_pointer_cast<ServerInviteSession>(shared_from_this());
    m_invite->SetCancelHandler([weak] {
        if (auto self = weak.lock())
            self->OnCancel();
    });
    m_invite->Respond(100, "Trying");
    SetState(State::UasOffered);
    MessageBody offer = MessageBody::Of(*m_request);
    m_offerInInvite = !offer.Empty();
    if (m_offerInInvite)
        m_offerReceived = offer;
    InviteSessionHandler* handler = Handler();
    if (!handler) {
        DoReject(480);
        return;
    }
    auto self = shared_from_this();
    handler->onNewSession(ServerHandle(), m_offerInInvite ? InviteSessionHandler::Offer : InviteSessionHandler::None,
                          *m_request);
    if (isTerminated())
        return;
    if (m_offerInInvite)
        handler->onOffer(SessionHandle(), *m_request, offer);
    else
        handler->onOfferRequired(SessionHandle(), *m_request);
}

bool ServerInviteSession::Answerable() const
{
    return m_invite && (GetState() == State::UasOffered || GetState() == State::UasProceeding);
}

void ServerInviteSession::provisional(int statusCode, bool earlyFlag)
{
    runOnSipThread<ServerInviteSession>([statusCode, earlyFlag](ServerInviteSession& self) {
        if (!self.Answerable())
            return;
        MessageBody body;
        if (earlyFlag && self.m_offerInInvite && !self.m_answerToSend.Empty())
            body = self.m_answerToSend;
        self.m_invite->Respond(self.MakeResponse(statusCode, body), true);
        self.SetState(State::UasProceeding);
    });
}

void ServerInviteSession::accept(int statusCode)
{
    runOnSipThread<ServerInviteSession>([statusCode](ServerInviteSession& self) {
        if (!self.Answerable()) {
            KQ_WARNING("ServerInviteSession: accept in a state that cannot accept");
            return;
        }
        MessageBody body;
        if (self.m_offerInInvite) {
            body = self.m_answerToSend;
            if (body.Empty())
                KQ_WARNING("ServerInviteSession: accepting an offer without an answer");
            self.m_remoteSdp = self.m_offerReceived;
            self.m_localSdp = body;
            self.m_offerReceived = MessageBody();
        } else {
            body = self.m_offerToSend;
            self.m_offerSent = body;
            self.m_offerSentNumber = self.m_offerToSendNumber;
            self.m_offerIn2xx = !body.Empty();
        }
        self.SetState(State::UasAccepted);
        self.Accept2xx(std::move(self.m_invite), statusCode, body);
    });
}

void ServerInviteSession::redirect(const std::vector<NameAddr>& contacts, int statusCode)
{
    runOnSipThread<ServerInviteSession>([contacts, statusCode](ServerInviteSession& self) {
        if (!self.Answerable())
            return;
        SipMessage response = SipMessage::MakeResponse(statusCode, ReasonPhrase(statusCode));
        for (const NameAddr& contact : contacts)
            response.AddHeader("Contact", contact.ToString());
        self.m_invite->Respond(response);
        self.m_invite.reset();
        self.Terminated(InviteSessionHandler::Rejected, nullptr);
    });
}

void ServerInviteSession::DoProvideOffer(const MessageBody& offer, uint64_t number)
{
    if (Answerable() && !m_offerInInvite) {
        m_offerToSend = offer;
        m_offerToSendNumber = number;
        return;
    }
    InviteSession::DoProvideOffer(offer, number);
}

void ServerInviteSession::DoProvideAnswer(const MessageBody& answer)
{
    if (Answerable() && m_offerInInvite) {
        m_answerToSend = answer;
        UpdateSnapshot();
        return;
    }
    InviteSession::DoProvideAnswer(answer);
}

void ServerInviteSession::DoReject(int statusCode)
{
    if (Answerable()) {
        m_invite->Respond(statusCode);
        m_invite.reset();
        Terminated(InviteSessionHandler::Rejected, nullptr);
        return;
    }
    InviteSession::DoReject(statusCode);
}

void ServerInviteSession::DoEnd()
{
    if (Answerable()) {
        DoReject(480);
        return;
    }
    InviteSession::DoEnd();
}

void ServerInviteSession::OnCancel()
{
    if (!Answerable())
        return;
    // libre answered the CANCEL; the INVITE ends with 487.
    m_invite->Respond(487);
    m_invite.reset();
    Terminated(InviteSessionHandler::RemoteCancel, nullptr);
}

void ServerInviteSession::OnAckForInitial2xx(const SipMessage& ack)
{
    InviteSessionHandler* handler = Handler();
    if (!handler)
        return;
    handler->onConnected(SessionHandle(), ack);
    if (!isTerminated())
        handler->onConnectedConfirmed(SessionHandle(), ack);
}

void ServerInviteSession::releaseResources()
{
    if (m_invite && !m_invite->Answered())
        m_invite->Respond(480);
    m_invite.reset();
    InviteSession::releaseResources();
}

}  // namespace sipusage
