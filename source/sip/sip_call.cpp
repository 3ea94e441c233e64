// The SIP call: its media around the call transitions, and its SDP.
#include "sip/sip_call.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include <openssl/rand.h>

#include "audio/audio_device_driver.h"
#include "audio/file_media_stream_source.h"
#include "codecs/audio_codecs.h"
#include "core/appl_event_queue.h"
#include "core/log.h"
#include "fax/fax_cap.h"
#include "fax/fax_doc_writer.h"
#include "fax/udptl_stream.h"
#include "rtp/rtp_media_stream_source.h"
#include "sip/media_closer.h"
#include "sip/sip_user.h"
#include "sip/vlm_app_dialog_set.h"
#include "sip_usage/server_invite_session.h"
#include "sip_usage/sip_text.h"
#include "video/h263_params.h"
#include "video/video_stream.h"

namespace {

using VlmMedia::AudioDeviceDriver;

// Takes int, so both the current state and one saved before a transition can be tested against a
// list written at the call.
bool OneOf(int state, std::initializer_list<int> states)
{
    return std::find(states.begin(), states.end(), state) != states.end();
}

std::string DottedQuad(uint32_t address)
{
    return std::to_string((address >> 24) & 0xff) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

// Gives the SDP attribute name of a direction; a value outside the enum reads as "sendrecv".
const char* DirectionName(int direction)
{
    switch (direction) {
    case SipCall::kInactive: return "inactive";
    case SipCall::kSendOnly: return "sendonly";
    case SipCall::kRecvOnly: return "recvonly";
    default: return "sendrecv";
    }
}

// A text that goes into one SDP field: a line break would end the line
// early and let the text write lines of its own; a field RFC 4566 does not
// allow empty gets the usual "-".
std::string SdpField(const std::string& text, bool noBlanks)
{
    // Line breaks and NULs are dropped, not replaced, while a blank in a field that forbids blanks
    // gives up the whole text: "a\r\nb" becomes "ab", but "a b" with noBlanks becomes "-".
    std::string field;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != '\0')
            field += c;
    if (field.empty() || (noBlanks && field.find_first_of(" \t") != std::string::npos))
        return "-";
    return field;
}

// The two iLBC ids are one codec in SDP that differs only in its mode parameter, so BuildSdp
// treats them as one entry.
bool IsIlbc(int id)
{
    return id == CODEC_ILBC_30 || id == CODEC_ILBC_20;
}

}  // namespace

SipCall::SipCall(SipUser* account, uint64_t handle, ApplEventQueue* queue) : Call(account, handle, queue) {}

SipCall::SipCall(SipUser* account, sipusage::ServerInviteSessionHandle session, uint64_t handle,
                 ApplEventQueue* queue)
    : Call(account, handle, queue), m_inviteSession(session)
{
}

SipCall::~SipCall()
{
    // The driver must not pull from a stream that is gone.
    if (!IsInConference())
        UnregisterStream();
    // Also clears the conference's slot, so a mixer cannot go on reading a stream that dies with
    // the call.
    DeleteStream();
    StopVideo();
    // The stream hands pages to the writer: it stops first.
    m_udptlStream.reset();
    m_faxDocument.reset();
}

// --- transitions ------------------------------------------------------------

int SipCall::IncomingAccept()
{
    // The base class decides whether the transition is allowed; media is touched only after it
    // returned 0. A stream left from early media is replaced, since StartMedia is told to
    // recreate.
    const int result = Call::IncomingAccept();
    if (result == 0) {
        if (!MediaStarted(StartMedia(true, false, false)))
            return kMediaFailed;
        // Video is optional: a StartVideo that fails leaves the accept successful, unlike audio,
        // whose failure gives kMediaFailed.
        if (m_videoEnabled)
            StartVideo(true);
    } else if (GetCodec() == kNoCodec && OneOf(GetState(), {CALL_INCOMING, CALL_ALERTING})) {
        // An INVITE without offer: our offer goes in the 200, the answer in the ACK.
        SetState(CALL_AWAITING_OFFER);
    }
    // For the INVITE without offer this is still the base's non-zero result, although the state
    // has moved to CALL_AWAITING_OFFER. A caller tells that case by the state.
    return result;
}

int SipCall::EarlyMedia()
{
    // Same pattern as IncomingAccept: base transition first, then audio and optional video, with
    // an existing stream replaced.
    const int result = Call::EarlyMedia();
    if (result == 0) {
        if (!MediaStarted(StartMedia(true, false, false)))
            return kMediaFailed;
        if (m_videoEnabled)
            StartVideo(true);
    }
    return result;
}

int SipCall::RemoteRejected()
{
    const int result = Call::RemoteRejected();
    // Two different outcomes lead here. Either the base accepted the rejection and the call was in
    // early media, or it refused the transition because only our T.38 offer was turned down.
    if ((result == 0 && GetPreviousState() == CALL_EARLY_MEDIA) ||
        (result != 0 && GetState() == CALL_FAX_OFFER_SENT)) {
        // Early media ends, or the peer refused our T.38 switch: the audio
        // goes whatever the conference says.
        UnregisterStream();
        DeleteStream();
        StopVideo();
        // Reported as success in both cases, so the base's non-zero result for a refused T.38
        // switch does not reach the caller.
        return 0;
    }
    return result;
}

