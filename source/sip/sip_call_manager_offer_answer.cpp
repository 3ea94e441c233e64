// The SDP half of SIP calls: the peer's offers and answers, the codec
// choice, hold detection, and refusing an offer.
#include <arpa/inet.h>

#include "codecs/audio_codecs.h"
#include "core/local_ip_for_destination.h"
#include "core/log.h"
#include "fax/fax_cap.h"
#include "rtp/sdes_negotiation.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_usage/invite_session.h"
#include "sip_usage/server_invite_session.h"
#include "sip_usage/sip_text.h"

namespace {

using sipusage::EqualsNoCase;

// Marks a payload type as not found. RTP payload types have seven bits and end at 127, so 255
// cannot clash with a real one.
constexpr uint8_t kNone = 255;
// The cause of an offer or answer this side cannot use.
constexpr int kNotAcceptable = 488;

// Telephone events are listed among the codecs of a medium but carry key presses, so the
// negotiation must keep them apart from the codecs that can carry speech.
bool IsTelephoneEvent(const SdpCodec& codec)
{
    return EqualsNoCase(codec.name, "telephone-event");
}

// Gives an empty optional when the body cannot be parsed, and logs the reason under the name in
// where. The callers decide what that means: onOffer refuses with 488, onAnswer goes on as if
// there were no audio.
std::optional<SdpContents> ParseBody(const sipusage::MessageBody& body, const char* where)
{
    std::string error;
    std::optional<SdpContents> sdp = SdpContents::Parse(body.data.data(), body.data.size(), &error);
    if (!sdp)
        KQ_INFO(where << ": SDP refused: " << error);
    return sdp;
}

// Whether the first media description carries the attribute.
bool FirstMediumHas(const SdpContents& sdp, const char* attribute)
{
    return !sdp.Media().empty() && sdp.Media().front().Exists(attribute);
}

}  // namespace

// Fills endpoint from the first medium with the given name and returns 0, or -2 when there is
// none. The session-level address is written first, so endpoint may have changed even on -2. A
// port of 0 still counts as found, and callers that care must test it.
int SipCallManager::GetMediaEndpoint(const SdpContents& sdp, PeerTransportParam& endpoint, std::string_view mediaName)
{
    if (sdp.Connection() && !sdp.Connection()->address.empty())
        endpoint.SetAddressText(sdp.Connection()->address);
    for (const SdpMedium& medium : sdp.Media()) {
        if (medium.Name() != mediaName)
            continue;
        for (const SdpConnection& connection : medium.Connections()) {
            if (connection.addrType == "IP4" && !connection.address.empty()) {
                endpoint.SetAddressText(connection.address);
                break;
            }
        }
        endpoint.SetPort(medium.Port());
        return 0;
    }
    return -2;
}

