// What invite sessions report to the application: new sessions, progress,
// offers and answers, in-dialog requests and their results, and the end.
#pragma once

#include "sip_usage/handles.h"
#include "sip_usage/message_body.h"
#include "sip_usage/sip_message.h"

namespace sipusage {

// Every operation runs on the SIP thread. A handler may call the session's
// operations from inside an operation or later from any thread.
class InviteSessionHandler {
public:
    // Why a session ended; the numbers are fixed.
    enum TerminatedReason {
        Error = 0,         // a failure response or transport failure ended it
        Timeout = 1,       // no answer in time (INVITE, ACK)
        Replaced = 2,      // an INVITE with Replaces took it over
        LocalBye = 3,      // we sent BYE (the related message is its final response)
        RemoteBye = 4,     // the peer sent BYE
        LocalCancel = 5,   // we cancelled our INVITE
        RemoteCancel = 6,  // the caller cancelled the INVITE
        Rejected = 7,      // a final failure or redirect to the INVITE, sent or received
        Referred = 8,      // ended after a transfer
    };
    // What the message that opened a session carried.
    enum OfferAnswerType { None = 0, Offer = 1, Answer = 2 };

    virtual ~InviteSessionHandler() = default;

    // Our INVITE made a dialog: the first response with a To tag (a
    // provisional response or the 2xx). Comes before onProvisional or onConnected.
    virtual void onNewSession(ClientInviteSessionHandle handle, OfferAnswerType type, const SipMessage& response) = 0;
    // An INVITE arrived. onOffer (with an offer) or onOfferRequired follows at once.
    virtual void onNewSession(ServerInviteSessionHandle handle, OfferAnswerType type, const SipMessage& invite) = 0;

    // Our INVITE got a final failure or a redirect; onTerminated (Rejected) follows.
    virtual void onFailure(ClientInviteSessionHandle handle, const SipMessage& response) = 0;
    // A provisional response to our INVITE carried SDP (after onProvisional).
    virtual void onEarlyMedia(ClientInviteSessionHandle handle, const SipMessage& response,
                              const MessageBody& sdp) = 0;
    // A provisional response (101 to 199) with a To tag to our INVITE.
    virtual void onProvisional(ClientInviteSessionHandle handle, const SipMessage& response) = 0;
    // Our INVITE was answered with 2xx; the layer has sent the ACK (or sends
    // it with the answer when the 2xx carried an offer). After onAnswer or onOffer.
    virtual void onConnected(ClientInviteSessionHandle handle, const SipMessage& response) = 0;
    // The ACK for our 2xx to an INVITE arrived: the session is confirmed.
    virtual void onConnected(InviteSessionHandle handle, const SipMessage& ack) = 0;
    // Right after the session form of onConnected. Default: nothing.
    virtual void onConnectedConfirmed(InviteSessionHandle handle, const SipMessage& ack)
    {
        (void)handle;
        (void)ack;
    }
    // No final response to our INVITE within 180 s. Default: nothing; the
    // layer then cancels the INVITE.
    virtual void onStaleCallTimeout(ClientInviteSessionHandle handle) { (void)handle; }
    // The session ended; the handle is no longer valid after this call.
    // `related` is the message that ended it when there is one (a BYE, the
    // final response to our BYE or INVITE).
    virtual void onTerminated(InviteSessionHandle handle, TerminatedReason reason, const SipMessage* related) = 0;
    // A 3xx answered our INVITE; the layer does not follow it. onFailure and
    // onTerminated follow. Default: nothing.
    virtual void onRedirected(ClientInviteSessionHandle handle, const SipMessage& response)
    {
        (void)handle;
        (void)response;
    }