int SipCall::Answered()
{
    // Must come before Call::Answered, which moves the state on. With the old stream gone, the
    // StartMedia below, which does not recreate, builds a new one.
    if (GetState() == CALL_EARLY_MEDIA) {
        // The answer may bring another codec or address: the stream starts afresh.
        UnregisterStream();
        DeleteStream();
    }
    const int result = Call::Answered();
    if (result == 0) {
        // If a stream is still running, StartMedia returns -2, which MediaStarted counts as media
        // present, so the call is not ended for it.
        if (!MediaStarted(StartMedia(false, false, false)))
            return kMediaFailed;
        if (m_videoEnabled)
            StartVideo(false);
    }
    return result;
}

int SipCall::Hold()
{
    // On success the stream is deleted and the local SDP is rewritten for a hold; sending that SDP
    // is left to the caller. On refusal the stream stays and is only muted.
    const int result = Call::Hold();
    if (result == 0) {
        // The base has already changed the state, so the previous one tells whether the driver was
        // pulling from this stream.
        if (!IsInConference() && OneOf(GetPreviousState(), {CALL_EARLY_MEDIA, CALL_CONNECTED}))
            UnregisterStream();
        DeleteStream();
        StopVideo();
        SetHoldSdp();
    } else {
        if (m_rtpStream)
            m_rtpStream->Mute();
        // Remembers a hold the state machine did not take. IncomingUnhold reads this flag to keep
        // the microphone muted and the video off when the peer resumes.
        SetMediaHeld(true);
    }
    return result;
}

int SipCall::Unhold()
{
    // Mirrors Hold: a successful transition restarts media and restores the SDP, a refused one
    // only clears the held flag and unmutes.
    const int result = Call::Unhold();
    if (result == 0) {
        int started = 0;
        // Hold deletes the stream, so normally a new one is made. It is started without
        // registration because the choice between driver and conference mixer follows below.
        if (m_rtpStream)
            m_rtpStream->Start();
        else
            started = StartMedia(false, true, false);
        if (started != 0) {
            // Connected without audio: the caller sends no offer that would
            // promise media this side cannot carry.
            RestoreSdpAddress();
            return started;
        }
        // The stream exists here: it was there before, or StartMedia returned 0 and stored it. In
        // a conference the mixer paces it, so it is not handed to the driver.
        if (IsInConference())
            m_rtpStream->SetDriftCompensation(false);
        else if (OneOf(GetState(), {CALL_EARLY_MEDIA, CALL_CONNECTED}))
            RegisterStream();
        if (m_videoEnabled)
            StartVideo(true);
        RestoreSdpAddress();
    } else {
        SetMediaHeld(false);
        if (m_rtpStream)
            m_rtpStream->Unmute();
    }
    return result;
}

int SipCall::Hangup()
{
    // State and conference membership are read before Call::Hangup, because the cleanup depends on
    // where the call was, not on where the hang-up puts it.
    const int previous = GetState();
    const bool inConference = IsInConference();
    int result = Call::Hangup();
    if (!inConference && OneOf(previous, {CALL_EARLY_MEDIA, CALL_CONNECTED, CALL_TRANSFERRING, CALL_FAX_OFFER_SENT,
                                          CALL_VIDEO_OFFERED, CALL_VIDEO_OFFER_SENT}))
        UnregisterStream();
    DeleteStreamOnHangup();
    StopVideo();
    // A reception cut off still writes the pages it has: the writer is
    // handed over before the stream ends its input, so that it is still
    // running then; it finishes, reports the hang-up and deletes itself.
    const bool handedOver =
        m_faxDocument && previous == CALL_FAX_RECEIVING && m_udptlStream && m_faxDocument->DeleteWhenDone();
    if (m_udptlStream) {
        // Stopping the stream ends the writer's input. This has to happen while the writer still
        // exists, hence before the release or reset below.
        m_udptlStream->Stop();
        m_udptlStream.reset();
    }
    if (handedOver) {
        // Gives up ownership without deleting: from here the writer frees itself, and a reset
        // would destroy it while it is still writing.
        m_faxDocument.release();
        // Replaces the base's result, so -2 from a hang-up can also mean that a fax writer is
        // still finishing its file.
        result = -2;
    } else {
        m_faxDocument.reset();
    }
    return result;
}

int SipCall::TransferAttended()
{
    const int result = Call::TransferAttended();
    // The stream is taken from the driver and stopped but neither closed nor freed, so it is still
    // there for a later Start or for DeleteStream.
    if (result == 0 && OneOf(GetPreviousState(), {CALL_EARLY_MEDIA, CALL_CONNECTED}) && m_rtpStream) {
        UnregisterStream();
        m_rtpStream->Stop();
    }
    return result;
}

