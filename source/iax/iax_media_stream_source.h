// The voice of one IAX2 call: a media stream source with a thread of its own
// that decodes received voice frames on time and sends captured audio as
// voice frames through the call's core session.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/media_stream_source.h"
#include "audio/recorder_tap.h"
#include "dsp/sample_ring_buffer.h"
#include "dsp/skew_compensator.h"

class AudioCodec;
class JitterBuffer;
struct iax2_event;
struct iax2_session;

namespace VlmMedia {

// Direction, as the call sees the network: 0 receives only (plays out), 1
// sends only (takes capture), 2 both; every IAX2 call uses 2.
//
// Threads:
// - the stream thread: the receive, send and recording steps, each at its
//   deadline; between them it sleeps until the earliest one, or until a
//   first voice frame, a recorder or Stop wakes it (m_wakeMutex);
//   the codec is used by this thread alone, and the core only under the
//   core lock, taken innermost for each voice frame;
// - the IAX thread: PutVoiceFrame;
// - the device callback or the conference mixer: Read and Write, which
//   touch only the locked rings and the drift compensator (Read's alone);
// - the owner (the IAX2 call, under its calls mutex): Open, Start, Stop,
//   Close, Mute, the recorder and the drift-compensation switch.
// The rings and the jitter buffer lock themselves. m_jitterMutex guards the
// jitter buffer's existence against PutVoiceFrame; m_recordMutex guards the
// recorder, its two rings and the mode, also where the receive and send
// steps feed those rings. Lock order: m_recordMutex, then a ring's own lock,
// then the recorder's; the core lock is never taken under either.
// m_wakeMutex comes after m_jitterMutex and m_recordMutex; only the jitter
// buffer's own lock is taken under it.
// Flags and deadlines read by another thread than the one writing them are
// atomics. The owner takes the stream out of the driver (or the mixer)
// before Close, which frees the rings that Read and Write use.
class IaxMediaStreamSource : public MediaStreamSource {
public:
    // Playout and capture rings, and each recording ring: 256 ms at 8 kHz.
    static constexpr long kRingBytes = 4096;
    // Jitter buffer minimum, maximum and starting delay and time-base tolerance (ms).
    static constexpr int64_t kJitterMinimum = 40;
    static constexpr int64_t kJitterMaximum = 200;
    static constexpr int64_t kJitterStarting = 60;
    static constexpr int64_t kJitterTolerance = 500;
    // Room of one decode, concealment or encode, in samples: more than any codec's frame.
    static constexpr int kCodecRoomSamples = 2048;
    // The recording is fed this often, at most kRecordStepBytes per ring and step.
    static constexpr int64_t kRecordIntervalMs = 20;
    static constexpr long kRecordStepBytes = 8192;
    // A muted capture is replaced by silence in pieces of at most this many bytes.
    static constexpr uint32_t kSilencePieceBytes = 2048;
    // A deadline that is not set.
    static constexpr int64_t kNoDeadline = -1;

    // Recording modes, as the call's recording was opened.
    enum RecordMode : int {
        kRecordBoth = 0,    // both sides mixed
        kRecordLocal = 1,   // what the local user says
        kRecordRemote = 2,  // what the remote party says
        kRecordNone = 255,
    };

    // Nothing is allocated. `codec` (the call's codec object) and `session`
    // stay the caller's and must outlive the stream.
    IaxMediaStreamSource(uint32_t direction, AudioCodec* codec, iax2_session* session);
    IaxMediaStreamSource(const IaxMediaStreamSource&) = delete;
    IaxMediaStreamSource& operator=(const IaxMediaStreamSource&) = delete;
    ~IaxMediaStreamSource() override;

    // The rings and the jitter buffer of the directions in use. -2 when
    // already opened, without a usable codec, or when a ring cannot be made.
    int Open() override;
    // Stop when running, the playout ring and the jitter buffer released. -2 when not opened.
    int Close() override;
    // Starts the stream thread: receiving after the jitter buffer's delay,
    // sending from now. Then the base Start's result.
    int Start() override;
    // Ends the thread and empties the rings and the jitter buffer. Then the base Stop's result.
    int Stop() override;

    // Playout: decoded audio for the speaker, drift-compensated. Until twice
    // the requested amount is buffered after Start, answers with length 0.
    int Read(uint8_t* buffer, uint32_t* length) override;
    // Capture: audio to encode. Muted: silence is queued instead and -2 returned.
    int Write(const uint8_t* buffer, uint32_t length) override;
    int GetPlayoutData(uint8_t* buffer, uint32_t* length) override { return Read(buffer, length); }
    int PutCaptureData(const uint8_t* buffer, uint32_t length) override { return Write(buffer, length); }

