// Our INVITE until it is answered: provisional responses and early media,
// the 2xx (its ACK, and a second 2xx from another fork ACKed and ended with
// BYE), redirects reported, CANCEL, and the stale-call limit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sip_usage/invite_session.h"

namespace sipusage {

// See BaseUsage for threads.
class ClientInviteSession : public InviteSession {
public:
    static std::shared_ptr<ClientInviteSession> Create(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                                       std::shared_ptr<AppDialogSet> dialogSet);
    ~ClientInviteSession() override;

    // SIP thread (before send): the INVITE carries out a REFER; its progress
    // goes to the referrer through `subscription`.
    void setReferSubscription(ServerSubscriptionHandle subscription) { m_referSubscription = subscription; }
    // Any thread: the Call-ID of our INVITE (valid from creation).
    std::string getInviteCallId() const { return m_callId; }

private:
    ClientInviteSession(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                        std::shared_ptr<AppDialogSet> dialogSet);
    void sendInitialRequest(const SipMessage& invite) override;
    void dispatchStray2xx(const SipMessage& response) override;
    void releaseResources() override;
    void DoEnd() override;
    void DoProvideAnswer(const MessageBody& answer) override;

    ClientInviteSessionHandle ClientHandle();
    void OnInviteResponse(const SipMessage& response);
    void OnProvisional(const SipMessage& response);
    void On2xx(const SipMessage& response);
    void OnFinalFailure(const SipMessage& response);
    void ReportNewSession(const SipMessage& response);
    void SendAck(const MessageBody& body);
    void EndFork(const SipMessage& response);

    std::string m_callId;
    std::unique_ptr<ClientTransaction> m_invite;
    bool m_offerInInvite = false;
    bool m_newSessionReported = false;
    uint32_t m_inviteCSeq = 0;
    std::vector<std::string> m_earlyTags;
    std::vector<std::unique_ptr<ClientTransaction>> m_forkCleanup;
    SipTimer m_staleTimer;
    ServerSubscriptionHandle m_referSubscription;
    void ReportToReferrer(const SipMessage& response);
};

}  // namespace sipusage