int SipCall::IncomingHold()
{
    // The peer put us on hold: audio and video go, and the SDP says recvonly. Unlike SetHoldSdp,
    // the connection address stays as it is.
    const int result = Call::IncomingHold();
    if (result == 0) {
        TearDown(true);
        StopVideo();
        SetSdpDirection(kRecvOnly);
    }
    return result;
}

int SipCall::IncomingUnhold()
{
    // Resumes after the peer's hold. A stream that was kept is started again, otherwise a new one
    // is made, unregistered at first so that it can be muted before the driver pulls from it.
    const int result = Call::IncomingUnhold();
    if (result != 0)
        return result;
    bool running = true;
    if (m_rtpStream)
        m_rtpStream->Start();
    else
        running = StartMedia(false, true, false) == 0;
    // Our own hold was asked for while the peer held us. The audio stream still runs and is
    // registered, but muted, and video stays off until Unhold.
    const bool holdPending = GetMediaHeld();
    if (!holdPending && m_videoEnabled)
        StartVideo(true);
    if (running && m_rtpStream) {
        if (IsInConference()) {
            m_rtpStream->SetDriftCompensation(false);
        } else {
            if (holdPending)
                m_rtpStream->Mute();
            RegisterStream();
        }
    }
    SetSdpDirection(kSendRecv);
    // The result is the transition's: a stream that did not start is not reported here, so a
    // caller that needs to know checks GetRtpStream.
    return result;
}

int SipCall::TransferRequested()
{
    const int result = Call::TransferRequested();
    if (result == 0)
        TearDown(true);
    return result;
}

int SipCall::StartRecording()
{
    const int result = Call::StartRecording();
    // Without a stream nothing is attached yet; StartMedia attaches the recorder to the next
    // stream it makes while recording is running, unless told not to.
    if (result == 0 && m_rtpStream && GetRecordingSource())
        m_rtpStream->AttachRecorder(GetRecordingSource(), static_cast<uint32_t>(GetRecordingMode()));
    return result;
}

int SipCall::StopRecording()
{
    const int result = Call::StopRecording();
    if (result == 0 && m_rtpStream)
        m_rtpStream->DetachRecorder();
    return result;
}

void SipCall::UpdateCodec()
{
    // Outside these two states there is no running media to rebuild, so only the base's codec
    // choice changes.
    if (!OneOf(GetState(), {CALL_EARLY_MEDIA, CALL_CONNECTED})) {
        Call::UpdateCodec();
        return;
    }
    // The old stream was built with the current codec object, so it must be gone before
    // Call::UpdateCodec can replace that object.
    TearDown(true);
    StopVideo();
    Call::UpdateCodec();
    // In a conference the new stream is not registered with the driver; StartMedia puts it in the
    // conference's slot instead.
    StartMedia(false, IsInConference(), true);
    if (m_videoEnabled)
        StartVideo(true);
}

int SipCall::JoinConference(uint64_t conferenceId, ConferenceLink* conference)
{
    const int result = Call::JoinConference(conferenceId, conference);
    if (result == 0 && m_rtpStream) {
        // A stream has one clock: left in the driver's tables, it would be pulled by the sound
        // device as well as by the mixer.
        if (OneOf(GetState(), {CALL_EARLY_MEDIA, CALL_CONNECTED}))
            UnregisterStream();
        // The mixer's 20 ms clock drives the stream now.
        m_rtpStream->SetDriftCompensation(false);
    }
    return result;
}

int SipCall::LeaveConference()
{
    const int result = Call::LeaveConference();
    // Reverses JoinConference: the driver paces the stream again, so drift compensation returns to
    // the driver's global setting instead of simply being switched on.
    if (result == 0 && m_rtpStream) {
        if (OneOf(GetState(), {CALL_EARLY_MEDIA, CALL_CONNECTED}))
            RegisterStream();
        m_rtpStream->SetDriftCompensation(AudioDeviceDriver::IsSkewCompensationEnabled());
    }
    return result;
}

// --- media ------------------------------------------------------------------

void SipCall::RegisterStream()
{
    if (!m_rtpStream)
        return;
    // The driver is given raw pointers, in its input and its output table. The stream must
    // therefore be removed from both before it is destroyed.
    AudioDeviceDriver::AddInputStream(m_rtpStream.get());
    AudioDeviceDriver::AddOutputStream(m_rtpStream.get());
}

void SipCall::UnregisterStream()
{
    if (!m_rtpStream)
        return;
    // Removal goes by stream id and leaves the stream itself running; stopping it is a separate
    // step.
    AudioDeviceDriver::RemoveOutputStream(m_rtpStream->GetId());
    AudioDeviceDriver::RemoveInputStream(m_rtpStream->GetId());
}

void SipCall::DeleteStream()
{
    if (!m_rtpStream)
        return;
    // Whatever state the call ended in (a T.38 offer still waiting for the
    // user keeps the audio going), the driver never holds a deleted stream;
    // one it does not hold is not touched.
    UnregisterStream();
    // A conference mixer may be reading it: it lets go before the stream stops.
    AudioStreamSlot().Set(nullptr);
    // Stop, then close, then free. The null pointer left behind is what the other methods read as
    // "no audio stream", so calling this twice does no harm.
    m_rtpStream->Stop();
    m_rtpStream->Close();
    m_rtpStream.reset();
}

