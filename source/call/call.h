// The engine's call, apart from its signalling protocol: identity and texts,
// codec and codec object, media direction, recording, conference membership
// and the call state machine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "call/c_error_description.h"
#include "call/media_stream_slot.h"
#include "codecs/audio_codec.h"

class ApplEventQueue;
class ConferenceLink;
class User;
namespace VlmMedia {
class FileMediaStreamSource;
}

enum CallState : int {
    CALL_NEW = 0,
    CALL_INCOMING = 1,
    CALL_OUTGOING = 2,
    CALL_ALERTING = 3,
    CALL_REMOTE_RINGING = 4,
    CALL_REJECTED = 5,
    CALL_REMOTE_REJECTED = 6,
    CALL_EARLY_MEDIA = 7,
    CALL_CONNECTED = 8,
    CALL_HELD = 9,
    CALL_TRANSFERRING = 10,
    CALL_HELD_BY_REMOTE = 11,
    CALL_TRANSFER_REQUESTED = 12,
    CALL_REPLACING = 13,
    CALL_AWAITING_OFFER = 14,
    CALL_FAX_OFFERED = 15,
    CALL_FAX_RECEIVING = 16,
    CALL_FAX_OFFER_SENT = 17,
    CALL_FAX_SENDING = 18,
    CALL_VIDEO_OFFERED = 19,
    CALL_VIDEO_OFFER_SENT = 20,
    CALL_TERMINATED = 21,
};

// No lock of its own: the owning manager serialises every use under its calls
// mutex (the SIP user agent's or the IAX2 manager's). The subclasses call a
// base transition first and add their signalling and media work only when it
// returned 0. Transitions return 0 when they took place and -2 when refused;
// a refused transition changes nothing unless noted.
class Call : public CErrorDescription {
public:
    static constexpr int kProtocolSip = 0;
    static constexpr int kProtocolIax = 1;
    static constexpr int kProtocolUnset = 255;
    static constexpr int kRecordingModeUnset = 255;
    // Recordings are written at the engine's base rate.
    static constexpr int kRecordingSampleRate = 8000;

