// The RTP session of a call's audio stream: which source addresses it accepts.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "rtp/rtp_session.h"

class JitterBuffer;

namespace VlmMedia {

// The peer's media may come from the address its SDP signalled or, behind a
// NAT, from another one. The session accepts the first source wherever it
// comes from together with the signalled address, and locks to the signalled
// address once that sends. Every later new source empties the jitter buffer,
// so that a restarted peer's new time line does not mix with the old one.
// Under SRTP a datagram reaches this class only after authentication, so a
// forged packet never moves the latch.
//
// Threads: OnNewSource runs on the thread that polls the session; the owner's thread
// calls SetJitterBuffer and SetRemote; the stream thread takes clear requests.
// m_mutex guards the tracking state, both addresses and the buffer pointer;
// it is taken before the transmitter's lock and never with a session lock.
class SmartRtpSession : public RtpSession {
public:
    enum TrackingState : uint32_t {
        kNotArmed = 0,
        kExpectingFirst = 1,
        kTwoAccepted = 2,
        kLocked = 3,
    };

    SmartRtpSession() = default;
    ~SmartRtpSession() override;

    // The buffer that a new source empties (not owned; null: none).
    void SetJitterBuffer(JitterBuffer* buffer);
    // The address the peer signalled; arms the tracking (state 1).
    void SetRemote(const RtpAddress& address);

    // True once per request to empty the jitter buffer. The stream thread
    // empties it, because only that thread puts frames in and takes them out:
    // a clear from the poll thread could drop a frame put in meanwhile
    // without freeing it. `arrivalMs` (may be null) gets when the packet
    // that asked for the latest clear arrived (steady clock, ms).
    bool TakeJitterClearRequest(int64_t* arrivalMs = nullptr)
    {
        if (arrivalMs)
            *arrivalMs = m_clearRequestedAt.load();
        return m_clearRequested.exchange(false);
    }

    // Tests and diagnostics.
    TrackingState GetTrackingState();
    uint64_t GetJitterClears() const { return m_jitterClears.load(); }

protected:
    void OnNewSource(const RtpSourceInfo& source) override;

private:
    // Accept only the listed addresses, and exactly these.
    void AcceptOnly(const RtpAddress& first, const RtpAddress* second);
    void RequestJitterClear(int64_t arrivalMs);  // under m_mutex

    std::mutex m_mutex;
    TrackingState m_state = kNotArmed;
    RtpAddress m_signalled;
    RtpAddress m_second;
    JitterBuffer* m_jitterBuffer = nullptr;
    std::atomic<bool> m_clearRequested{false};
    std::atomic<int64_t> m_clearRequestedAt{0};
    std::atomic<uint64_t> m_jitterClears{0};
};

}  // namespace VlmMedia