void SipCall::DeleteStreamOnHangup()
{
    // With no stream this is a no-op; without a closer, or with audio port 0 because the call no
    // longer owns it, the stream is ended here and now.
    if (!m_rtpStream || !m_mediaCloser || m_audioPort == 0) {
        DeleteStream();
        return;
    }
    // What the stream's thread reads of this call goes with it or is taken
    // away now: the driver's tables, the conference's slot, the recorder,
    // the codec object.
    UnregisterStream();
    AudioStreamSlot().Set(nullptr);
    m_rtpStream->DetachRecorder();
    // Shared ownership keeps the lambda copyable, which a captured unique_ptr would prevent. The
    // move leaves m_rtpStream null, so the call has no stream from this point on.
    std::shared_ptr<VlmMedia::RtpMediaStreamSource> stream(std::move(m_rtpStream));
    // The stream was built with this codec object and may use it until stopped, so ownership moves
    // out of the call along with the stream.
    std::shared_ptr<AudioCodec> codec(ReleaseCodecObject());
    m_mediaCloser->Post([stream, codec]() mutable {
        stream->Stop();
        stream->Close();
        // The stream goes before the codec it was built with; the explicit resets fix that order
        // instead of leaving it to the destruction of the captures.
        stream.reset();
        codec.reset();
    });
}

void SipCall::TearDown(bool driverTables)
{
    if (driverTables && !IsInConference())
        UnregisterStream();
    DeleteStream();
}

bool SipCall::MediaStarted(int startResult) const
{
    // A stream that runs already (StartMedia then refuses to make another) is media too.
    return startResult == 0 || m_rtpStream != nullptr;
}

int SipCall::StartMedia(bool recreate, bool doNotRegister, bool doNotAttachRecorder)
{
    // Without `recreate` a running stream is left untouched and -2 returned; with it, the old
    // stream is fully removed first, which frees its port for the new one.
    if (m_rtpStream) {
        if (!recreate)
            return -2;
        UnregisterStream();
        DeleteStream();
    }
    // The range check guards the AudioCodecs lookup below, and also stops a call for which no
    // codec has been chosen.
    const int codec = GetCodec();
    if (codec < 0 || codec >= kAudioCodecCount) {
        KQ_WARNING("StartMedia: no codec chosen for call " << GetHandle());
        return -2;
    }
    // The stream sends and accepts the payload numbers the peer uses.
    const uint8_t payload = m_peerAudioPayload != kNoPayload ? m_peerAudioPayload : m_audioPayload;
    // SRTP without a negotiated key pair would protect with a made-up key:
    // no keys leave the stream silent instead.
    const bool keyed = m_srtpMode == 1 && m_remoteCrypto.IsValid();
    // Built in a local pointer, so a stream that fails to open is freed on return and m_rtpStream
    // stays null. With SRTP on but no valid pair, both keys are passed as null.
    auto stream = std::make_unique<VlmMedia::RtpMediaStreamSource>(
        VlmMedia::MediaStreamSource::kBoth, GetCodecObject(), static_cast<uint16_t>(AudioCodecs[codec].ClockRate),
        m_audioPort, payload, m_peerEventPayload, m_remoteAudio.GetAddress(), m_remoteAudio.GetPort(),
        m_srtpMode != 0, m_remoteTagLength, keyed ? m_localKey.data() : nullptr,
        keyed ? m_remoteKey.data() : nullptr, GetMediaDscp(), GetSignalDscp());
    if (GetRecordingRunning() && !doNotAttachRecorder && GetRecordingSource())
        stream->AttachRecorder(GetRecordingSource(), static_cast<uint32_t>(GetRecordingMode()));
    if (stream->Open() != 0) {
        KQ_WARNING("StartMedia: the RTP stream of call " << GetHandle() << " on port " << m_audioPort
                                                          << " did not open");
        return -2;
    }
    stream->Start();
    m_rtpStream = std::move(stream);
    if (IsInConference()) {
        // The mixer's 20 ms clock drives the stream, also one made anew for a codec change.
        m_rtpStream->SetDriftCompensation(false);
    }
    // Set whether or not a conference is joined, so a mixer finds the stream in the slot. It is
    // cleared again in DeleteStream and DeleteStreamOnHangup.
    AudioStreamSlot().Set(m_rtpStream.get());
    if (!doNotRegister)
        RegisterStream();
    return 0;
}

