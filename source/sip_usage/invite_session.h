// An INVITE dialog once it exists: offers and answers (re-INVITE, also with
// the answer given later), INFO and MESSAGE inside it, and its end by BYE.
// ClientInviteSession and ServerInviteSession add how it starts.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sip_usage/base_usage.h"
#include "sip_usage/dialog_id.h"
#include "sip_usage/invite_session_handler.h"
#include "sip_usage/message_body.h"
#include "sip_usage/name_addr.h"
#include "sip_usage/sip_timer.h"

namespace sipusage {

class ClientSubscription;
class ClientTransaction;
class DigestAuth;
class Dialog;
class ServerTransaction;

// See BaseUsage for threads. m_snapshotMutex guards m_snapshot, which the
// getters read on any thread; all other members are SIP-thread only.
class InviteSession : public BaseUsage {
public:
    ~InviteSession() override;

    // Any thread. Sends a new offer: a re-INVITE once connected (queued while
    // another offer exchange is under way); before that, the offer of a 2xx
    // to an INVITE that had none. Returns the offer's number (1, 2, ...).
    uint64_t provideOffer(const MessageBody& offer);
    // Any thread: whether the peer answered the newest offer provided (an
    // offer still queued behind another exchange is not answered yet).
    bool newestOfferAnswered() const { return m_answeredOffer.load() >= m_offersProvided.load(); }
    // Answers the pending offer: at once in the 2xx to a re-INVITE or in the
    // ACK of a 2xx that offered; for an INVITE not yet accepted, with accept.
    void provideAnswer(const MessageBody& answer);
    // Ends the session: BYE when connected; CANCEL for our INVITE not yet
    // answered; 480 for an INVITE we did not accept yet.
    virtual void end();
    // Refuses the pending offer of a re-INVITE with `statusCode` (488...).
    virtual void reject(int statusCode);
    // INFO and MESSAGE inside the session; their outcome comes back through
    // onInfoSuccess / onInfoFailure and onMessageSuccess / onMessageFailure.
    void info(const MessageBody& body);
    void message(const MessageBody& body);
    // Answers the oldest INFO or MESSAGE still waiting.
    void acceptNIT(int statusCode = 200, const MessageBody& body = MessageBody());
    // Asks the peer to call `target` (REFER); the outcome arrives through
    // onReferAccepted (then the NOTIFYs of the implied subscription) or
    // onReferRejected. With `sessionToReplace` the Refer-To carries a
    // Replaces naming that session's dialog (attended transfer).
    void refer(const NameAddr& target, bool referSub = true);
    void refer(const NameAddr& target, InviteSessionHandle sessionToReplace, bool referSub = true);
    void rejectNIT(int statusCode = 488);

    // Any thread: the state as of the last event.
    bool isConnected() const;
    bool isEarly() const;
    bool isAccepted() const;  // a 2xx to the INVITE was sent or received
    DialogId getDialogId() const;
    std::string getCallId() const;
    NameAddr myAddr() const;
    NameAddr peerAddr() const;
    MessageBody getLocalSdp() const;   // the last offer or answer we sent that took effect
    MessageBody getRemoteSdp() const;  // the last one the peer sent

protected:
    enum class State {
        UacCalling,         // our INVITE is out, no dialog yet
        UacEarly,           // a provisional response made an early dialog
        UacCancelling,      // CANCEL asked for
        UacAwaitingAnswer,  // a 2xx offered; our answer goes in the ACK
        UasOffered,         // an INVITE arrived
        UasProceeding,      // a provisional response went out
        UasAccepted,        // our 2xx went out, its ACK not yet in
        Connected,
        Terminating,  // BYE sent
        Terminated,
    };

    InviteSession(UsageManager& manager, std::shared_ptr<UserProfile> profile,
                  std::shared_ptr<AppDialogSet> dialogSet);

    InviteSessionHandler* Handler() const;
    InviteSessionHandle SessionHandle();
    void SetState(State state);
    State GetState() const { return m_state; }
    void UpdateSnapshot();
    // The Call-ID the getters report before a dialog exists.
    void RememberCallId(const std::string& callId);
    void SetDialog(std::shared_ptr<Dialog> dialog);
    // Ends the session and tells the handler.
    void Terminated(InviteSessionHandler::TerminatedReason reason, const SipMessage* related);
    void SendBye();
    // Sends a 2xx to the INVITE of `transaction` (the answer or offer in `body`)
    // and repeats it until the ACK arrives.
    void Accept2xx(std::unique_ptr<ServerTransaction> transaction, int code, const MessageBody& body);
    SipMessage MakeResponse(int code, const MessageBody& body) const;
    std::unique_ptr<ClientTransaction> MakeTransaction(std::function<void(const SipMessage&)> onResponse);

