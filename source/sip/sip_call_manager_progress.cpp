// What happens to a SIP call between its INVITE and its end: provisional
// responses, early media, the connect, failures, and the end of the session.
#include "codecs/audio_codecs.h"
#include "core/log.h"
#include "rtp/sdes_negotiation.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/client_invite_session.h"
#include "sip_usage/invite_session.h"
#include "sip_usage/server_invite_session.h"

namespace {

// The cause of an offer refused without any response (the stack gave up
// waiting), and of a session that timed out.
constexpr int kNoResponseStatus = 408;
// The cause of an SDP this side cannot use (no audio line, no answer to our offer).
constexpr int kNotAcceptable = 488;
// The cause of a session that ended by an error nobody answered for.
constexpr int kUnexplainedError = 500;
// The cause the stack's other endings carry.
constexpr int kOtherEnding = 501;
// The status (and cause) of a call whose media cannot start.
constexpr int kMediaFailure = 500;

}  // namespace

void SipCallManager::EndCallWithoutMedia(SipCall& call, bool unanswered)
{
    const uint64_t handle = call.GetHandle();
    KQ_WARNING("EndCallWithoutMedia: the RTP stream of call " << handle << " on port " << call.GetAudioPort()
                                                              << " did not start; the call ends");
    SendNotification(EVENT_CALL_FAILED, call, kMediaFailure);
    // Before our 200 the caller hears why; afterwards the hang-up sends BYE
    // (or CANCEL for our own INVITE still unanswered).
    if (unanswered)
        if (std::shared_ptr<sipusage::ServerInviteSession> server = ServerSession(call))
            server->reject(kMediaFailure);
    CallHangup(handle);
}

SipCall* SipCallManager::FindCallForResponse(const sipusage::InviteSessionHandle& session,
                                             const sipusage::SipMessage* message)
{
    if (SipCall* call = FindCallBySession(session))
        return call;
    // A response that made no dialog (a failure, a provisional without To tag,
    // no response at all) belongs to the call whose INVITE it answers, if
    // that call has no dialog yet.
    std::string callId;
    if (message)
        callId = message->CallId();
    else if (std::shared_ptr<sipusage::InviteSession> usage = session.lock())
        callId = usage->getCallId();
    SipCall* call = FindCallByCallId(callId);
    if (call && call->GetInviteSession() && call->GetInviteSession().getId() != session.getId())
        return nullptr;
    return call;
}

int SipCallManager::HandleEarlyMedia(SipCall* call, const sipusage::SipMessage& response,
                                     const sipusage::MessageBody& body)
{
    if (!call || !response.IsResponse())
        return -2;
    const uint64_t handle = call->GetHandle();
    std::string error;
    std::optional<SdpContents> sdp = SdpContents::Parse(body.data.data(), body.data.size(), &error);
    if (!sdp)
        KQ_INFO("HandleEarlyMedia: SDP refused: " << error);
    uint8_t payload = 255, eventPayload = 255;
    SdpMedium localMedium, peerMedium;
    PeerTransportParam endpoint;
    int codec = kNoCodec;
    bool hasAudio = false;
    if (sdp && call->GetLocalSdp()) {
        codec = NegotiateCodec(*call->GetLocalSdp(), *sdp, &payload, &eventPayload, &localMedium, &peerMedium,
                               "audio");
        hasAudio = GetMediaEndpoint(*sdp, endpoint, "audio") == 0;
    }
    SdpCryptoAttr localCrypto, peerCrypto;
    bool cryptoFailed = false;
    if (codec != kNoCodec && call->GetSrtpMode() == 1 &&
        !ParseSdesNegotiation(localMedium.Values("crypto"), peerMedium.Values("crypto"), localCrypto, peerCrypto)) {
        KQ_INFO("HandleEarlyMedia: crypto negotiation failed");
        cryptoFailed = true;
    }
    if (sdp && (codec == kNoCodec || cryptoFailed)) {
        SendNotification(EVENT_CALL_REJECTED, *call, 415);
        CallHangup(handle);
        return -2;
    }
    if (!hasAudio) {
        SendNotification(EVENT_CALL_REJECTED, *call, kNotAcceptable);
        CallHangup(handle);
        return -2;
    }
    call->RemoteAudio() = endpoint;
    call->SetCodec(codec);
    call->SetPayloads(static_cast<uint8_t>(AudioCodecs[codec].PayloadType),
                      static_cast<uint8_t>(AudioCodecs[CODEC_TELEPHONE_EVENT].PayloadType), payload, eventPayload);
    if (call->GetSrtpMode() == 1)
        call->SetRemoteCryptoAttr(peerCrypto);
    if (call->EarlyMedia() == SipCall::kMediaFailed) {
        EndCallWithoutMedia(*call, false);
        return -2;
    }
    call->SetDirectionHold(!sdp->Media().empty() && sdp->Media().front().Exists("sendrecv"));
    SendNotification(EVENT_CALL_CODEC_CHANGED, *call, codec);
    SendNotification(EVENT_CALL_EARLY_MEDIA, *call);
    return 0;
}