// Finds the first codec of the peer that the local description also lists, and returns its id or
// kNoCodec. The payload outputs hold the peer's numbers, not ours. Test the return value and not
// *payload, which may already be set when a shared codec turns out to be unknown to the codec
// table. The two medium pointers may be null.
int SipCallManager::NegotiateCodec(const SdpContents& local, const SdpContents& peer, uint8_t* payload,
                                   uint8_t* eventPayload, SdpMedium* localMedium, SdpMedium* peerMedium,
                                   std::string_view mediaName)
{
    if (!payload || !eventPayload)
        return kNoCodec;
    *payload = kNone;
    *eventPayload = kNone;
    for (const SdpMedium& b : peer.Media()) {
        if (b.Name() != mediaName)
            continue;
        const std::vector<SdpCodec> peerCodecs = b.Codecs();
        for (const SdpMedium& a : local.Media()) {
            // Media pair up only when their transport protocol is equal too, so a plain RTP/AVP
            // medium never matches an RTP/SAVP one.
            if (a.Name() != mediaName || a.Protocol() != b.Protocol())
                continue;
            const std::vector<SdpCodec> localCodecs = a.Codecs();
            // The peer's order wins; our list only filters.
            for (size_t i = 0; i < peerCodecs.size(); ++i) {
                // If the peer lists PCMA before PCMU and we list PCMU before PCMA, PCMA is chosen.
                const SdpCodec& offered = peerCodecs[i];
                if (IsTelephoneEvent(offered)) {
                    *eventPayload = static_cast<uint8_t>(offered.payloadType);
                    // An event entry ahead of the chosen codec is noted in passing and the search
                    // goes on, since it cannot be the answer itself.
                    continue;
                }
                for (const SdpCodec& ours : localCodecs) {
                    // Name and clock rate decide. The payload number is not compared, because each
                    // side may give a dynamic codec a number of its own.
                    if (IsTelephoneEvent(ours) || !EqualsNoCase(ours.name, offered.name) || ours.rate != offered.rate)
                        continue;
                    *payload = static_cast<uint8_t>(offered.payloadType);
                    int id;
                    if (EqualsNoCase(offered.name, "iLBC")) {
                        // RFC 3952: either side asking for 30 ms makes it 30 ms.
                        const std::string remote = offered.parameters.empty() ? "mode=30" : offered.parameters;
                        KQ_DEBUG("Remote is iLBC: remote parameters: " << remote << " local parameters: "
                                                                       << ours.parameters);
                        if (EqualsNoCase(remote, "mode=30") || EqualsNoCase(ours.parameters, "mode=30")) {
                            KQ_DEBUG("Choosing iLBC mode=30 (RFC3952)");
                            id = CODEC_ILBC_30;
                        } else {
                            id = CODEC_ILBC_20;
                        }
                    } else {
                        // The two iLBC variants share one name, which is why they are settled
                        // above; other codecs are looked up by name alone.
                        id = FindCodecByName(offered.name);
                        if (id == kNoCodec)
                            continue;
                    }
                    // The matched pair is copied out because the caller reads the crypto lines
                    // from exactly these two media, which need not be the first ones in their
                    // descriptions.
                    if (localMedium)
                        *localMedium = a;
                    if (peerMedium)
                        *peerMedium = b;
                    // Event entries often follow the codecs, where the main loop has not been yet.
                    // With peer payloads 0, 8, 101 and a match on 0, this scan runs on to 101. It
                    // is skipped when an entry was already found earlier.
                    for (size_t j = i; j < peerCodecs.size() && *eventPayload == kNone; ++j)
                        if (IsTelephoneEvent(peerCodecs[j]))
                            *eventPayload = static_cast<uint8_t>(peerCodecs[j].payloadType);
                    return id;
                }
            }
        }
    }
    return kNoCodec;
}

// Refuses an offer with the given SIP status. The application is told only while the call is still
// incoming or alerting, so a refused offer on an established call changes nothing it has to hear
// of. A null call refuses the session without any event.
void SipCallManager::RejectOffer(SipCall* call, const sipusage::InviteSessionHandle& session, int statusCode)
{
    if (call && (call->GetState() == CALL_INCOMING || call->GetState() == CALL_ALERTING)) {
        // A call still waiting for its mapping is announced before it is refused.
        AnnounceHeldBackCall(*call);
        SendNotification(EVENT_CALL_REJECTED, *call, statusCode);
    }
    // The handle may outlive its session, so it is tested before use.
    if (session.isValid())
        session->reject(statusCode);
}