    void releaseResources() override;
    // Hooks for the two kinds of start.
    virtual void OnAckForInitial2xx(const SipMessage& ack);
    // A 2xx to an INVITE of ours that no transaction holds any more.
    void dispatchStray2xx(const SipMessage& response) override;
    virtual void DoEnd();
    virtual void DoReject(int statusCode);
    virtual void DoProvideOffer(const MessageBody& offer, uint64_t number);
    virtual void DoProvideAnswer(const MessageBody& answer);
    void SendQueuedOffer();
    std::unique_ptr<ClientTransaction> m_ack;  // ACKs we send (no transaction)
    SipMessage m_lastAck;
    bool m_offerIn2xx = false;  // the 2xx waiting for ACK carried our offer

    std::shared_ptr<Dialog> m_dialog;
    std::unique_ptr<DigestAuth> m_auth;
    MessageBody m_localSdp;
    MessageBody m_remoteSdp;
    MessageBody m_offerSent;      // our offer still waiting for its answer
    uint64_t m_offerSentNumber = 0;
    // Before handing the peer's answer to m_offerSent to the handler.
    void NoteOfferAnswered();
    MessageBody m_offerReceived;  // their offer still waiting for our answer
    NameAddr m_localContact;

private:
    friend class UsageManager;
    void dispatchInDialog(std::unique_ptr<ServerTransaction> transaction) override;
    bool takesRequest(const SipMessage& request) const override;
    void DoRefer(const NameAddr& target, const DialogId* replaces, bool referSub);
    void OnRefer(std::unique_ptr<ServerTransaction> transaction);
    void OnSubscribe(std::unique_ptr<ServerTransaction> transaction);
    std::shared_ptr<ClientSubscription> ReferSubscription(uint32_t cseq);
    bool dispatchAck(const SipMessage& ack) override;
    void dialogSetEnded() override { DoEnd(); }
    void shutdownUsage() override { DoEnd(); }

    void SendReinvite(const MessageBody& offer, uint64_t number);
    void OnReinviteResponse(const SipMessage& response);
    void OnReinvite(std::unique_ptr<ServerTransaction> transaction);
    void OnBye(std::unique_ptr<ServerTransaction> transaction);
    void OnNonInvite(std::unique_ptr<ServerTransaction> transaction);
    void SendNonInvite(const std::string& method, const MessageBody& body);
    void RespondNit(int statusCode, const MessageBody& body);
    void Retransmit2xx();

    State m_state = State::UacCalling;
    std::unique_ptr<ClientTransaction> m_reinvite;  // our re-INVITE
    std::unique_ptr<ClientTransaction> m_bye;
    std::vector<std::unique_ptr<ClientTransaction>> m_nonInvites;  // INFO, MESSAGE, REFER
    std::map<uint32_t, std::shared_ptr<ClientSubscription>> m_referSubscriptions;  // by REFER CSeq
    std::unique_ptr<ServerTransaction> m_reinviteIn;               // a re-INVITE waiting for our answer
    std::unique_ptr<ServerTransaction> m_unacked2xx;               // the INVITE whose 2xx waits for ACK
    std::deque<std::unique_ptr<ServerTransaction>> m_nitIn;        // INFO and MESSAGE waiting for an answer
    MessageBody m_queuedOffer;
    uint64_t m_queuedOfferNumber = 0;
    bool m_haveQueuedOffer = false;
    std::atomic<uint64_t> m_offersProvided{0};
    std::atomic<uint64_t> m_answeredOffer{0};  // the newest offer the peer answered
    SipTimer m_2xxTimer;
    SipTimer m_ackTimer;
    SipTimer m_glareTimer;
    uint64_t m_2xxInterval = 0;

    struct Snapshot {
        State state = State::UacCalling;
        DialogId dialogId;
        std::string callId;
        NameAddr myAddr;
        NameAddr peerAddr;
        MessageBody localSdp;
        MessageBody remoteSdp;
    };
    mutable std::mutex m_snapshotMutex;
    Snapshot m_snapshot;
};

}  // namespace sipusage