void SipCallManager::RegisterKpml(SipCall& call)
{
    if (!call.IsKpmlEnabled())
        return;
    const sipusage::InviteSessionHandle& session = call.GetInviteSession();
    if (!session.isValid())
        return;
    m_kpmlHandler.AddCall(call.GetHandle(), session->getDialogId(), session->peerAddr().Uri());
}

void SipCallManager::onProvisional(sipusage::ClientInviteSessionHandle handle, const sipusage::SipMessage& response)
{
    Guarded("onProvisional", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallBySession(handle);
        if (call)
            RegisterKpml(*call);
        if (call && call->RemoteRinging() == 0)
            SendNotification(EVENT_CALL_RINGING, *call);
        (void)response;
    });
}

void SipCallManager::onEarlyMedia(sipusage::ClientInviteSessionHandle handle, const sipusage::SipMessage& response,
                                  const sipusage::MessageBody& sdp)
{
    Guarded("onEarlyMedia", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        if (SipCall* call = FindCallBySession(handle)) {
            RegisterKpml(*call);
            HandleEarlyMedia(call, response, sdp);
        }
    });
}

void SipCallManager::onNonDialogCreatingProvisional(sipusage::ClientInviteSessionHandle handle,
                                                    const sipusage::SipMessage& response)
{
    KQ_DEBUG("onNonDialogCreatingProvisional for " << response.Brief());
    if (response.StatusCode() == 100)
        return;
    Guarded("onNonDialogCreatingProvisional", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallForResponse(handle, &response);
        if (!call)
            return;
        if (!response.Body().empty()) {
            KQ_DEBUG("Got SDP, treating as OOD early media");
            HandleEarlyMedia(call, response, sipusage::MessageBody::Of(response));
        } else {
            KQ_DEBUG("No SDP, treating as OOD ringing");
            if (call->RemoteRinging() == 0)
                SendNotification(EVENT_CALL_RINGING, *call);
        }
    });
}

void SipCallManager::onConnected(sipusage::ClientInviteSessionHandle handle, const sipusage::SipMessage& response)
{
    (void)response;
    Guarded("onConnected", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallBySession(handle);
        if (!call)
            return;
        const int answered = call->Answered();
        if (answered == SipCall::kMediaFailed)
            EndCallWithoutMedia(*call, false);
        if (answered != 0)
            return;
        SendNotification(EVENT_CALL_CONNECTED, *call, 1);
        call->SetConnectedReported(true);
        RegisterKpml(*call);
        if (call->GetOutgoingFax())
            OfferFax(*call);
        else if (call->GetMediaHeld())
            CallHold(call->GetHandle());  // asked for while the call rang
    });
}

