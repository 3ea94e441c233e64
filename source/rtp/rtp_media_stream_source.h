// The audio of one SIP call over RTP or SRTP: a media stream source with a
// thread of its own that encodes, sends, receives, buffers and decodes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/clock_follower.h"
#include "audio/media_stream_source.h"
#include "audio/recorder_tap.h"
#include "dsp/sample_ring_buffer.h"
#include "dsp/skew_compensator.h"
#include "rtp/rtp_media_frame_pool.h"
#include "rtp/rtp_message_struct.h"
#include "rtp/smart_rtp_session.h"

class AudioCodec;
class JitterBuffer;

namespace VlmMedia {

class ClockFollowers;

// Direction, as the call sees the network: 0 receives only (plays out),
// 1 sends only (takes capture), 2 both. Read (playout) refuses direction 1,
// Write (capture) refuses direction 0.
//
// Threads:
// - the stream thread, from Open to Close: receives into the session and
//   sends RTCP through it, and while started every network step, encoding,
//   decoding, concealment, telephone events and the recording steps; the
//   codec is used in these passes alone. It sleeps in the session's wait
//   until its next deadline: while started, once a frame (the send deadline,
//   or for a stream that only receives the playout deadline), taking the
//   datagrams that came meanwhile with their arrival times; otherwise until
//   a datagram comes. While the virtual sound clock ticks at the codec's
//   frame length, the clock's thread runs those frame passes instead, one
//   each tick right after the device callback (taking the datagrams in), and
//   the stream thread sleeps until a report is due or the clock stops;
// - the device callback or the conference mixer: Read and Write, which only
//   touch the locked rings and the drift compensator's playout side;
// - the owner (the SIP call): Open, Start, Stop, Close, SendDtmf, the
//   recorder and the drift-compensation switch.
// The rings and the jitter buffer lock themselves; m_eventMutex guards the
// event queue; m_mediaMutex guards the started state's deadlines and makes
// each pass of the thread one step against Start and Stop; m_streamLock
// guards the recorder, its rings, the mode and the record deadline. Lock
// order: the sound clock's followers lock (held over a tick) before
// m_mediaMutex before m_streamLock before a ring's own lock.
// With a manual clock the session keeps a poll thread of its own and no
// stream thread runs.
// The owner takes the stream out of the driver (or the mixer) before Close,
// which frees the rings that Read and Write use.
class RtpMediaStreamSource : public MediaStreamSource, public ClockFollower {
public:
    // Both rings between the device side and the stream thread: 256 ms at 8 kHz.
    static constexpr long kRingBytes = 4096;
    // The recording taps: what 20 ms steps need with room for a late step.
    static constexpr long kRecordRingBytes = 2048;
    // Jitter buffer minimum, maximum and starting delay and time-base tolerance (ms).
    static constexpr int64_t kJitterMinimum = 40;
    static constexpr int64_t kJitterMaximum = 200;
    static constexpr int64_t kJitterStarting = 60;
    static constexpr int64_t kJitterTolerance = 500;
    // Room for one decoded or concealed packet, in samples.
    static constexpr int kDecodeSamples = 2048;
    // The recorder is fed every 20 ms.
    static constexpr uint64_t kRecordIntervalMs = 20;
    // No payload type negotiated for telephone events.
    static constexpr uint8_t kNoPayloadType = 255;
    // Recording modes.
    enum RecordingMode : uint32_t {
        kRecordBoth = 0,
        kRecordSent = 1,
        kRecordReceived = 2,
        kRecordNone = 255,
    };
    // SRTP keys: 16 bytes of master key followed by 14 bytes of master salt.
    static constexpr int kKeyLength = 30;

    // Nothing touches the network. `codec` stays the caller's and must
    // outlive the stream. `remoteAddress` is in host byte order. With SRTP
    // on, `localKey` protects what is sent and `remoteKey` checks what is
    // received (30 bytes each; missing keys leave the stream silent rather
    // than in the clear); `srtpTagLength` is 4 or 10. A negative DSCP leaves
    // that socket's type of service alone.
    RtpMediaStreamSource(uint32_t direction, AudioCodec* codec, uint16_t clockRate, uint16_t localPort,
                         uint8_t payloadType, uint8_t telephoneEventPayloadType, uint32_t remoteAddress,
                         uint16_t remotePort, bool srtpOn, int srtpTagLength, const uint8_t* localKey,
                         const uint8_t* remoteKey, int rtpDscp, int rtcpDscp);
    RtpMediaStreamSource(const RtpMediaStreamSource&) = delete;
    RtpMediaStreamSource& operator=(const RtpMediaStreamSource&) = delete;
    ~RtpMediaStreamSource() override;