int SipCall::StartVideo(bool restart)
{
    if (m_videoStream) {
        if (!restart)
            return -2;
        StopVideo();
    }
    // All three are required: the first picture size is read with front(), which needs a non-empty
    // list, and the stream needs a port at both ends.
    if (m_cifResolutions.empty() || m_remoteVideo.GetPort() == 0 || m_videoPort == 0) {
        KQ_DEBUG("StartVideo: call " << GetHandle() << " has no picture size or video port");
        return -2;
    }
    const uint8_t payload = m_peerVideoPayload != kNoPayload ? m_peerVideoPayload : m_videoPayload;
    auto stream = std::make_unique<VlmMedia::VideoStream>(
        GetEventQueue(), GetHandle(), m_videoPort, m_remoteVideo.GetAddress(), m_remoteVideo.GetPort(), m_videoCodec,
        payload, m_cifResolutions.front(), m_videoBitRate, m_frameCallback);
    if (stream->Open() != 0) {
        KQ_WARNING("StartVideo: the video stream of call " << GetHandle() << " on port " << m_videoPort
                                                            << " did not open");
        return -2;
    }
    stream->Start();
    // Stored only after Open succeeded, and before the event is posted, so whoever handles
    // EVENT_VIDEO_STARTED finds the stream it names in the call.
    m_videoStream = std::move(stream);
    if (ApplEventQueue* queue = GetEventQueue()) {
        auto* record = new sMessageData_tag{};
        record->type = EVENT_VIDEO_STARTED;
        record->a1 = GetHandle();
        record->a2 = cell::Pointer(m_videoStream.get());
        record->a3 = cell::Pair(m_videoCodec, 0);
        queue->PostMessage(record);
    }
    return 0;
}

void SipCall::StopVideo()
{
    if (!m_videoStream)
        return;
    // The stop event carries the same stream pointer as the start event, so the receiver can match
    // the two.
    if (ApplEventQueue* queue = GetEventQueue()) {
        auto* record = new sMessageData_tag{};
        record->type = EVENT_VIDEO_STOPPED;
        record->a1 = GetHandle();
        record->a2 = cell::Pointer(m_videoStream.get());
        queue->PostMessage(record);
    }
    // Closed, not freed: the GUI may still name it; pictures for it are dropped.
    m_videoStream->Close();
    // The move leaves m_videoStream null, which makes a second StopVideo return at once. Each
    // restart adds one closed stream to this list, and they are freed with the call.
    m_stoppedVideoStreams.push_back(std::move(m_videoStream));
}

void SipCall::DropVideo()
{
    // Stops the stream first, then clears the flag, so neither a later transition nor BuildSdp
    // brings video back until SetVideoParams is called.
    StopVideo();
    m_videoEnabled = false;
    if (!m_localSdp)
        return;
    auto& media = m_localSdp->Media();
    media.erase(std::remove_if(media.begin(), media.end(),
                               [](const SdpMedium& m) { return sipusage::EqualsNoCase(m.Name(), "video"); }),
                media.end());
    // Runs after the real video lines are gone, because it adds nothing while one is present. If
    // the offer had video, the answer keeps a line for it.
    AddDeclinedVideoLine(*m_localSdp);
}

void SipCall::AddDeclinedVideoLine(SdpContents& sdp) const
{
    if (m_declinedVideoFormat.empty())
        return;
    for (const SdpMedium& medium : sdp.Media())
        if (sipusage::EqualsNoCase(medium.Name(), "video"))
            return;
    // Port 0 declines the medium, and the line still needs a format: for an offer of "m=video 5000
    // RTP/AVP 34" the answer says "m=video 0 RTP/AVP 34".
    SdpMedium declined("video", 0, "RTP/AVP");
    declined.AddFormat(m_declinedVideoFormat);
    sdp.AddMedium(std::move(declined));
}

void SipCall::SetVideoParams(const std::vector<CIFResolution>& sizes, int bitRate, CallManagerVideoFrameFn callback)
{
    // Only stores the settings; they take effect at the next BuildSdp or StartVideo, not on a
    // stream already running.
    m_videoEnabled = true;
    // Replaced, not appended: a call switched on twice would offer every size twice.
    m_cifResolutions = sizes;
    m_videoBitRate = bitRate;
    m_frameCallback = callback;
}

void SipCall::NewSrtpKey()
{
    // RAND_bytes returns 1 on success; with any other result the buffer cannot be relied on as a
    // key.
    if (RAND_bytes(m_localKey.data(), static_cast<int>(m_localKey.size())) != 1) {
        // A predictable key would be no key: the call offers one nobody can use.
        KQ_ERR("NewSrtpKey: no random bytes");
        m_localKey.fill(0);
    }
}

void SipCall::SetRemoteCryptoAttr(const SdpCryptoAttr& attribute)
{
    // Stored even when invalid, so an earlier valid attribute does not linger: StartMedia and
    // BuildSdp both decide by m_remoteCrypto.IsValid().
    m_remoteCrypto = attribute;
    if (!attribute.IsValid())
        return;
    // The suite name gives the tag in bits, the stream wants bytes: 32 / 8 = 4 and 80 / 8 = 10.
    switch (attribute.GetSuite()) {
    case SdpCryptoAttr::AES_CM_128_HMAC_SHA1_32: m_remoteTagLength = 4; break;
    case SdpCryptoAttr::AES_CM_128_HMAC_SHA1_80: m_remoteTagLength = 10; break;
    default: KQ_INFO("SetRemoteCryptoAttr: unsupported suite"); break;
    }
    m_remoteKey = attribute.GetKey();
}