void SipCallManager::onConnected(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& ack)
{
    (void)ack;
    Guarded("onConnected", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallBySession(handle);
        if (!call || !handle.isValid() || !handle->isConnected())
            return;
        call->IncomingAccept();  // an accepted call keeps its state
        // An ACK that answered our offer has reported the connect already.
        if (call->GetConnectedReported())
            return;
        SendNotification(EVENT_CALL_CONNECTED, *call, 0);
        call->SetConnectedReported(true);
        RegisterKpml(*call);
    });
}

void SipCallManager::onConnectedConfirmed(sipusage::InviteSessionHandle handle, const sipusage::SipMessage& ack)
{
    (void)ack;
    Guarded("onConnectedConfirmed", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallBySession(handle);
        if (!call || call->GetConnectedReported() || !handle.isValid() || !handle->isConnected())
            return;
        SendNotification(EVENT_CALL_CONNECTED, *call, 0);
        call->SetConnectedReported(true);
        RegisterKpml(*call);
    });
}

void SipCallManager::onStaleCallTimeout(sipusage::ClientInviteSessionHandle handle)
{
    Guarded("onStaleCallTimeout", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        if (SipCall* call = FindCallBySession(handle))
            SendNotification(EVENT_CALL_FAILED, *call, 408);
    });
}

void SipCallManager::onFailure(sipusage::ClientInviteSessionHandle handle, const sipusage::SipMessage& response)
{
    Guarded("onFailure", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallForResponse(handle, &response);
        if (!call)
            return;
        if (call->Hangup() == 0)
            SendNotification(EVENT_CALL_REJECTED, *call, response.StatusCode());
        ReleaseCallPorts(*call);
        RemoveCall(call->GetHandle());
    });
}

void SipCallManager::onOfferRejected(sipusage::InviteSessionHandle handle, const sipusage::SipMessage* response)
{
    Guarded("onOfferRejected", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallBySession(handle);
        if (!call)
            return;
        if (call->GetState() == CALL_AWAITING_OFFER) {
            // The ACK brought no answer to the offer of our 200: nothing
            // can flow, so the call ends rather than hanging on silently.
            SendNotification(EVENT_CALL_FAILED, *call, kNotAcceptable);
            ReleaseCallPorts(*call);
            CallHangup(call->GetHandle());
            return;
        }
        if (call->RemoteRejected() != 0)
            return;
        SendNotification(EVENT_CALL_REJECTED, *call, response ? response->StatusCode() : kNoResponseStatus);
        ReleaseCallPorts(*call);
        CallHangup(call->GetHandle());
    });
}

void SipCallManager::onTerminated(sipusage::InviteSessionHandle handle,
                                  sipusage::InviteSessionHandler::TerminatedReason reason,
                                  const sipusage::SipMessage* related)
{
    Guarded("onTerminated", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallForResponse(handle, related);
        if (!call)
            return;
        // A call answered with our offer that waits for the ACK's answer
        // refuses the hang-up transition, yet the GUI knows it: it too
        // learns how it ended.
        const bool awaitingAnswer = call->GetState() == CALL_AWAITING_OFFER;
        // A call that still waits for its mapping is announced before its end.
        DropCallStunEntry(*call);
        if (call->Hangup() == 0 || awaitingAnswer) {
            using Handler = sipusage::InviteSessionHandler;
            switch (reason) {
            case Handler::Error:
                SendNotification(EVENT_CALL_FAILED, *call,
                                 related && related->IsResponse() ? related->StatusCode() : kUnexplainedError);
                break;
            case Handler::LocalBye:
            case Handler::RemoteBye:
            case Handler::LocalCancel:
            case Handler::RemoteCancel:
            case Handler::Rejected:
            case Handler::Referred:
                SendNotification(EVENT_CALL_HANGUP, *call);
                break;
            case Handler::Timeout:
                SendNotification(EVENT_CALL_FAILED, *call, kNoResponseStatus);
                break;
            default:
                SendNotification(EVENT_CALL_FAILED, *call, kOtherEnding);
                break;
            }
        } else {
            KQ_DEBUG("Postponing call hangup event");
        }
        ReleaseCallPorts(*call);
        RemoveCall(call->GetHandle());
    });
}