    // `account` is not owned; its id and user name are copied now.
    Call(User* account, uint64_t handle, ApplEventQueue* queue);
    ~Call() override;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The codec object for a codec id, or null for an id without one (or a
    // coder that could not be made).
    static std::unique_ptr<AudioCodec> CreateCodec(int codecId);

    virtual int Incoming(const char* remoteParty);
    virtual int Alerting();
    virtual int Reject();
    virtual int IncomingAccept();
    virtual int Outgoing(const char* remoteParty);
    virtual int RemoteRinging();
    virtual int EarlyMedia();
    virtual int RemoteRejected();
    virtual int Answered();
    virtual int Hold();
    virtual int Unhold();
    virtual int Hangup();
    virtual int Transfer(const char* target);
    virtual int TransferAttended();
    virtual int IncomingHold();
    virtual int IncomingUnhold();
    virtual int TransferRequested();

    virtual int OpenRecording(const char* fileName, int mode);
    virtual int StartRecording();
    virtual int StopRecording();
    virtual int CloseRecording();

    // Makes the codec object match the codec id, unless it already does.
    virtual void UpdateCodec();

    virtual int JoinConference(uint64_t conferenceId, ConferenceLink* conference);
    virtual int LeaveConference();

    int GetState() const { return m_state; }
    int GetPreviousState() const { return m_previousState; }
    int GetProtocol() const { return m_protocol; }
    uint64_t GetUserId() const { return m_accountId; }
    uint64_t GetHandle() const { return m_handle; }
    const std::string& GetRemoteParty() const { return m_remoteParty; }
    const std::string& GetLocalUser() const { return m_localUser; }
    int GetCodec() const { return m_codecId; }
    User* GetUser() const { return m_account; }
    AudioCodec* GetCodecObject() const { return m_codec.get(); }
    bool GetMediaHeld() const { return m_mediaHeld; }
    const std::string& GetRemoteUser() const { return m_remoteUser; }
    const std::string& GetRemoteUri() const { return m_remoteUri; }
    const std::string& GetCalledUser() const { return m_calledUser; }
    int GetDtmfMode() const { return m_dtmfMode; }
    bool& GetTransferTargetFlag() { return m_transferTarget; }

    void SetCodec(int codecId) { m_codecId = codecId; }
    // Stores the state without any check; returns the state it replaced.
    int SetState(int state);
    void SetProtocol(int protocol) { m_protocol = protocol; }
    void SetRemoteParty(std::string_view text) { m_remoteParty = text; }
    void SetLocalUser(std::string_view text) { m_localUser = text; }
    void SetRemoteUser(std::string_view text) { m_remoteUser = text; }
    // A null C string leaves an empty text.
    void SetRemoteUser(const char* text) { m_remoteUser = text ? text : ""; }
    void SetRemoteUri(std::string_view text) { m_remoteUri = text; }
    void SetCalledUser(std::string_view text) { m_calledUser = text; }
    void SetCalledUser(const char* text) { m_calledUser = text ? text : ""; }
    void SetDtmfMode(int mode) { m_dtmfMode = mode; }

    bool GetReceiveOn() const { return m_receiveOn; }
    bool GetSendOn() const { return m_sendOn; }
    void SetMediaHeld(bool held) { m_mediaHeld = held; }
    bool GetVideoOffered() const { return m_videoOffered; }
    void SetVideoOffered(bool offered) { m_videoOffered = offered; }
    bool IsInConference() const { return m_inConference; }
    uint64_t GetConferenceId() const { return m_conferenceId; }
    ConferenceLink* GetConference() const { return m_conference; }
    // The call's audio stream as a conference mixer reaches it; the subclass
    // publishes each stream it makes and withdraws it before it goes.
    MediaStreamSlot& AudioStreamSlot() { return m_audioSlot; }
    ApplEventQueue* GetEventQueue() const { return m_eventQueue; }
    int GetMediaDscp() const { return m_mediaDscp; }
    void SetMediaDscp(int dscp) { m_mediaDscp = dscp; }
    int GetSignalDscp() const { return m_signalDscp; }
    void SetSignalDscp(int dscp) { m_signalDscp = dscp; }
    int GetRecordingMode() const { return m_recordingMode; }
    bool GetRecordingRunning() const { return m_recordingRunning; }
    VlmMedia::FileMediaStreamSource* GetRecordingSource() const { return m_recording.get(); }

protected:
    void SetMedia(bool on)
    {
        m_receiveOn = on;
        m_sendOn = on;
    }
    void SetReceiveOn(bool on) { m_receiveOn = on; }
    // A transition: the old state becomes the previous one.
    void MoveTo(int state);
    // Hands the codec object over (to what still runs a stream of it); the
    // call has none afterwards until one is made for it again.
    std::unique_ptr<AudioCodec> ReleaseCodecObject() { return std::move(m_codec); }

private:
    bool CodecServesCurrentId() const { return m_codec && m_codec->GetCodecId() == m_codecId; }

    bool m_receiveOn = false;
    bool m_sendOn = false;
    std::string m_recordingFileName;
    std::unique_ptr<VlmMedia::FileMediaStreamSource> m_recording;
    int m_recordingMode = kRecordingModeUnset;
    bool m_recordingRunning = false;
    std::unique_ptr<AudioCodec> m_codec;
    int m_codecId = 255;
    ApplEventQueue* m_eventQueue;
    bool m_inConference = false;
    uint64_t m_conferenceId = static_cast<uint64_t>(-1);
    ConferenceLink* m_conference = nullptr;
    int m_previousState = CALL_NEW;
    bool m_mediaHeld = false;
    bool m_transferTarget = false;
    bool m_videoOffered = false;
    uint64_t m_accountId;
    uint64_t m_handle;
    User* m_account;
    int m_state = CALL_NEW;
    int m_protocol = kProtocolUnset;
    std::string m_remoteParty;
    std::string m_remoteUser;
    std::string m_remoteUri;
    std::string m_calledUser;
    std::string m_localUser;
    int m_dtmfMode = 1;
    int m_mediaDscp = -1;
    int m_signalDscp = -1;
    MediaStreamSlot m_audioSlot;
};
