// The IAX2 call: state transitions with their signalling, the voice stream's life, and the core's call events.
#include "iax/iax_call.h"

#include <cstring>
#include <string>

#include "audio/audio_device_driver.h"
#include "audio/file_media_stream_source.h"
#include "core/log.h"
#include "iax/iax_core_lock.h"
#include "iax/iax_engine_events.h"
#include "iax/iax_event.h"
#include "iax/iax_format_table.h"
#include "iax/iax_media_stream_source.h"
#include "iax/iax_session.h"
#include "iax/iax_signalling.h"
#include "iax/iax_transfer.h"
#include "iax/iax_user.h"

using VlmMedia::AudioDeviceDriver;
using VlmMedia::IaxMediaStreamSource;

namespace {

// Every IAX2 voice stream sends and receives.
constexpr uint32_t kBothDirections = 2;
// QUELCH asks the peer to play music on hold.
constexpr int kMusicOnHold = 1;
// The incoming call's remote party when the caller gives no name.
constexpr const char* kAnonymous = "anonymous";

bool Sent(int result)
{
    return result >= 0;
}

// One bit of the format table, which names a codec.
bool NamesCodec(uint32_t format)
{
    return format != 0 && (format & (format - 1)) == 0 && IaxFormatToCodec(format) != 255;
}

}  // namespace

IaxCall::IaxCall(IaxUser* account, uint64_t handle, iax2_session* session, int capability, int preferredFormat,
                 ApplEventQueue* queue)
    : Call(account, handle, queue),
      m_session(session),
      m_capability(capability),
      m_preferredFormat(preferredFormat)
{
    SetProtocol(kProtocolIax);
}

IaxCall::~IaxCall()
{
    RemoveVoiceStream();
    // A session the core already ended was forgotten then; any other one is
    // still ours, whatever state the call ended in.
    if (m_session)
        iax_with_core([this] { iax_session_destroy(m_session); });
}

void IaxCall::Post(uint32_t type, int32_t value)
{
    iaxevents::Post(GetEventQueue(), static_cast<ApplEventType>(type), GetHandle(), value);
}

void IaxCall::ForgetSession()
{
    RemoveVoiceStream();
    m_session = nullptr;
}

bool IaxCall::NewVoiceStream(bool registered)
{
    RemoveVoiceStream();
    AudioCodec* codec = GetCodecObject();
    auto stream = std::make_unique<IaxMediaStreamSource>(kBothDirections, codec, m_session);
    if (!codec || !m_session || stream->Open() != 0) {
        KQ_DEBUG("NewVoiceStream: call " << GetHandle() << " has no voice for codec " << GetCodec());
        return false;
    }
    stream->Start();
    if (GetRecordingRunning() && GetRecordingSource())
        stream->AttachRecorder(GetRecordingSource(), GetRecordingMode());
    m_voiceStream = std::move(stream);
    m_streamCodec = codec;
    if (registered)
        RegisterVoiceStream();
    return true;
}

void IaxCall::RegisterVoiceStream()
{
    if (!m_voiceStream)
        return;
    AudioDeviceDriver::AddInputStream(m_voiceStream.get());
    AudioDeviceDriver::AddOutputStream(m_voiceStream.get());
}

void IaxCall::UnregisterVoiceStream()
{
    if (!m_voiceStream)
        return;
    AudioDeviceDriver::RemoveOutputStream(m_voiceStream->GetId());
    AudioDeviceDriver::RemoveInputStream(m_voiceStream->GetId());
}

void IaxCall::RemoveVoiceStream()
{
    if (!m_voiceStream)
        return;
    // The driver (or the mixer) lets go of it before its rings are freed.
    UnregisterVoiceStream();
    m_voiceStream->Stop();
    m_voiceStream->Close();
    m_voiceStream.reset();
    m_streamCodec = nullptr;
}

void IaxCall::MuteVoiceStream(bool mute)
{
    if (!m_voiceStream)
        return;
    if (mute)
        m_voiceStream->Mute();
    else
        m_voiceStream->Unmute();
}