// Takes an offer in two stages. Address, codec and keys are first worked out in local variables;
// after that the call's state decides whether a new call stores them and waits, a replacing call
// takes over, or an existing call is changed and answered. The calls lock is held throughout, and
// the users lock is only taken inside it; keep that order to avoid a deadlock.
void SipCallManager::onOffer(sipusage::InviteSessionHandle session, const sipusage::SipMessage& message,
                             const sipusage::MessageBody& body)
{
    (void)message;
    Guarded("onOffer", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallBySession(session);
        if (!call) {
            if (session.isValid())
                session->reject(404);
            return;
        }
        // The offer of a new INVITE: the GUI hears of the call now, and its
        // answer waits for the calls lock until the offer below is taken.
        AnnounceOfferedCall(*call);
        // A body this side cannot read with certainty is not acceptable here.
        std::optional<SdpContents> offer = ParseBody(body, "onOffer");
        // Without a local description there is nothing to negotiate against, so that case is
        // refused like an unreadable body.
        if (!offer || !call->GetLocalSdp()) {
            RejectOffer(call, session, 488);
            return;
        }

        if (m_faxEnabled.load()) {
            // A BaseException in this block is not an error for the call: it is logged and the
            // offer goes on to the ordinary audio handling below.
            try {
                FaxCap capabilities(body.data.data(), body.data.size());
                if (offer->FindMedium("image")) {
                    GetMediaEndpoint(*offer, call->RemoteAudio(), "image");
                    call->SetState(CALL_FAX_OFFERED);
                    // No answer is given here; the call stays in CALL_FAX_OFFERED with the offer
                    // open.
                    SendNotification(EVENT_FAX_OFFERED, *call);
                } else {
                    // The handle is read before the refusal because CallHangup works by handle.
                    // RejectOffer gets no call, so that the failure already sent is not followed
                    // by a second event for the same refusal.
                    const uint64_t handle = call->GetHandle();
                    SendNotification(EVENT_CALL_FAILED, *call, kNotAcceptable);
                    RejectOffer(nullptr, session, 484);
                    CallHangup(handle);
                }
                return;
            } catch (const BaseException& e) {
                KQ_DEBUG("FaxCap: " << e.what());
            }
        }

        // Kept apart from the call's own endpoint, so a refused offer leaves the audio address in
        // use untouched.
        PeerTransportParam endpoint;
        const bool hasAudio = GetMediaEndpoint(*offer, endpoint, "audio") == 0;
        uint8_t payload = kNone, eventPayload = kNone;
        SdpMedium localMedium, peerMedium;
        const int codec =
            NegotiateCodec(*call->GetLocalSdp(), *offer, &payload, &eventPayload, &localMedium, &peerMedium, "audio");
        bool cryptoFailed = false;
        SdpCryptoAttr peerCrypto, localCrypto;
        // Keys are negotiated only in SRTP mode 1 and only once a codec matched, since the crypto
        // lines come from the matched pair. The peer's lines go first here because the peer made
        // the offer; onAnswer passes them the other way round.
        if (codec != kNoCodec && call->GetSrtpMode() == 1 &&
            !ParseSdesOffer(peerMedium.Values("crypto"), localMedium.Values("crypto"), peerCrypto, localCrypto)) {
            KQ_INFO("onOffer: crypto negotiation failed");
            cryptoFailed = true;
        }

        // Must be read before the video setup below, which can alter it. The later branches use it
        // to tell newly offered video from video that was already running.
        const bool videoWasOn = call->IsVideoEnabled();
        const SdpMedium* offeredVideo = offer->FindMedium("video");
        const bool hasVideo = offeredVideo != nullptr;
        // Remembers the first format of the offered video medium, or clears the value when the
        // offer has no video or no formats.
        call->SetDeclinedVideoFormat(hasVideo && !offeredVideo->Formats().empty() ? offeredVideo->Formats().front()
                                                                                  : std::string());
        if (hasVideo) {
            // The local description needs a video medium before NegotiateCodec can match one, so
            // the parameters are set and the description rebuilt first.
            if (!videoWasOn) {
                call->SetVideoParams(GetCifResolutions(), GetVideoBitRate(), GetVideoFrameCallback());
                std::lock_guard<std::recursive_mutex> users(m_usersMutex);
                BuildLocalOffer(call, true);
            }
            // NegotiateCodec insists on both payload pointers, hence the second variable although
            // its value is of no interest for video.
            uint8_t videoPayload = kNone, unused = kNone;
            const int videoCodec =
                NegotiateCodec(*call->GetLocalSdp(), *offer, &videoPayload, &unused, nullptr, nullptr, "video");
            if (videoCodec != kNoCodec) {
                KQ_DEBUG("Got Video offer, codec= " << videoCodec << ", payload= " << static_cast<int>(videoPayload));
                GetMediaEndpoint(*offer, call->RemoteVideo(), "video");
                call->SetVideoCodec(videoCodec);
                call->SetPeerVideoPayload(videoPayload);
                // Two numbers are kept for one codec: the peer's own from the offer, and ours from
                // the codec table. They can differ for dynamic payload types.
                call->SetVideoPayload(static_cast<uint8_t>(AudioCodecs[videoCodec].PayloadType));
                call->SetVideoOffered(true);
            }
        }

        // Audio is compulsory: an offer with usable video but no common audio codec is refused as
        // well. This comes before the call's audio settings are written.
        if (!hasAudio || codec == kNoCodec || cryptoFailed) {
            RejectOffer(call, session, 415);
            return;
        }
        // Our own numbers for the codec and the telephone events. They are stored next to the
        // peer's payload and eventPayload, and the two pairs must not be swapped.
        const uint8_t tablePayload = static_cast<uint8_t>(AudioCodecs[codec].PayloadType);
        const uint8_t tableEventPayload = static_cast<uint8_t>(AudioCodecs[CODEC_TELEPHONE_EVENT].PayloadType);
        const int state = call->GetState();

        if (state == CALL_INCOMING || state == CALL_ALERTING) {
            // The address lookup works in network byte order while the call and the endpoint keep
            // host order, hence the conversion on the way in and out. The result is the local
            // address that faces this peer, and it is set before the description is rebuilt.
            call->SetLocalAddress(ntohl(GetLocalIpForDestination(htonl(endpoint.GetAddress()), endpoint.GetPort(),
                                                                 call->GetAudioPort())));
            call->SetCodec(codec);
            call->RemoteAudio() = endpoint;
            call->SetPayloads(tablePayload, tableEventPayload, payload, eventPayload);
            if (call->GetSrtpMode() == 1)
                call->SetRemoteCryptoAttr(peerCrypto);
            call->SetDirectionHold(FirstMediumHas(*offer, "sendrecv"));
            // True means the call has not been announced yet, so the codec event below is left
            // out; it would name a call the application does not know.
            const bool heldBack = NoteIncomingCallCodec(*call, codec);
            {
                // Rebuilt only now that address, codec and payloads are stored. The inner block
                // releases the users lock before the event is sent.
                std::lock_guard<std::recursive_mutex> users(m_usersMutex);
                BuildLocalOffer(call, true);
            }
            if (!heldBack)
                SendNotification(EVENT_CALL_CODEC_CHANGED, *call, codec);
            return;  // the answer goes out with the 200 of CallAccept
        }
        if (state == CALL_REPLACING) {
            ReplaceCall(*call, session, *offer, codec, endpoint, payload, eventPayload, peerCrypto);
            return;
        }

        // A new offer on a call that exists.
        bool codecChanged = false, streamChanged = false;
        // An unchanged codec sends no event. A changed one sets both flags: streamChanged restarts
        // a connected call, codecChanged does so when a hold begins or ends.
        if (codec != call->GetCodec()) {
            call->SetCodec(codec);
            call->SetAudioPayload(tablePayload);
            call->SetPeerAudioPayload(payload);
            call->SetPeerEventPayload(eventPayload);
            SendNotification(EVENT_CALL_CODEC_CHANGED, *call, codec);
            codecChanged = streamChanged = true;
        }
        const bool hold = endpoint.GetAddress() == 0 || FirstMediumHas(*offer, "sendonly") ||
                          FirstMediumHas(*offer, "inactive");
        if (!hold && endpoint.GetAddress() != call->RemoteAudio().GetAddress()) {
            call->RemoteAudio().SetAddressText(endpoint.GetAddressText());
            call->RemoteAudio().SetPort(endpoint.GetPort());
            streamChanged = true;
        }
        // Catches a change of port alone. After the branch above the ports are equal, so nothing
        // is done twice.
        if (endpoint.GetPort() != call->RemoteAudio().GetPort()) {
            call->RemoteAudio().SetPort(endpoint.GetPort());
            streamChanged = true;
        }
        // A valid key marks the stream as changed even if it equals the previous one; no
        // comparison is made.
        if (call->GetSrtpMode() == 1 && peerCrypto.IsValid()) {
            call->SetRemoteCryptoAttr(peerCrypto);
            streamChanged = true;
        }

        // Set when the application has to decide about new video first, which suppresses the
        // answer at the end.
        bool deferred = false;
        if (hold) {
            // Video that came in with the same offer as the hold was only set up for the
            // negotiation, so it is taken down again.
            if (hasVideo && !videoWasOn)
                call->DropVideo();
            if (state == CALL_CONNECTED) {
                // Zero means success. After a failure no event is sent, but the offer is still
                // answered below.
                if (call->IncomingHold() != 0) {
                    KQ_INFO("IncomingHold failed");
                } else {
                    RetestHeldCallPort(*call);
                    SendNotification(EVENT_CALL_HELD_BY_REMOTE, *call);
                    if (codecChanged) {
                        KQ_DEBUG("Updating codec with IncomingHold");
                        call->UpdateCodec();
                    }
                    // Set after IncomingHold has succeeded: with inactive neither side sends,
                    // which is stricter than the one-way hold of sendonly.
                    if (FirstMediumHas(*offer, "inactive"))
                        call->SetSdpDirection(SipCall::kInactive);
                }
            } else if (state == CALL_HELD) {
                // Both sides hold: nothing flows; our held body answers at once.
                call->SetSdpDirection(SipCall::kInactive);
                // Returns early, so the description is not rebuilt and no event is sent: the
                // application already sees the call as held.
                session->provideAnswer(call->LocalSdpBody());
                return;
            }
        } else if (state == CALL_HELD_BY_REMOTE ||
                   (state == CALL_TRANSFER_REQUESTED && call->GetPreviousState() == CALL_HELD_BY_REMOTE)) {
            if (!videoWasOn)
                call->DropVideo();
            // Mapping and codec are brought up to date before IncomingUnhold, so that the resumed
            // call starts with the new values.
            RefreshResumedCallMapping(*call);
            if (codecChanged) {
                KQ_DEBUG("New codec with IncomingUnhold");
                call->UpdateCodec();
            }
            if (call->IncomingUnhold() == 0)
                SendNotification(EVENT_CALL_RESUMED_BY_REMOTE, *call);
            else
                KQ_INFO("IncomingUnhold failed");
        } else if (state == CALL_CONNECTED) {
            // New video on a running call needs consent. The call changes to CALL_VIDEO_OFFERED,
            // the provisional video is dropped, and the offer stays unanswered while audio goes
            // on.
            if (hasVideo && !videoWasOn) {
                KQ_INFO("Incoming video offer");
                call->SetState(CALL_VIDEO_OFFERED);
                call->DropVideo();
                SendNotification(EVENT_VIDEO_OFFERED, *call);
                deferred = true;
            } else if (!hasVideo && call->IsVideoEnabled()) {
                KQ_INFO("Dropping video");
                // The call had video and the new offer no longer lists it, so the streams are
                // restarted without it.
                call->DropVideo();
                KQ_INFO("Updating stream on reinvite");
                call->UpdateCodec();
            } else if (streamChanged) {
                KQ_INFO("Updating stream on reinvite");
                call->UpdateCodec();
            }
        } else {
            KQ_INFO("Invalid call state for reinvite");
        }

        {
            // The answer is built from the call as it is now, so this has to follow the state,
            // hold and video changes above.
            std::lock_guard<std::recursive_mutex> users(m_usersMutex);
            BuildLocalOffer(call, true);
        }
        // The description has been refreshed, but the peer gets no answer yet.
        if (deferred)
            return;
        session->provideAnswer(call->LocalSdpBody());
        std::shared_ptr<sipusage::InviteSession> live = session.lock();
        // The cast gives null for a client session and for a session that is gone. Only an
        // incoming INVITE that is not yet connected needs the explicit 200; otherwise providing
        // the answer is enough.
        auto server = std::dynamic_pointer_cast<sipusage::ServerInviteSession>(live);
        if (server && !server->isConnected())
            server->accept(200);
    });
}