    // A received voice event (IAX thread): its payload waits in the jitter
    // buffer under its IAX2 timestamp. 0, also when the jitter buffer refuses
    // the frame; -2 unless opened and running with a payload to take.
    int PutVoiceFrame(const iax2_event* event);

    // The call's recording in `mode` (RecordMode); replaces a recorder that
    // was attached. A null recorder changes nothing.
    void AttachRecorder(RecorderTap* recorder, int mode);
    // Hands what the recording rings of the mode still hold to the recorder, then forgets it.
    void DetachRecorder();

    // Playout time-stretching against clock drift; the call turns it off
    // while the conference mixer's clock drives Read.
    void SetSkewCompensation(bool on) { m_skewEnabled = on; }
    bool IsSkewCompensationOn() const { return m_skewEnabled; }

    // The stream thread's steps, each returning its next deadline.
    // Receive: one jitter-buffer slot decoded or concealed into the playout ring.
    int64_t ReceiveTick();
    // Send: one captured frame encoded and sent; the send clock moves one frame on.
    int64_t SendTick();
    // Recording: what the rings of the mode hold goes to the recorder.
    int64_t RecordTick();
    // The mixed recording of both sides: as many whole samples as both rings
    // hold (at most kRecordStepBytes), each remote sample r mixed with its
    // local sample l as (r|r| + l|l|) / (|r| + |l|). Returns the bytes taken
    // from each ring.
    static long MixRecordRings(SampleRingBuffer& remote, SampleRingBuffer& local, RecorderTap& recorder);

    // Tests and benchmarks: a clock of their own (milliseconds), set before
    // Start. Start then runs no thread and the caller runs its passes with
    // RunOnce, so that the stream can be driven in simulated time.
    void SetManualClock(std::function<int64_t()> clock);
    // One pass of the stream thread's loop, without its wait.
    void RunOnce();
    // A stream with nothing due looks again after at most this long.
    static constexpr int64_t kLongestWaitMs = 1000;

    bool IsOpened() const { return m_opened; }
    bool IsRunning() const { return m_running; }
    // Decoded bytes waiting for Read.
    long PlayoutBytesBuffered() const;
    // Voice frames handed over while running, for diagnostics and tests.
    uint64_t FramesReceived() const { return m_framesReceived.load(std::memory_order_relaxed); }

private:
    int64_t Now() const;
    void ThreadMain();
    // The earliest deadline the stream thread waits for; kNoDeadline when
    // only a wake-up can give it work.
    int64_t NextDeadline() const;
    // Any thread: the stream thread looks at its deadlines again.
    void Wake();
    bool Receives() const { return m_direction == 0 || m_direction == 2; }
    bool Sends() const { return m_direction == 1 || m_direction == 2; }
    // Decoded or concealed audio to the playout ring and, while recording, the remote recording ring.
    void PlayOut(const int16_t* samples, int count);
    // The codec's frame length in ms: its table entry's, or what one frame lasts.
    int64_t FrameMs() const;
    void DropRecordRings();  // under m_recordMutex
    void DrainJitterBuffer();

    AudioCodec* m_codec;
    iax2_session* m_session;
    uint16_t m_frameBytes = 0;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_opened{false};

    std::unique_ptr<SampleRingBuffer> m_playoutRing;
    std::unique_ptr<SampleRingBuffer> m_captureRing;
    std::mutex m_jitterMutex;
    std::unique_ptr<JitterBuffer> m_jitterBuffer;

    std::atomic<int64_t> m_nextReceive{kNoDeadline};
    std::atomic<int64_t> m_nextSend{kNoDeadline};
    std::atomic<int64_t> m_nextRecord{kNoDeadline};
    int64_t m_sendClock = kNoDeadline;  // stream thread only, once started

    std::recursive_mutex m_recordMutex;
    RecorderTap* m_recorder = nullptr;
    std::unique_ptr<SampleRingBuffer> m_remoteRecordRing;
    std::unique_ptr<SampleRingBuffer> m_localRecordRing;
    int m_recordMode = kRecordNone;
    // Set while a recorder is attached, so that the steps skip the lock otherwise.
    std::atomic<bool> m_recording{false};

    // Playout side (Read) only, apart from the switches.
    std::atomic<bool> m_prebuffering{true};
    SkewCompensator m_skew;
    std::atomic<bool> m_skewEnabled;

    std::atomic<uint64_t> m_framesReceived{0};
    std::function<int64_t()> m_manualClock;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    bool m_wakeRequested = false;  // m_wakeMutex
    std::thread m_thread;
};

}  // namespace VlmMedia
