// One local conference: its participants (member calls and the local sound
// device) and the mixer thread that gives each the mix of all the others.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "call/conference_link.h"
#include "call/media_stream_slot.h"
#include "conference/conference_mixer.h"
#include "conference/conference_peer.h"
#include "conference/member_calls.h"

class Call;
class IaxCallManager;
class SipCallManager;
namespace VlmMedia {
class AudioMediaStreamSource;
}

// Threads: the conference manager's entries (one at a time, under the
// manager's mutex: everything but MixOnce); member calls leaving from their
// signalling thread (RemoveCall(Call*), under their manager's calls mutex);
// the mixer thread (MixOnce every 20 ms). m_mutex (recursive) guards the
// peer table, the held flag, the devices and the local audio; m_running is
// atomic so the mixer can see it between cycles. Lock order: a call
// manager's calls mutex, then m_mutex, then a stream slot. Member calls are
// held, resumed and looked up with no lock of the conference held.
class Conference : public ConferenceLink {
public:
    static constexpr int kMaxPeers = ConferenceMixer::kMaxPeers;
    static constexpr uint16_t kDefaultRate = 8000;
    // The local audio's rings: 128 ms at 8 kHz, room for a few mixer cycles
    // between the device callback and the mixer.
    static constexpr long kLocalRingBytes = 2048;
    static constexpr uint8_t kNoDevice = 255;
    // The level the displays of a conference show once its mixer stops.
    static constexpr double kStoppedLevelDb = -99.0;

    Conference(uint64_t id, SipCallManager* sip, IaxCallManager* iax);
    // Stops the mixer and the local audio; every member call leaves (the
    // calls go on by themselves) without a removal event.
    virtual ~Conference();
    Conference(const Conference&) = delete;
    Conference& operator=(const Conference&) = delete;

    uint64_t GetId() const { return m_id; }

    // Joins an early-media, connected or held call: its hold state is first
    // matched to the conference's (a held call is resumed in a conference
    // that is not held; another is held in a held conference). -2 for an
    // unknown call, one in another state, one in a conference already, or
    // when the table is full; nothing changes then.
    int AddCall(uint64_t handle);
    // The call leaves (its stream goes back to the audio driver as its
    // state allows) and EVENT_CONFERENCE_CALL_REMOVED is posted. 0, or -2
    // for a call that is no member. The caller holds the call's manager's
    // calls mutex (a call leaving as it ends, or RemoveCall(handle)).
    int RemoveCall(Call* call) override;
    int RemoveCall(uint64_t handle);
    // A silenced member is neither heard nor hears the others. 0, or -2 for
    // a call that is no member.
    int MuteCall(uint64_t handle);
    int UnmuteCall(uint64_t handle);
    // 1 when the call is a member, else 0.
    int HasCall(uint64_t handle);
    // The member calls (the local sound device does not count).
    uint8_t GetCallCount();
    // The devices of the local audio from its next start on.
    void SetInputDevice(uint8_t device);
    void SetOutputDevice(uint8_t device);
    uint8_t GetInputDevice();
    uint8_t GetOutputDevice();

    // The local audio joins and the mixer thread starts. -2 when running,
    // held, or when the table has no room for the local audio.
    int Start();
    // The mixer stops and the local audio leaves. -2 when not running or held.
    int Stop();
    // The local audio leaves, the mixer stops and every member call is held.
    // 0, also when held already (nothing more is done then).
    int Hold();
    // Every member call is resumed and the conference starts again. 0, also
    // when not held.
    int Unhold();

    bool IsRunning() const { return m_running.load(); }
    bool IsHeld();
    uint16_t GetRate() const { return m_rate; }

    // One mixer cycle: every participant's block in, the sums, the blocks
    // out. The mixer thread's work; tests run it themselves.
    void MixOnce();

private:
    void MixerMain();
    // Tells the mixer thread to end; the caller joins it without m_mutex.
    void EndMixer();
    void JoinMixer();
    // Under m_mutex. The index of the peer of a call (-1: none); appending
    // (false when full); removing with the table compacted.
    int FindPeer(uint64_t handle) const;
    bool AppendPeer(std::unique_ptr<VlmMedia::ConferencePeer> peer);
    std::unique_ptr<VlmMedia::ConferencePeer> TakePeer(int index);
    void RemoveLocalPeer();
    void DeleteLocalAudio();
    std::vector<uint64_t> MemberHandles();
    void PostCallRemoved(uint64_t handle);

    const uint64_t m_id;
    MemberCalls m_calls;
    std::recursive_mutex m_mutex;
    std::array<std::unique_ptr<VlmMedia::ConferencePeer>, kMaxPeers> m_peers;
    int m_peerCount = 0;
    bool m_held = false;
    const uint16_t m_rate = kDefaultRate;
    uint8_t m_inputDevice = kNoDevice;
    uint8_t m_outputDevice = kNoDevice;
    std::unique_ptr<VlmMedia::AudioMediaStreamSource> m_localAudio;
    MediaStreamSlot m_localSlot;

    std::atomic<bool> m_running{false};
    std::thread m_mixer;  // the manager's entries only
    std::mutex m_wakeMutex;  // with m_wake: ends the mixer's wait at once on stop
    std::condition_variable m_wake;
};