// The counterpart of onOffer for offers made by this side. It matches the answer against the offer
// that was sent, refuses it when audio or keys do not fit, and then stores the result according to
// the call's state. An unknown session is ignored, as an answer leaves nothing to reject.
void SipCallManager::onAnswer(sipusage::InviteSessionHandle session, const sipusage::SipMessage& message,
                              const sipusage::MessageBody& body)
{
    (void)message;
    Guarded("onAnswer", [&] {
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallBySession(session);
        if (!call)
            return;
        // Read up front because CallHangup works by handle; after each hang-up below the method
        // returns without using call again.
        const uint64_t handle = call->GetHandle();
        // An answer this side cannot read counts as one without audio.
        std::optional<SdpContents> answer = ParseBody(body, "onAnswer");

        if (answer && m_faxEnabled.load() && call->GetOutgoingFax()) {
            try {
                FaxCap capabilities(body.data.data(), body.data.size());
                if (answer->FindMedium("image")) {
                    GetMediaEndpoint(*answer, call->RemoteAudio(), "image");
                    // A fax that cannot start (its port taken) would leave the
                    // call waiting for events that never come.
                    if (call->StartFaxSend(capabilities) != 0 && call->GetState() == CALL_FAX_SENDING)
                        CallHangup(handle);
                } else {
                    // A readable fax answer without an image medium means the peer did not take
                    // the fax, so the call is reported as failed and ended.
                    SendNotification(EVENT_CALL_FAILED, *call, kNotAcceptable);
                    CallHangup(handle);
                }
                return;
            } catch (const BaseException& e) {
                // As in onOffer, the body is then treated as an ordinary audio answer.
                KQ_DEBUG("FaxCap: " << e.what());
            }
        }

        PeerTransportParam endpoint;
        bool hasAudio = false;
        int codec = kNoCodec;
        uint8_t payload = kNone, eventPayload = kNone;
        SdpMedium localMedium, peerMedium;
        bool cryptoFailed = false;
        SdpCryptoAttr localCrypto, peerCrypto;
        bool videoValid = false;
        if (answer) {
            hasAudio = GetMediaEndpoint(*answer, endpoint, "audio") == 0;
            // The offer this answers is the session's; our own body always reads.
            std::optional<SdpContents> sent = ParseBody(session->getLocalSdp(), "onAnswer");
            // Falls back to the call's own description. If that is null too, codec stays kNoCodec
            // and the answer is refused below.
            const SdpContents* local = sent ? &*sent : call->GetLocalSdp();
            if (local)
                codec = NegotiateCodec(*local, *answer, &payload, &eventPayload, &localMedium, &peerMedium, "audio");
            // Our lines go first because this side made the offer. Both sets come from the matched
            // pair, as in onOffer.
            if (codec != kNoCodec && call->GetSrtpMode() == 1 &&
                !ParseSdesNegotiation(localMedium.Values("crypto"), peerMedium.Values("crypto"), localCrypto,
                                      peerCrypto)) {
                KQ_INFO("onAnswer: crypto negotiation failed");
                cryptoFailed = true;
            }
            // An answer without a video medium ends the video part only; audio is judged
            // separately.
            if (!answer->FindMedium("video")) {
                call->DropVideo();
            } else if (local) {
                uint8_t videoPayload = kNone, unused = kNone;
                const int videoCodec =
                    NegotiateCodec(*local, *answer, &videoPayload, &unused, nullptr, nullptr, "video");
                PeerTransportParam video;
                // The result can be ignored because the medium is known to exist; what matters is
                // the port.
                GetMediaEndpoint(*answer, video, "video");
                if (video.GetPort() == 0)
                    call->DropVideo();  // declined (RFC 3264 section 6)
                KQ_DEBUG("Video params: " << video.GetAddressText() << " : " << video.GetPort() << " codec= "
                                          << videoCodec << " payload= " << static_cast<int>(videoPayload)
                                          << " local= " << call->GetVideoPort());
                // Nothing is stored in the call until both codec and port are usable, and
                // videoValid records that for the CALL_VIDEO_OFFER_SENT case below.
                if (videoCodec != kNoCodec && video.GetPort() != 0) {
                    call->SetVideoPayload(static_cast<uint8_t>(AudioCodecs[videoCodec].PayloadType));
                    call->SetVideoCodec(videoCodec);
                    call->SetPeerVideoPayload(videoPayload);
                    call->RemoteVideo() = video;
                    videoValid = true;
                }
            }
        }

        if (!hasAudio || codec == kNoCodec || cryptoFailed) {
            ReleaseCallPorts(*call);
            // The status tells the two refusals apart: 415 when audio was there but codec or keys
            // did not fit, 488 when there was no audio medium or the body could not be read.
            SendNotification(EVENT_CALL_REJECTED, *call, hasAudio ? 415 : kNotAcceptable);
            CallHangup(handle);
            return;
        }

        const int state = call->GetState();
        // The first answer of a call: everything is stored without comparing, since there are no
        // earlier values to keep.
        if (state == CALL_OUTGOING || state == CALL_REMOTE_RINGING || state == CALL_AWAITING_OFFER) {
            call->RemoteAudio() = endpoint;
            call->SetCodec(codec);
            call->SetPayloads(static_cast<uint8_t>(AudioCodecs[codec].PayloadType),
                              static_cast<uint8_t>(AudioCodecs[CODEC_TELEPHONE_EVENT].PayloadType), payload,
                              eventPayload);
            if (call->GetSrtpMode() == 1)
                call->SetRemoteCryptoAttr(peerCrypto);
            call->SetDirectionHold(FirstMediumHas(*answer, "sendrecv"));
            SendNotification(EVENT_CALL_CODEC_CHANGED, *call, codec);
            // The peer called without an offer, so ours went out from this side and its answer
            // completes the call. The media can start only now that the peer's address is known.
            if (state == CALL_AWAITING_OFFER) {
                const int accepted = call->IncomingAccept();
                if (accepted == SipCall::kMediaFailed) {
                    EndCallWithoutMedia(*call, false);
                } else if (accepted == 0) {
                    // The flag keeps the connected event from being sent twice when the call was
                    // already reported elsewhere.
                    if (!call->GetConnectedReported()) {
                        SendNotification(EVENT_CALL_CONNECTED, *call, 0);
                        call->SetConnectedReported(true);
                    }
                } else {
                    KQ_INFO("INCOMING_NOOFFER: Failed to IncomingAccept() in onAnswer");
                    SendNotification(EVENT_CALL_FAILED, *call, kNotAcceptable);
                    CallHangup(handle);
                }
            }
            // For an outgoing or ringing call the values are only stored; no stream is started
            // here.
            return;
        }
        // An answer to a later offer on an existing call. Each value is compared with what is in
        // use, so that a plain refresh does not interrupt the audio.
        if (state == CALL_EARLY_MEDIA || state == CALL_CONNECTED || state == CALL_HELD || state == CALL_TRANSFERRING) {
            bool changed = false;
            if (endpoint.GetAddress() != call->RemoteAudio().GetAddress() ||
                endpoint.GetPort() != call->RemoteAudio().GetPort()) {
                call->RemoteAudio() = endpoint;
                changed = true;
            }
            if (codec != call->GetCodec()) {
                call->SetCodec(codec);
                call->SetAudioPayload(static_cast<uint8_t>(AudioCodecs[codec].PayloadType));
                call->SetPeerAudioPayload(payload);
                call->SetPeerEventPayload(eventPayload);
                SendNotification(EVENT_CALL_CODEC_CHANGED, *call, codec);
                changed = true;
            }
            if (call->GetSrtpMode() == 1 && peerCrypto.IsValid()) {
                call->SetRemoteCryptoAttr(peerCrypto);
                changed = true;
            }
            // In the held and transferring states the new values are kept without restarting the
            // streams.
            if (changed && (state == CALL_EARLY_MEDIA || state == CALL_CONNECTED)) {
                KQ_INFO("onAnswer: stream modified; updating");
                call->UpdateCodec();
            }
            // The answer to the hold a transfer waited for: not to an earlier
            // offer while the transfer's own is still queued, or the REFER and
            // that re-INVITE would cross on the way (a proxy may deliver the
            // REFER second, and the peer refuses its lower CSeq with 500).
            if (state == CALL_HELD && session->newestOfferAnswered())
                CarryOutPendingTransfer(*call);
            return;
        }
        if (state == CALL_VIDEO_OFFER_SENT) {
            // Connected first: the streams restart only on a connected call.
            call->SetState(CALL_CONNECTED);
            // Without valid video the call still returns to CALL_CONNECTED and its audio runs on
            // untouched.
            if (videoValid)
                call->UpdateCodec();
            else
                KQ_INFO("onAnswer: no valid video answer");
            return;
        }
        KQ_INFO("onAnswer: call state unknown");
    });
}

