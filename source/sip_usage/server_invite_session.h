// An INVITE that arrived, until it is answered: provisional responses (with
// early SDP when asked), acceptance with the answer or our offer, refusal,
// redirection, and CANCEL from the caller.
#pragma once

#include <memory>
#include <vector>

#include "sip_usage/invite_session.h"

namespace sipusage {

// See BaseUsage for threads.
class ServerInviteSession : public InviteSession {
public:
    static std::shared_ptr<ServerInviteSession> Create(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                                                       std::shared_ptr<AppDialogSet> dialogSet,
                                                       std::unique_ptr<ServerTransaction> invite);
    ~ServerInviteSession() override;

    // Any thread. Sends a provisional response; with `earlyFlag` it carries
    // the answer given so far (early media).
    void provisional(int statusCode = 180, bool earlyFlag = true);
    // Accepts with a 2xx carrying the answer (or, for an INVITE without
    // offer, the offer given with provideOffer).
    void accept(int statusCode = 200);
    // Answers with a 3xx listing `contacts`; the session ends.
    void redirect(const std::vector<NameAddr>& contacts, int statusCode = 302);

    // SIP thread: sends 100 Trying and tells the handler.
    void start();

private:
    ServerInviteSession(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                        std::shared_ptr<AppDialogSet> dialogSet, std::unique_ptr<ServerTransaction> invite);
    ServerInviteSessionHandle ServerHandle();
    void releaseResources() override;
    void DoEnd() override;
    void DoReject(int statusCode) override;
    void DoProvideOffer(const MessageBody& offer, uint64_t number) override;
    void DoProvideAnswer(const MessageBody& answer) override;
    void OnAckForInitial2xx(const SipMessage& ack) override;
    void OnCancel();
    bool Answerable() const;

    std::unique_ptr<ServerTransaction> m_invite;
    std::shared_ptr<SipMessage> m_request;
    bool m_offerInInvite = false;
    MessageBody m_answerToSend;
    MessageBody m_offerToSend;
    uint64_t m_offerToSendNumber = 0;
};

}  // namespace sipusage
