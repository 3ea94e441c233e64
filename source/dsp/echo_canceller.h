// Removes the loudspeaker's echo from the microphone: keeps the speaker history, lines it up with
// the microphone by the estimated delay of the acoustic path and runs the adaptive core.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/echo_canceller_core.h"
#include "dsp/pa_util_ring_buffer.h"

// PutSpeaker runs on the playback callback thread and ProcessMic on the capture callback thread
// (one writer, one reader of the lock-free speaker ring). SetEnabled and the latency setters may
// come from other threads (the delay and the switch are atomics). Reset and FlushSpeakerHistory
// run while capture is stopped (the driver's audio-streams lock).
class EchoCanceller {
public:
    // Speaker history: 16384 samples (two seconds at 8000 Hz), far more than any path delay.
    static constexpr int kRingBytes = 32768;
    static constexpr int kRingSamples = kRingBytes / 2;
    // Microphone samples lined up per pass; longer blocks are processed in pieces of this size.
    static constexpr int kScratchSamples = 4096;
    // The path delay is taken as this share of the device latencies (about where the echo's
    // strongest part falls within the filter's 80 ms window).
    static constexpr double kLatencyShare = static_cast<double>(0.6f);
    // Latency reports closer than this to the last one do not move the delay.
    static constexpr double kLatencyEpsilon = 1e-5;

    EchoCanceller(int framesPerBuffer, unsigned sampleRate, double inputLatency, double outputLatency);
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;
    virtual ~EchoCanceller();

    void SetInputLatency(double seconds);
    void SetOutputLatency(double seconds);
    void SetEnabled(bool on) { m_enabled.store(on, std::memory_order_relaxed); }
    bool IsEnabled() const { return m_enabled.load(std::memory_order_relaxed); }

    // Appends `count` played samples to the speaker history; what does not fit is dropped.
    void PutSpeaker(const int16_t* block, int count);

    // Removes the echo from `count` microphone samples in place (only when enabled) and consumes
    // as many speaker samples. Does nothing until the history holds a full path delay.
    void ProcessMic(int16_t* block, int count);

    // A fresh core; the driver calls it, then FlushSpeakerHistory, before capture starts.
    void Reset();
    void FlushSpeakerHistory();

    int GetDelay() const { return m_delay.load(std::memory_order_relaxed); }
    int SpeakerSamplesAvailable() const;
    unsigned SampleRate() const { return m_sampleRate; }
    int FramesPerBuffer() const { return m_framesPerBuffer; }
    const EchoCancellerCore& Core() const { return *m_core; }

private:
    void UpdateDelay();

    unsigned m_sampleRate;
    int m_framesPerBuffer;
    std::unique_ptr<int16_t[]> m_ringStorage;
    VlmMedia::PaUtilRingBuffer m_ring;
    std::atomic<double> m_inputLatency;
    std::atomic<double> m_outputLatency;
    std::atomic<int> m_delay{0};
    std::atomic<bool> m_enabled{false};
    std::unique_ptr<EchoCancellerCore> m_core;
    std::unique_ptr<int16_t[]> m_reference;
};