// The peer sent an INVITE without a description and expects the offer from this side. Whether it
// is given at once, postponed or refused depends on the state of the call.
void SipCallManager::onOfferRequired(sipusage::InviteSessionHandle session, const sipusage::SipMessage& message)
{
    (void)message;
    Guarded("onOfferRequired", [&] {
        KQ_DEBUG("onOfferRequired for " << (session.isValid() ? session->peerAddr().ToString() : std::string()));
        std::lock_guard<std::recursive_mutex> calls(m_callsMutex);
        SipCall* call = FindCallBySession(session);
        if (!call) {
            KQ_INFO("onOfferRequired: unhandled session");
            return;
        }
        switch (call->GetState()) {
        case CALL_HELD_BY_REMOTE:
            KQ_INFO("onOfferRequired: retrieve without offer");
            // The mapping is refreshed and the call resumed before the offer is made, so the body
            // describes the call as resumed and not as held.
            RefreshResumedCallMapping(*call);
            if (call->IncomingUnhold() == 0) {
                session->provideOffer(call->LocalSdpBody());
                SendNotification(EVENT_CALL_RESUMED_BY_REMOTE, *call);
            }
            break;
        case CALL_CONNECTED:
        case CALL_HELD:
            KQ_INFO("onOfferRequired: refresh for connected/held state");
            // Neither state nor media change: the current description is repeated, so a held call
            // stays held.
            session->provideOffer(call->LocalSdpBody());
            break;
        // A call that is still being set up provides nothing here and leaves the session waiting
        // for its offer.
        case CALL_INCOMING:
        case CALL_OUTGOING:
        case CALL_ALERTING:
        case CALL_REMOTE_RINGING:
        case CALL_EARLY_MEDIA:
        case CALL_AWAITING_OFFER:
            KQ_INFO("onOfferRequired: postponing offer");
            break;
        default:
            KQ_INFO("onOfferRequired: call in invalid state");
            // In the remaining states, such as an open video or fax offer, the request is refused
            // with 488.
            session->reject(488);
            break;
        }
    });
}
