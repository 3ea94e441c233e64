// The call state machine and the call's codec, recording and conference state.
#include "call/call.h"

#include <initializer_list>

#include "audio/file_media_stream_source.h"
#include "call/user.h"
#include "codecs/audio_codecs.h"
#include "codecs/codec_alaw.h"
#include "codecs/codec_g726.h"
#include "codecs/codec_g729ab.h"
#include "codecs/codec_gsm.h"
#include "codecs/codec_ilbc.h"
#include "codecs/codec_speex.h"
#include "codecs/codec_ulaw.h"
#include "call/conference_link.h"

namespace {

// The settings every Speex call runs with.
constexpr bool kSpeexEnhancement = true;
constexpr bool kSpeexVbr = false;
constexpr int kSpeexAbr = 0;
constexpr int kSpeexComplexity = 3;
constexpr float kSpeexQuality = 4.0f;
// The iLBC decoder's enhancer is on for both frame modes.
constexpr bool kIlbcEnhancer = true;

bool OneOf(int state, std::initializer_list<int> states)
{
    for (int s : states) {
        if (s == state)
            return true;
    }
    return false;
}

}  // namespace

Call::Call(User* account, uint64_t handle, ApplEventQueue* queue)
    : m_eventQueue(queue),
      m_accountId(account ? account->GetId() : 0),
      m_handle(handle),
      m_account(account),
      m_localUser(account ? account->GetUserName() : std::string())
{
}

Call::~Call()
{
    if (m_inConference && m_conference)
        m_conference->RemoveCall(this);
    m_codec.reset();
    if (m_recording) {
        m_recording->Stop();
        m_recording->Close();
        m_recording.reset();
    }
}

std::unique_ptr<AudioCodec> Call::CreateCodec(int codecId)
{
    std::unique_ptr<AudioCodec> codec;
    switch (codecId) {
    case CODEC_PCMU:
        codec = std::make_unique<CodecUlaw>();
        break;
    case CODEC_GSM:
        codec = std::make_unique<CodecGsm>();
        break;
    case CODEC_PCMA:
        codec = std::make_unique<CodecAlaw>();
        break;
    case CODEC_G729:
        codec = std::make_unique<CodecG729AB>();
        break;
    case CODEC_SPEEX_NB:
    case CODEC_SPEEX_WB:
    case CODEC_SPEEX_UWB:
        codec = std::make_unique<CodecSpeex>(kSpeexEnhancement, static_cast<int>(AudioCodecs[codecId].ClockRate),
                                             kSpeexVbr, kSpeexAbr, kSpeexComplexity, kSpeexQuality);
        break;
    case CODEC_ILBC_30:
        codec = std::make_unique<CodeciLBC>(true, kIlbcEnhancer);
        break;
    case CODEC_ILBC_20:
        codec = std::make_unique<CodeciLBC>(false, kIlbcEnhancer);
        break;
    case CODEC_G726_32:
        codec = std::make_unique<CodecG726>();
        break;
    default:
        return nullptr;
    }
    if (!codec->IsReady())
        return nullptr;
    return codec;
}

void Call::MoveTo(int state)
{
    m_previousState = m_state;
    m_state = state;
}

int Call::SetState(int state)
{
    const int old = m_state;
    MoveTo(state);
    return old;
}

int Call::Incoming(const char* remoteParty)
{
    if (m_state != CALL_NEW || !remoteParty)
        return -2;
    m_remoteParty = remoteParty;
    MoveTo(CALL_INCOMING);
    return 0;
}

int Call::Outgoing(const char* remoteParty)
{
    if (m_state != CALL_NEW || !remoteParty)
        return -2;
    m_remoteParty = remoteParty;
    MoveTo(CALL_OUTGOING);
    return 0;
}

int Call::Alerting()
{
    if (!OneOf(m_state, {CALL_NEW, CALL_INCOMING}))
        return -2;
    MoveTo(CALL_ALERTING);
    return 0;
}

int Call::Reject()
{
    if (!OneOf(m_state, {CALL_NEW, CALL_INCOMING, CALL_ALERTING}))
        return -2;
    MoveTo(CALL_REJECTED);
    return 0;
}

int Call::RemoteRinging()
{
    if (!OneOf(m_state, {CALL_NEW, CALL_OUTGOING}))
        return -2;
    MoveTo(CALL_REMOTE_RINGING);
    return 0;
}

int Call::IncomingAccept()
{
    if (!OneOf(m_state, {CALL_NEW, CALL_INCOMING, CALL_ALERTING, CALL_REPLACING, CALL_AWAITING_OFFER}))
        return -2;
    if (m_codecId == kNoCodec || m_inConference)
        return -2;
    MoveTo(CALL_CONNECTED);
    SetMedia(true);
    m_codec = CreateCodec(m_codecId);
    return 0;
}

int Call::EarlyMedia()
{
    // Early media is ringing with sound: whatever came before, the call passes
    // through remote ringing, even when the conference check then refuses it.
    if (!OneOf(m_state, {CALL_NEW, CALL_OUTGOING}))
        MoveTo(CALL_REMOTE_RINGING);
    if (m_inConference)
        return -2;
    MoveTo(CALL_EARLY_MEDIA);
    m_codec = CreateCodec(m_codecId);
    m_receiveOn = true;
    return 0;
}