void SipCall::BuildFaxSdp(const std::string& sessionName, const std::string& originUser, const std::string& uri,
                          const std::string& email, const FaxCap& capabilities)
{
    (void)uri;
    (void)email;
    const std::string address = SdpAddressText();
    // A mapped port of 0 means no public mapping is known, and the local port is written.
    const uint16_t port = m_mappedAudioPort != 0 ? m_mappedAudioPort : m_audioPort;
    const std::string text = "v=0\r\no=" + SdpField(originUser, true) + " 0 " + std::to_string(m_sdpVersion) +
                             " IN IP4 " + address + "\r\ns=" + SdpField(sessionName, false) + "\r\nc=IN IP4 " +
                             address + "\r\nt=0 0\r\n" + capabilities.WriteSdp(port);
    // The capabilities come as SDP text, so the whole body is composed as text and parsed back
    // into the form that LocalSdpBody and the direction methods work on. A failed parse leaves the
    // previous local SDP in place.
    std::optional<SdpContents> sdp = SdpContents::Parse(text.data(), text.size());
    if (!sdp) {
        KQ_ERR("BuildFaxSdp: the image SDP does not read back");
        return;
    }
    m_localSdp = std::make_unique<SdpContents>(std::move(*sdp));
    m_sdpBuilt = true;
}

std::string SipCall::FaxIdentifier() const
{
    // The cast gives null both for a missing user and for one that is not a SipUser; either way
    // the identifier is empty.
    const auto* account = dynamic_cast<const SipUser*>(GetUser());
    return account ? account->GetFaxIdentifier() : std::string();
}

int SipCall::StartFaxReceive(const FaxCap& capabilities, int resolutionMode)
{
    if (GetState() != CALL_FAX_OFFERED)
        return -2;
    // The audio stream must release its socket first, because the fax stream is opened on the same
    // local port.
    TearDown(true);
    if (m_faxDocument || m_udptlStream)
        return -2;
    // Created before the stream, which receives a raw pointer to it; for the same reason the
    // stream is reset first wherever both go.
    m_faxDocument = std::make_unique<FaxDocWriter>(m_faxFileName, resolutionMode, GetEventQueue(), GetHandle());
    m_udptlStream = std::make_unique<UdptlStream>(0, m_audioPort, m_remoteAudio.GetAddress(), m_remoteAudio.GetPort(),
                                                  capabilities, GetHandle(), GetEventQueue(), m_faxDocument.get());
    // Set before anything starts, so a failed start still leaves the call in CALL_FAX_RECEIVING;
    // the caller sees the failure from the result.
    SetState(CALL_FAX_RECEIVING);
    // The writer is started ahead of the stream, so it is ready when the first page arrives.
    m_faxDocument->Start();
    const int started = m_udptlStream->Start(UdptlStream::kReceive, m_faxFileName, nullptr, FaxIdentifier());
    if (started != 0) {
        // No stream will ever end the writer's input: both go now.
        m_udptlStream.reset();
        m_faxDocument.reset();
    }
    return started;
}

int SipCall::StartFaxSend(const FaxCap& capabilities)
{
    if (GetState() != CALL_FAX_OFFER_SENT)
        return -2;
    // As for receiving, the audio stream gives up the port that the fax stream is about to use.
    TearDown(true);
    if (m_udptlStream)
        return -2;
    m_udptlStream = std::make_unique<UdptlStream>(0, m_audioPort, m_remoteAudio.GetAddress(), m_remoteAudio.GetPort(),
                                                  capabilities, GetHandle(), GetEventQueue(), nullptr);
    SetState(CALL_FAX_SENDING);
    // The page list leaves the queue as a raw pointer and goes to the fax stream; it is null when
    // no converted document was set.
    lnode* pages = m_faxPages ? m_faxPages->Release() : nullptr;
    return m_udptlStream->Start(UdptlStream::kTransmit, m_faxFileName, pages, FaxIdentifier());
}

int SipCall::SendRtpDtmf(int digit)
{
    // The range is checked before the cast to one byte, where 256 would silently become digit 0.
    if (!OneOf(GetState(), {CALL_EARLY_MEDIA, CALL_CONNECTED}) || !m_rtpStream || digit < 0 || digit > 255)
        return -2;
    return m_rtpStream->SendDtmf(static_cast<uint8_t>(digit), kDtmfDurationMs);
}

void SipCall::SetAttendedTransfer(uint64_t otherCall)
{
    m_transferState = kTransferAttended;
    m_attendedTransferCall = otherCall;
}

void SipCall::SetBlindTransfer(const std::string& targetText, const sipusage::NameAddr& target)
{
    // Both forms are kept: the text as given and the parsed address.
    m_transferState = kTransferBlind;
    m_transferTargetText = targetText;
    m_transferTarget = target;
}

void SipCall::ClearTransfer()
{
    // The "none" state has to be set by name: zero would mean kTransferBlind. The call handle
    // likewise goes back to kNoCall, not to 0.
    m_transferState = kTransferNone;
    m_attendedTransferCall = kNoCall;
    m_transferTargetText.clear();
    m_transferTarget = sipusage::NameAddr();
}