int IaxCall::Alerting()
{
    if (!m_session)
        return -2;
    if (int refused = Call::Alerting(); refused != 0)
        return refused;
    return Sent(iax_with_core([this] { return iax_tx_ringing(m_session); })) ? 0 : -2;
}

int IaxCall::Reject()
{
    if (!m_session)
        return -2;
    if (GetState() == CALL_EARLY_MEDIA || GetState() == CALL_CONNECTED) {
        if (int refused = Call::Hangup(); refused != 0)
            return refused;
        RemoveVoiceStream();
    } else if (int refused = Call::Reject(); refused != 0) {
        return refused;
    }
    const int busy = iax_with_core([this] { return iax_tx_busy(m_session); });
    const int hangup = iax_with_core([this] { return iax_tx_hangup(m_session, kBusyCause, kBusyCauseCode); });
    return Sent(busy) && Sent(hangup) ? 0 : -2;
}

int IaxCall::IncomingAccept()
{
    if (!m_session)
        return -2;
    if (int refused = Call::IncomingAccept(); refused != 0)
        return refused;
    NewVoiceStream(true);
    if (!Sent(iax_with_core([this] { return iax_tx_answer(m_session); })))
        return -2;
    Post(EVENT_CALL_CODEC_CHANGED, GetCodec());
    m_connectedPending = true;
    return 0;
}

int IaxCall::EarlyMedia()
{
    if (!m_session)
        return -2;
    if (int refused = Call::EarlyMedia(); refused != 0)
        return refused;
    NewVoiceStream(true);
    Post(EVENT_CALL_EARLY_MEDIA, GetCodec());
    return 0;
}

int IaxCall::Hold()
{
    if (!m_session)
        return -2;
    if (Call::Hold() != 0) {
        // Not connected yet: the hold waits for the answer, the peer hears nothing meanwhile.
        MuteVoiceStream(true);
        SetMediaHeld(true);
        m_resumeAfterTransfer = false;
        return 0;
    }
    RemoveVoiceStream();
    return Sent(iax_with_core([this] { return iax_tx_quelch(m_session, kMusicOnHold); })) ? 0 : -2;
}

int IaxCall::Unhold()
{
    if (!m_session)
        return -2;
    if (int refused = Call::Unhold(); refused != 0) {
        MuteVoiceStream(false);
        SetMediaHeld(false);
        m_resumeAfterTransfer = true;
        return refused;
    }
    if (GetState() == CALL_EARLY_MEDIA || GetState() == CALL_CONNECTED) {
        if (IsInConference()) {
            if (NewVoiceStream(false))
                m_voiceStream->SetSkewCompensation(false);
        } else {
            NewVoiceStream(true);
        }
    }
    const int sent = iax_with_core([this] { return iax_tx_unquelch(m_session); });
    m_resumeAfterTransfer = false;
    return Sent(sent) ? 0 : -2;
}

int IaxCall::Hangup()
{
    if (!m_session)
        return -2;
    RemoveVoiceStream();
    const int result = Call::Hangup();
    if (!Sent(iax_with_core([this] { return iax_tx_hangup(m_session, kUserHangupCause, 0); })))
        return -2;
    iax_with_core([this] { iax_session_destroy(m_session); });
    m_session = nullptr;
    return result;
}

int IaxCall::Transfer(const char* target)
{
    if (!m_session || !target)
        return -2;
    return Sent(iax_with_core([this, target] { return iax_tx_transfer(m_session, target); })) ? 0 : -2;
}

int IaxCall::TransferAttended(Call* other)
{
    if (!other || GetState() != CALL_HELD)
        return -2;
    return Call::TransferAttended();
}

int IaxCall::StartRecording()
{
    const int result = Call::StartRecording();
    if (result == 0 && m_voiceStream && GetRecordingSource())
        m_voiceStream->AttachRecorder(GetRecordingSource(), GetRecordingMode());
    return result;
}

int IaxCall::StopRecording()
{
    const int result = Call::StopRecording();
    if (result == 0 && m_voiceStream)
        m_voiceStream->DetachRecorder();
    return result;
}

int IaxCall::CloseRecording()
{
    if (m_voiceStream && GetRecordingSource())
        m_voiceStream->DetachRecorder();
    return Call::CloseRecording();
}