    // Rings, jitter buffer and the RTP session on the local port. -2 when
    // already opened, without a codec, or when the ports cannot be opened.
    int Open() override;
    // Stop when started, BYE, and everything Open made released. -2 when not opened.
    int Close() override;
    // Starts the media steps with all deadlines one frame from now. 0.
    int Start() override;
    // Ends the media steps and empties the rings and the jitter buffer. 0.
    int Stop() override;

    // Playout: decoded audio for the speaker, drift-compensated. The first
    // read after Start gives length 0 until a whole block is buffered.
    int Read(uint8_t* buffer, uint32_t* length) override;
    // Capture: audio to encode. Muted: silence is queued instead and -2 returned.
    int Write(const uint8_t* buffer, uint32_t length) override;
    int GetPlayoutData(uint8_t* buffer, uint32_t* length) override { return Read(buffer, length); }
    int PutCaptureData(const uint8_t* buffer, uint32_t length) override { return Write(buffer, length); }

    // Queues an RFC 2833 telephone event of `milliseconds`. -2 when the
    // direction does not send, the stream is not started or the duration is 0.
    int SendDtmf(uint8_t event, uint16_t milliseconds);

    // The call's recording: `mode` 0 both directions mixed, 1 sent audio
    // only, 2 received audio only. A null recorder changes nothing.
    void AttachRecorder(RecorderTap* recorder, uint32_t mode);
    // Hands what the taps hold to the recorder, then forgets it.
    void DetachRecorder();

    // Playout time-stretching against clock drift; the call turns it off
    // while the conference mixer's clock drives Read.
    void SetDriftCompensation(bool on) { m_driftCompensation = on; }
    bool IsDriftCompensationOn() const { return m_driftCompensation; }

    // Tests and benchmarks: a clock of their own (milliseconds), set before
    // Start. Start then runs no thread and the caller runs its passes with
    // RunOnce, so that the whole media path can be driven in simulated time.
    void SetManualClock(std::function<uint64_t()> clock);
    // One pass of the stream thread's loop, without its sleep.
    void RunOnce();

    // The clock whose beat drives the frames while it ticks at the codec's
    // frame length (default: the sound driver's virtual clock); null: the
    // stream always keeps its own time. Set before Open.
    void SetSoundClock(ClockFollowers* clock);
    // Whether the frames run on that clock's ticks now.
    bool IsClockDriven() const { return m_clockDriven.load(); }

    // The sound clock's beat (its thread): takes the datagrams in and runs
    // one pass with a frame due.
    void OnClockTick() override;
    // The clock stopped: the stream thread keeps the frames' time again.
    void OnClockStopped() override;

    SmartRtpSession& GetSession() { return m_session; }
    // Tests: how often the stream thread has woken from its wait.
    uint64_t GetWakeUps() const { return m_wakeUps.load(); }
    bool IsOpened() const { return m_opened; }

private:
    // One telephone event being sent.
    struct EventSender {
        uint8_t event = 0;
        int packetsSent = 0;  // 0: no event in progress
        int packetsPlanned = 0;
        uint64_t lastPacketMs = 0;
        uint16_t samplesPerPacket = 0;
        uint16_t frameMs = 0;
        uint32_t duration = 0;
    };