void SipCall::StoreRefer(const sipusage::ServerSubscriptionHandle& subscription, const sipusage::SipMessage& refer,
                         double arrived)
{
    // The request is copied, so it outlives the message being handled. A second REFER overwrites
    // the first.
    m_referSubscription = subscription;
    m_referRequest = std::make_shared<sipusage::SipMessage>(refer);
    m_referArrived = arrived;
}

void SipCall::ClearRefer()
{
    m_referSubscription = sipusage::ServerSubscriptionHandle();
    // HasRefer tests this pointer, so resetting it is what marks the REFER as dealt with.
    m_referRequest.reset();
    m_referArrived = 0;
}

void SipCall::SetPayloads(uint8_t audio, uint8_t event, uint8_t peerAudio, uint8_t peerEvent)
{
    // The first pair holds our own numbers, the second the peer's. kNoPayload (255) in the peer's
    // audio number makes StartMedia fall back to ours.
    m_audioPayload = audio;
    m_eventPayload = event;
    m_peerAudioPayload = peerAudio;
    m_peerEventPayload = peerEvent;
}

// --- SDP --------------------------------------------------------------------

std::string SipCall::SdpAddressText() const
{
    // A mapped address of 0 means no public mapping, and the local interface address is used.
    return DottedQuad(m_mappedAudioAddress != 0 ? m_mappedAudioAddress : m_localAddress);
}

void SipCall::BuildSdp(const std::string& sessionName, const std::string& originUser, const std::string& uri,
                       const std::string& email, const std::list<int>& codecs)
{
    (void)uri;
    (void)email;
    const std::string address = SdpAddressText();
    auto sdp = std::make_unique<SdpContents>();
    SdpContents::Origin& origin = sdp->GetOrigin();
    origin.user = SdpField(originUser, true);
    origin.sessionId = "0";
    // Provisional: LocalSdpBody writes the version again when the body is handed out, and raises
    // it if the content changed.
    origin.version = std::to_string(m_sdpVersion);
    origin.address = address;
    sdp->SetSessionName(SdpField(sessionName, false));
    sdp->SetConnection(SdpConnection{"IN", "IP4", address});

    const uint16_t audioPort = m_mappedAudioPort != 0 ? m_mappedAudioPort : m_audioPort;
    const uint16_t videoPort = m_mappedVideoPort != 0 ? m_mappedVideoPort : m_videoPort;
    SdpMedium audio("audio", audioPort, m_srtpMode != 0 ? "RTP/SAVP" : "RTP/AVP");
    SdpMedium video("video", videoPort, "RTP/AVP");
    // Looked up over the whole list before the loop, since the iLBC line is written at the first
    // iLBC entry. With 30 ms first and 20 ms last, there is one line, in first place, saying
    // "mode=20".
    const bool has20msIlbc = std::find(codecs.begin(), codecs.end(), CODEC_ILBC_20) != codecs.end();
    bool ilbcWritten = false;
    for (int id : codecs) {
        // Guards the table lookup below; ids outside the table are left out of the offer.
        if (id < 0 || id >= kAudioCodecCount)
            continue;
        SdpCodec codec;
        if (IsIlbc(id)) {
            // One line for both modes; a 20 ms entry anywhere asks for 20 ms.
            if (ilbcWritten)
                continue;
            ilbcWritten = true;
            codec.parameters = has20msIlbc ? "mode=20" : "mode=30";
        } else if (id == CODEC_TELEPHONE_EVENT) {
            // Telephone events are offered only in DTMF mode 1; in other modes the list may
            // contain the id without effect.
            if (GetDtmfMode() != 1)
                continue;
            // Events 0 to 15 are the ten digits, star, pound and the letters A to D.
            codec.parameters = "0-15";
        } else if (id == CODEC_H263_1998) {
            H263Params h263(m_cifResolutions);
            // MAXBR counts in units of 100 bit/s, so 128000 is written as 1280; the division
            // rounds down.
            h263.maxBr = m_videoBitRate / 100;
            codec.parameters = h263.ToFmtp();
        }
        const AudioCodecInfo& info = AudioCodecs[id];
        codec.name = info.Name;
        codec.rate = static_cast<uint32_t>(info.ClockRate);
        codec.payloadType = info.PayloadType;
        // An answer repeats the peer's dynamic numbers. The one iLBC line
        // stands for both modes, so either mode chosen counts as this one.
        const bool chosen = id == GetCodec() || (IsIlbc(id) && IsIlbc(GetCodec()));
        // Codecs with a fixed payload number keep it. For a dynamic one the peer's number wins: if
        // the peer calls the chosen codec 102, our line says 102 whatever the table holds.
        if (chosen && info.Dynamic && m_peerAudioPayload != kNoPayload)
            codec.payloadType = m_peerAudioPayload;
        if (id == CODEC_TELEPHONE_EVENT && GetCodec() != kNoCodec && m_peerEventPayload != kNoPayload)
            codec.payloadType = m_peerEventPayload;
        if (id == m_videoCodec && info.Dynamic && m_peerVideoPayload != kNoPayload)
            codec.payloadType = m_peerVideoPayload;
        // Telephone events go on the audio line with the voice codecs. A video codec is dropped
        // while video is off, and an id that fits neither test is written nowhere.
        if (id == CODEC_TELEPHONE_EVENT || IsIaxCodec(static_cast<unsigned>(id)))
            audio.AddCodec(codec);
        else if (m_videoEnabled && IsVideoCodec(static_cast<unsigned>(id)))
            video.AddCodec(codec);
    }
    audio.AddAttribute(DirectionName(m_direction));
    if (m_srtpMode == 1) {
        // Answering: one line that repeats the peer's tag and suite, but carries our own key, the
        // one StartMedia gives the stream for sending.
        if (m_remoteCrypto.IsValid()) {
            audio.AddAttribute("crypto",
                               SdpCryptoAttr(m_remoteCrypto.GetTag(), m_remoteCrypto.GetSuite(), m_localKey.data())
                                   .Format());
        } else {
            // Offering: both suites with the same key under tags 1 and 2, the longer tag first as
            // the preferred one.
            audio.AddAttribute("crypto",
                               SdpCryptoAttr(1, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_80, m_localKey.data()).Format());
            audio.AddAttribute("crypto",
                               SdpCryptoAttr(2, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_32, m_localKey.data()).Format());
        }
    }
    sdp->AddMedium(std::move(audio));
    // A video line needs at least one format, so enabled video without a usable codec in the list
    // produces no line.
    if (m_videoEnabled && !video.Formats().empty()) {
        video.AddAttribute(DirectionName(m_direction));
        sdp->AddMedium(std::move(video));
    }
    AddDeclinedVideoLine(*sdp);
    m_localSdp = std::move(sdp);
    m_sdpBuilt = true;
}