int IaxCall::JoinConference(uint64_t conferenceId, ConferenceLink* conference)
{
    const int result = Call::JoinConference(conferenceId, conference);
    if (result == 0 && m_voiceStream) {
        // The conference's mixer reads and writes the stream from now on, on its own clock.
        UnregisterVoiceStream();
        m_voiceStream->SetSkewCompensation(false);
    }
    return result;
}

int IaxCall::LeaveConference()
{
    const int result = Call::LeaveConference();
    if (result == 0 && m_voiceStream) {
        if (GetState() == CALL_EARLY_MEDIA || GetState() == CALL_CONNECTED)
            RegisterVoiceStream();
        m_voiceStream->SetSkewCompensation(AudioDeviceDriver::IsSkewCompensationEnabled());
    }
    return result;
}

int IaxCall::Dial(const char* target, int encryption)
{
    if (!m_session)
        return -2;
    auto* account = static_cast<IaxUser*>(GetUser());
    std::string dial;
    if (!account->GetServer().empty()) {
        dial = account->GetServer();
        if (target && *target)
            dial += "/" + std::string(target);
    }
    const int sent = iax_with_core([&] {
        return iax_place_call(m_session, account->GetPhoneText().c_str(), account->GetDisplayName().c_str(),
                              account->GetUserName().c_str(), account->GetPassword().c_str(), dial.c_str(), nullptr,
                              m_preferredFormat, m_capability, encryption);
    });
    if (sent <= 0) {
        KQ_DEBUG("Dial: call " << GetHandle() << " to \"" << dial << "\" was not placed");
        return -2;
    }
    if (int refused = Outgoing(target); refused != 0)
        return refused;
    if (ApplEventQueue* queue = GetEventQueue()) {
        auto* record = new sMessageData_tag{};
        record->type = EVENT_CALL_CREATED;
        record->a1 = GetHandle();
        record->a2 = account->GetId();
        record->a3 = cell::Text(target ? target : "");
        queue->PostMessage(record);
    }
    return 0;
}

int IaxCall::ReturnToHold()
{
    if (GetState() != CALL_TRANSFERRING)
        return -2;
    SetState(CALL_HELD);
    return 0;
}

int IaxCall::DropMediaForTransfer()
{
    if (GetState() != CALL_TRANSFERRING)
        return -2;
    RemoveVoiceStream();
    return 0;
}

int IaxCall::SendDtmf(int8_t key)
{
    if (!m_session)
        return -2;
    if ((GetState() != CALL_EARLY_MEDIA && GetState() != CALL_CONNECTED) || key < 0 || key > 15)
        return -2;
    const char digit = kDtmfKeys[key];
    iax_with_core([this, digit] { return iax_tx_dtmf(m_session, digit); });
    return 0;
}

uint32_t IaxCall::ChooseFormat(uint32_t mask)
{
    // Best voice first; G.723.1 and G.726 are taken only as the caller's own choice.
    static constexpr uint32_t kOrder[] = {0x0002, 0x0200, 0x0004, 0x0008, 0x0400, 0x0100};
    for (uint32_t format : kOrder)
        if (mask & format)
            return format;
    return 0;
}

