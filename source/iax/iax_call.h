// The IAX2 call: a Call that drives one session of the protocol core and owns the call's voice stream.
#pragma once

#include <cstdint>
#include <memory>

#include "call/call.h"

class IaxUser;
struct iax2_event;
struct iax2_session;
namespace VlmMedia {
class IaxMediaStreamSource;
}

// Runs on the GUI thread (engine table) and the IAX thread (event handlers),
// always under the IAX2 manager's calls mutex; core calls are made under the
// core lock, never while stopping the voice stream (whose thread takes that
// lock for every frame). Owns m_session and m_voiceStream.
class IaxCall : public Call {
public:
    // DTMF key k goes out as the character at position k.
    static constexpr const char* kDtmfKeys = "0123456789*#ABCD";
    static constexpr uint64_t kNoTransferOrigin = ~uint64_t{0};
    // The hang-up texts and cause codes this side sends.
    static constexpr const char* kUserHangupCause = "User call hangup";
    static constexpr const char* kBusyCause = "Busy here";
    static constexpr int kBusyCauseCode = 17;
    static constexpr const char* kNoCodecCause = "No supported codec found";
    static constexpr int kNoCodecCauseCode = 21;
    // The cause a hang-up reports when the peer gave none, and a time-out's code.
    static constexpr int kNormalClearing = 16;
    static constexpr int kTimeoutCode = 102;

    IaxCall(IaxUser* account, uint64_t handle, iax2_session* session, int capability, int preferredFormat,
            ApplEventQueue* queue);
    ~IaxCall() override;

    int Alerting() override;
    int Reject() override;
    int IncomingAccept() override;
    int EarlyMedia() override;
    int Hold() override;
    int Unhold() override;
    int Hangup() override;
    int Transfer(const char* target) override;
    using Call::TransferAttended;
    // Joins an attended transfer with `other`: only from held (9); state 10.
    int TransferAttended(Call* other);
    int StartRecording() override;
    int StopRecording() override;
    // Lets go of the voice stream's recorder first: the stream must never
    // write into a recording that is gone.
    int CloseRecording() override;
    int JoinConference(uint64_t conferenceId, ConferenceLink* conference) override;
    int LeaveConference() override;

    // Places the call: NEW to the account's server for `target`, asking for
    // encryption when `encryption` is not 0. 0, or -2.
    int Dial(const char* target, int encryption);
    // A transfer that did not happen: back to held (9) from transferring.
    int ReturnToHold();
    // A transfer that happened: the voice stream goes; only while transferring.
    int DropMediaForTransfer();
    // Key 0 to 15 while in early media or connected; 0 or -2.
    int SendDtmf(int8_t key);

    // Core event handlers (IAX thread); -2 for a null event or a call
    // without a session.
    int OnNewCall(const iax2_event* event, bool unknownAccount);
    int OnAccept(const iax2_event* event);
    int OnRinging(const iax2_event* event);
    int OnAnswer(const iax2_event* event);
    int OnVoice(const iax2_event* event);
    int OnHangup(const iax2_event* event);
    int OnReject(const iax2_event* event);
    int OnTimeout(const iax2_event* event);

    // The preferred format among the bits of `mask`, best voice first; 0 when none.
    static uint32_t ChooseFormat(uint32_t mask);

    iax2_session* GetSession() const { return m_session; }
    // The core ends the session itself (a hang-up or reject event's release):
    // the voice stream that sends on it goes, and the call lets go of it.
    void ForgetSession();
    VlmMedia::IaxMediaStreamSource* GetVoiceStream() const { return m_voiceStream.get(); }
    bool GetResumeAfterTransfer() const { return m_resumeAfterTransfer; }
    void SetResumeAfterTransfer(bool resume) { m_resumeAfterTransfer = resume; }
    uint64_t GetTransferOrigin() const { return m_transferOrigin; }
    void SetTransferOrigin(uint64_t handle) { m_transferOrigin = handle; }
    int GetCapability() const { return m_capability; }
    int GetPreferredFormat() const { return m_preferredFormat; }
    bool GetConnectedPending() const { return m_connectedPending; }

private:
    // Opens and starts a voice stream on the call's codec object and session,
    // with the recording attached while one runs; registered with the audio
    // driver when `registered`. False (no stream) when it cannot be made.
    bool NewVoiceStream(bool registered);
    void RegisterVoiceStream();
    void UnregisterVoiceStream();
    // Off the audio driver, stopped, closed and deleted.
    void RemoveVoiceStream();
    void MuteVoiceStream(bool mute);
    void Post(uint32_t type, int32_t value = 0);

    iax2_session* m_session;
    int m_capability;
    int m_preferredFormat;
    std::unique_ptr<VlmMedia::IaxMediaStreamSource> m_voiceStream;
    // The codec object the stream was made with: the base may replace the
    // call's object on the answer, and the stream must then be made anew.
    AudioCodec* m_streamCodec = nullptr;
    bool m_connectedPending = false;
    bool m_resumeAfterTransfer = false;
    uint64_t m_transferOrigin = kNoTransferOrigin;
};