sipusage::MessageBody SipCall::LocalSdpBody()
{
    if (!m_localSdp)
        return {};
    // Encoding with the current version first makes the comparison show real changes only. Say
    // version 0 was sent and a hold then edits the SDP: the text differs, and version 1 goes out.
    // Asked again unchanged, the same text with version 1 is returned.
    m_localSdp->GetOrigin().version = std::to_string(m_sdpVersion);
    std::string body = m_localSdp->Encode();
    if (!m_lastSdpBody.empty() && body != m_lastSdpBody) {
        ++m_sdpVersion;
        m_localSdp->GetOrigin().version = std::to_string(m_sdpVersion);
        body = m_localSdp->Encode();
    }
    // Every call counts as handing out a body, so call this only for a body that will be sent;
    // otherwise the version can rise past what the peer has seen.
    m_lastSdpBody = body;
    return {"application/sdp", body};
}

int SipCall::SetSdpDirection(int direction)
{
    // Without an SDP the stored direction is not changed either, so a later BuildSdp writes the
    // old one.
    if (!m_localSdp)
        return -2;
    m_direction = direction;
    for (SdpMedium& medium : m_localSdp->Media()) {
        // Clears all four direction attributes and remembers the lowest position reported, so the
        // new one lands where the old one stood; it stays -1 if the medium had none. This runs for
        // every medium, video included.
        int at = -1;
        for (const char* name : {"sendrecv", "recvonly", "sendonly", "inactive"}) {
            const int found = medium.Clear(name);
            if (found >= 0 && (at < 0 || found < at))
                at = found;
        }
        medium.InsertAttribute(at, SdpAttribute{DirectionName(direction), {}, false});
    }
    return 0;
}

int SipCall::SetHoldSdp()
{
    if (!m_localSdp)
        return -2;
    // Sets m_direction as well, so an SDP rebuilt during the hold still says sendonly.
    SetSdpDirection(kSendOnly);
    // The all-zero connection address is the older way to signal hold, for peers that do not read
    // the direction attribute. With m_directionHold set, the attribute alone is used and the
    // address stays.
    if (!m_directionHold)
        m_localSdp->SetConnection(SdpConnection{"IN", "IP4", "0.0.0.0"});
    return 0;
}

int SipCall::RestoreSdpAddress()
{
    if (!m_localSdp)
        return -2;
    // Undoes SetHoldSdp in the same SDP object, without rebuilding it, so the codec lines and
    // crypto attributes stay as negotiated.
    SetSdpDirection(kSendRecv);
    // Also when the hold kept the address: the public mapping may have been
    // refreshed while the call was held, and the peer must send to the
    // address and port mapped now.
    m_localSdp->SetConnection(SdpConnection{"IN", "IP4", SdpAddressText()});
    for (SdpMedium& medium : m_localSdp->Media()) {
        if (sipusage::EqualsNoCase(medium.Name(), "audio")) {
            // Only the first audio line gets the port; video lines keep the port they were built
            // with.
            medium.SetPort(m_mappedAudioPort != 0 ? m_mappedAudioPort : m_audioPort);
            break;
        }
    }
    return 0;
}