    void ThreadMain();
    // Follows the sound clock while started and it ticks, leaves it when
    // stopped; stream thread only, with no lock held.
    void FollowSoundClock();
    // The earliest time (ms of the stream clock) at which a pass has work; stream thread only.
    uint64_t NextDeadline();
    // Whether the stream steps on a fixed frame deadline (sending, or playing
    // out after the first packet) rather than on each datagram.
    bool OnFrameGrid();
    // Ends the stream thread's wait early (a start, a recorder).
    void Wake();
    void StopThread();
    uint64_t Now() const;
    uint64_t ReceiveTick();
    // Puts the taken packets that arrived by `arrivedBy` into the jitter buffer.
    void PutPackets(uint64_t arrivedBy);
    // Plays (or conceals) the frame due at `at`, dropping late ones before it.
    void PlayFrame(uint64_t at);
    // The playout deadline becomes the jitter buffer's next frame time.
    void FollowPlayoutDeadline();
    // Frees and drops every queued frame; the next packet starts the buffer afresh.
    void ClearJitterBuffer();
    uint64_t SendTick(uint64_t now);
    uint64_t RecordTick();  // under m_streamLock
    // One recording step; the bytes it took out of the taps.
    long RecordStep();  // under m_streamLock
    void StepTelephoneEvent(uint64_t now);
    void SendEventPacket(bool marker, bool end);
    void PlayOut(const int16_t* samples, int count);
    void DropRecordRings();  // under m_streamLock
    // The codec's frame length in ms (never 0).
    uint16_t FrameMs() const;
    void ReleaseBuffers();

    SmartRtpSession m_session;
    RtpAddress m_remote;
    RtpSessionParams m_sessionParams;
    uint16_t m_localPort;

    // Stream-thread deadlines (ms of the stream clock), under m_mediaMutex;
    // the record deadline is under m_streamLock.
    uint64_t m_receiveDeadline = UINT64_MAX;
    uint64_t m_playoutDeadline = UINT64_MAX;
    uint64_t m_sendDeadline = UINT64_MAX;
    uint64_t m_recordDeadline = UINT64_MAX;

    uint8_t m_payloadType;
    uint8_t m_eventPayloadType;
    std::atomic<bool> m_running{false};
    bool m_opened = false;
    uint16_t m_clockRate;

    std::unique_ptr<SampleRingBuffer> m_playoutRing;
    // Frames for the jitter buffer: made and freed by the passes (and by the
    // owner once the passes have ended); declared before the buffer, so it
    // outlives the frames the buffer holds.
    RtpMediaFramePool m_framePool;
    std::unique_ptr<JitterBuffer> m_jitterBuffer;
    AudioCodec* m_codec;
    std::unique_ptr<SampleRingBuffer> m_captureRing;

    std::mutex m_eventMutex;
    std::deque<RTPMessageStruct_tag> m_eventQueue;

    uint16_t m_frameBytes = 0;
    EventSender m_eventSender;
    uint64_t m_sendClock = 0;

    std::recursive_mutex m_streamLock;
    RecorderTap* m_recorder = nullptr;
    std::unique_ptr<SampleRingBuffer> m_receivedRing;
    std::unique_ptr<SampleRingBuffer> m_sentRing;
    uint32_t m_recordingMode = kRecordNone;
    // Set while a recorder is attached, so the stream thread skips the lock otherwise.
    std::atomic<bool> m_recording{false};

    // Playout side (Read) only, apart from the offset the stream thread feeds.
    std::atomic<bool> m_firstReadPending{true};
    SkewCompensator m_skew;
    std::atomic<bool> m_driftCompensation;

    bool m_srtpOn;
    int m_srtpTagLength;
    std::array<uint8_t, kKeyLength> m_localKey{};
    std::array<uint8_t, kKeyLength> m_remoteKey{};
    bool m_haveKeys;
    int m_rtpDscp;
    int m_rtcpDscp;

    std::function<uint64_t()> m_manualClock;
    std::thread m_thread;

    ClockFollowers* m_soundClock;
    // Set while the stream follows the sound clock (cleared by its stop notice).
    std::atomic<bool> m_clockDriven{false};
    // Under m_mediaMutex: the clock's ticks send a frame each.
    bool m_tickSends = false;

    std::mutex m_mediaMutex;
    std::atomic<bool> m_threadStop{false};
    std::atomic<uint64_t> m_wakeUps{0};

    // Scratch of the stream thread, grown once at Open.
    std::vector<int16_t> m_pcm;      // decoded or concealed audio
    std::vector<int16_t> m_capture;  // one captured frame
    std::vector<uint8_t> m_encoded;
    std::vector<RtpReceivedPacket> m_received;
    size_t m_nextReceived = 0;  // the first of m_received not yet in the jitter buffer
};

}  // namespace VlmMedia