int Call::RemoteRejected()
{
    if (!OneOf(m_state, {CALL_NEW, CALL_OUTGOING, CALL_REMOTE_RINGING, CALL_EARLY_MEDIA}) || m_inConference)
        return -2;
    if (m_state == CALL_EARLY_MEDIA)
        SetMedia(false);
    MoveTo(CALL_REMOTE_REJECTED);
    return 0;
}

int Call::Answered()
{
    if (!OneOf(m_state, {CALL_NEW, CALL_OUTGOING, CALL_REMOTE_RINGING, CALL_EARLY_MEDIA}) || m_inConference)
        return -2;
    // Early media made a codec object for the codec it saw; the answer may
    // have chosen another. Before it, any object the subclass set up stays.
    const bool needNew = m_state == CALL_EARLY_MEDIA ? !CodecServesCurrentId() : !m_codec;
    if (needNew) {
        std::unique_ptr<AudioCodec> codec = CreateCodec(m_codecId);
        if (!codec)
            return -2;
        m_codec = std::move(codec);
    }
    MoveTo(CALL_CONNECTED);
    SetMedia(true);
    return 0;
}

int Call::Hold()
{
    if (m_state != CALL_CONNECTED)
        return -2;
    MoveTo(CALL_HELD);
    if (!m_inConference)
        SetMedia(false);
    m_mediaHeld = false;
    return 0;
}

int Call::Unhold()
{
    if (!OneOf(m_state, {CALL_HELD, CALL_TRANSFERRING}))
        return -2;
    MoveTo(CALL_CONNECTED);
    if (!m_inConference)
        SetMedia(true);
    return 0;
}

int Call::IncomingHold()
{
    if (m_state != CALL_CONNECTED)
        return -2;
    MoveTo(CALL_HELD_BY_REMOTE);
    if (!m_inConference)
        SetMedia(false);
    return 0;
}

int Call::IncomingUnhold()
{
    if (!OneOf(m_state, {CALL_HELD_BY_REMOTE, CALL_TRANSFER_REQUESTED}))
        return -2;
    MoveTo(CALL_CONNECTED);
    if (!m_inConference)
        SetMedia(true);
    return 0;
}

int Call::Transfer(const char* target)
{
    if (!OneOf(m_state, {CALL_CONNECTED, CALL_HELD}) || !target)
        return -2;
    MoveTo(CALL_TRANSFERRING);
    return 0;
}

int Call::TransferAttended()
{
    MoveTo(CALL_TRANSFERRING);
    if (!m_inConference)
        SetMedia(false);
    return 0;
}

int Call::TransferRequested()
{
    if (!OneOf(m_state, {CALL_CONNECTED, CALL_HELD_BY_REMOTE}))
        return -2;
    MoveTo(CALL_TRANSFER_REQUESTED);
    return 0;
}

int Call::Hangup()
{
    const int old = m_state;
    MoveTo(CALL_TERMINATED);
    if (m_inConference) {
        const int result = m_conference ? m_conference->RemoveCall(this) : 0;
        m_inConference = false;
        m_conference = nullptr;
        return result;
    }
    // States with media running stop it; states that never had a session to
    // end report the hang-up as refused, though the call has ended all the same.
    switch (old) {
    case CALL_EARLY_MEDIA:
    case CALL_CONNECTED:
    case CALL_HELD:
    case CALL_TRANSFERRING:
    case CALL_HELD_BY_REMOTE:
    case CALL_TRANSFER_REQUESTED:
    case CALL_FAX_RECEIVING:
    case CALL_FAX_SENDING:
    case CALL_VIDEO_OFFERED:
    case CALL_VIDEO_OFFER_SENT:
        SetMedia(false);
        return 0;
    case CALL_INCOMING:
    case CALL_OUTGOING:
    case CALL_ALERTING:
    case CALL_REMOTE_RINGING:
    case CALL_FAX_OFFERED:
    case CALL_FAX_OFFER_SENT:
        return 0;
    default:
        return -2;
    }
}

int Call::OpenRecording(const char* fileName, int mode)
{
    if (m_recording || !fileName || static_cast<unsigned>(m_codecId) >= kAudioCodecCount)
        return -2;
    m_recordingFileName = fileName;
    m_recording = std::make_unique<VlmMedia::FileMediaStreamSource>(1, fileName, false, kRecordingSampleRate);
    m_recordingMode = mode;
    return m_recording->Open();
}

int Call::StartRecording()
{
    if (!m_recording || m_recordingRunning)
        return -2;
    const int result = m_recording->Start();
    m_recordingRunning = true;
    return result;
}

int Call::StopRecording()
{
    if (!m_recording || !m_recordingRunning)
        return -2;
    const int result = m_recording->Stop();
    m_recordingRunning = false;
    return result;
}

int Call::CloseRecording()
{
    if (!m_recording)
        return -2;
    const int result = m_recording->Close();
    m_recording.reset();
    m_recordingFileName.clear();
    m_recordingRunning = false;
    return result;
}

void Call::UpdateCodec()
{
    if (CodecServesCurrentId())
        return;
    m_codec = CreateCodec(m_codecId);
}

int Call::JoinConference(uint64_t conferenceId, ConferenceLink* conference)
{
    if (m_inConference || !conference)
        return -2;
    m_conferenceId = conferenceId;
    m_conference = conference;
    m_inConference = true;
    return 0;
}

int Call::LeaveConference()
{
    if (!m_inConference)
        return -2;
    m_inConference = false;
    m_conference = nullptr;
    return 0;
}