int IaxCall::OnNewCall(const iax2_event* event, bool unknownAccount)
{
    if (!event || !m_session)
        return -2;
    const iax2_ies& ies = event->ies;
    const int incoming = Incoming(ies.calling_name ? ies.calling_name : kAnonymous);
    if (ies.called_number)
        SetCalledUser(ies.called_number);
    if (ies.calling_number)
        SetRemoteUser(ies.calling_number);
    if (incoming != 0)
        return incoming;
    m_session = event->session;

    uint32_t format = static_cast<uint32_t>(m_capability) & ies.format;
    // A preferred format that is no single codec (a mask of several bits, or
    // a bit without a codec) is no choice: the common capability decides.
    if (!NamesCodec(format))
        format = ChooseFormat(format) ? ChooseFormat(format)
                                      : ChooseFormat(static_cast<uint32_t>(m_capability) & ies.capability);
    if (format == 0) {
        KQ_DEBUG("OnNewCall: call " << GetHandle() << " offers no codec of ours (format " << ies.format
                                    << ", capability " << ies.capability << ")");
        iax_with_core([this] { return iax_tx_reject(m_session, kNoCodecCause, kNoCodecCauseCode); });
        return -2;
    }
    SetCodec(IaxFormatToCodec(format));
    iax_with_core([this, format] { return iax_tx_accept(m_session, static_cast<int>(format)); });

    if (ApplEventQueue* queue = GetEventQueue()) {
        auto* record = new sMessageData_tag{};
        record->type = unknownAccount ? EVENT_INCOMING_CALL_UNKNOWN_USER : EVENT_INCOMING_CALL;
        record->a1 = GetHandle();
        record->a2 = GetUserId();
        record->a3 = cell::Text(GetRemoteParty());
        record->a4 = cell::Text(GetRemoteUser());
        record->a5 = cell::Text(GetRemoteUri());
        record->a6 = cell::Text(GetCalledUser());
        record->a10 = static_cast<uint32_t>(-1);
        queue->PostMessage(record);
    }
    Post(EVENT_CALL_CODEC_CHANGED, GetCodec());
    return 0;
}

int IaxCall::OnAccept(const iax2_event* event)
{
    if (!event || !m_session)
        return -2;
    SetCodec(IaxFormatToCodec(event->ies.format));
    Post(EVENT_CALL_CODEC_CHANGED, GetCodec());
    return 0;
}

int IaxCall::OnRinging(const iax2_event* event)
{
    if (!event || !m_session)
        return -2;
    const int result = RemoteRinging();
    if (result == 0)
        Post(EVENT_CALL_RINGING);
    return result;
}

int IaxCall::OnAnswer(const iax2_event* event)
{
    if (!event || !m_session)
        return -2;
    const int before = GetState();
    if (Answered() != 0)
        return -2;
    if (before == CALL_EARLY_MEDIA && m_voiceStream && m_streamCodec == GetCodecObject())
        MuteVoiceStream(false);
    else
        NewVoiceStream(true);  // also when the answer brought another codec than early media's
    Post(EVENT_CALL_CONNECTED, 1);
    if (GetMediaHeld())
        Hold();
    return -2;
}

int IaxCall::OnVoice(const iax2_event* event)
{
    if (!event || !m_session)
        return -2;
    const int before = GetState();
    if (before == CALL_OUTGOING || before == CALL_REMOTE_RINGING) {
        // The first voice starts early media; that frame itself is not played.
        if (int refused = EarlyMedia(); refused != 0)
            return refused;
    }
    if (before != CALL_EARLY_MEDIA && before != CALL_CONNECTED)
        return 0;
    if (before == CALL_CONNECTED && m_connectedPending) {
        Post(EVENT_CALL_CONNECTED, 0);
        m_connectedPending = false;
    }
    if (m_voiceStream)
        m_voiceStream->PutVoiceFrame(event);
    return 0;
}

int IaxCall::OnHangup(const iax2_event* event)
{
    if (!event || !m_session)
        return -2;
    const int result = Call::Hangup();
    if (result == 0) {
        RemoveVoiceStream();
        Post(EVENT_CALL_HANGUP, event->ies.causecode ? event->ies.causecode : kNormalClearing);
    }
    // The event's release ends the session: once, and without the call.
    ForgetSession();
    return result;
}

int IaxCall::OnReject(const iax2_event* event)
{
    if (!event || !m_session)
        return -2;
    int result;
    const int state = GetState();
    if (state == CALL_EARLY_MEDIA || state == CALL_CONNECTED || state == CALL_HELD || state == CALL_TRANSFERRING) {
        // The call stays as it was, silent, until the user hangs it up.
        RemoveVoiceStream();
        result = -2;
    } else {
        result = Call::Reject();
        if (result != 0)
            result = RemoteRejected();
    }
    Post(EVENT_CALL_REJECTED, event->ies.causecode);
    ForgetSession();
    return result;
}

int IaxCall::OnTimeout(const iax2_event* event)
{
    if (!event || !m_session)
        return -2;
    if (GetState() > CALL_REMOTE_REJECTED)
        return -2;
    Post(EVENT_CALL_FAILED, kTimeoutCode);
    return 0;
}