    // The answer to our offer (in a 2xx, an ACK or a 2xx to our re-INVITE).
    virtual void onAnswer(InviteSessionHandle handle, const SipMessage& message, const MessageBody& sdp) = 0;
    // An offer (INVITE, re-INVITE, or a 2xx to our INVITE without offer):
    // answer with provideAnswer, now or later, or refuse with reject.
    virtual void onOffer(InviteSessionHandle handle, const SipMessage& message, const MessageBody& sdp) = 0;
    // An INVITE or re-INVITE without offer: give one with provideOffer.
    virtual void onOfferRequired(InviteSessionHandle handle, const SipMessage& message) = 0;
    // Our offer was refused (a failure response to our re-INVITE; null when
    // no response came). Default: nothing; the session goes on as before.
    virtual void onOfferRejected(InviteSessionHandle handle, const SipMessage* response)
    {
        (void)handle;
        (void)response;
    }

    // INFO inside the session: answer with acceptNIT or rejectNIT (now or
    // later). Default: acceptNIT (200).
    virtual void onInfo(InviteSessionHandle handle, const SipMessage& info);
    // The 2xx to our INFO. Default: nothing.
    virtual void onInfoSuccess(InviteSessionHandle handle, const SipMessage& response)
    {
        (void)handle;
        (void)response;
    }
    // A failure response to our INFO (or a local timeout). Default: nothing.
    virtual void onInfoFailure(InviteSessionHandle handle, const SipMessage& response)
    {
        (void)handle;
        (void)response;
    }
    // MESSAGE inside the session: answer with acceptNIT or rejectNIT.
    // Default: acceptNIT (200).
    virtual void onMessage(InviteSessionHandle handle, const SipMessage& message);
    // The outcome of our MESSAGE inside the session. Default: nothing.
    virtual void onMessageSuccess(InviteSessionHandle handle, const SipMessage& response)
    {
        (void)handle;
        (void)response;
    }
    virtual void onMessageFailure(InviteSessionHandle handle, const SipMessage& response)
    {
        (void)handle;
        (void)response;
    }

    // A REFER inside the session asks us to call its Refer-To: accept (202)
    // or reject it through `subscription`, now or later; progress then goes
    // to the referrer in NOTIFYs (makeInviteSessionFromRefer sends them).
    // The Refer-To may be missing or unusable: the handler checks it. One
    // left unanswered for 30 s is refused 488. Default: rejects with 488.
    virtual void onRefer(InviteSessionHandle handle, ServerSubscriptionHandle subscription, const SipMessage& refer);
    // Our REFER was accepted; `subscription` brings the NOTIFYs of the
    // transfer's progress (event "refer"). Default: nothing.
    virtual void onReferAccepted(InviteSessionHandle handle, ClientSubscriptionHandle subscription,
                                 const SipMessage& response)
    {
        (void)handle;
        (void)subscription;
        (void)response;
    }
    // Our REFER was refused (or timed out). Default: nothing.
    virtual void onReferRejected(InviteSessionHandle handle, const SipMessage& response)
    {
        (void)handle;
        (void)response;
    }
    // A REFER that asks for no subscription (Refer-Sub: false). Default:
    // nothing. The layer refuses it with 488 after this call: it carries out
    // transfers only with their subscription.
    virtual void onReferNoSub(InviteSessionHandle handle, const SipMessage& refer)
    {
        (void)handle;
        (void)refer;
    }

    // The ACK of any 2xx we sent to an INVITE or re-INVITE (after
    // onConnected for the first one). Default: nothing.
    virtual void onAckReceived(InviteSessionHandle handle, const SipMessage& ack)
    {
        (void)handle;
        (void)ack;
    }
    // No ACK came for our 2xx within 32 s. Default: nothing; the layer then
    // ends the session with BYE.
    virtual void onAckNotReceived(InviteSessionHandle handle) { (void)handle; }
    // A 100 Trying to our INVITE. Default: nothing.
    virtual void onTrying(ClientInviteSessionHandle handle, const SipMessage& response)
    {
        (void)handle;
        (void)response;
    }
    // A provisional response (not 100) without To tag to our INVITE.
    // Default: nothing.
    virtual void onNonDialogCreatingProvisional(ClientInviteSessionHandle handle, const SipMessage& response)
    {
        (void)handle;
        (void)response;
    }
    // An early dialog of our INVITE ended because another fork answered.
    // Default: nothing.
    virtual void onForkDestroyed(ClientInviteSessionHandle handle) { (void)handle; }
};

}  // namespace sipusage
