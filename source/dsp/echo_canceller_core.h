// Per-sample acoustic echo cancellation: a 640-tap normalised LMS filter with pre-whitening,
// frozen by a Geigel double-talk detector, with residual suppression.
#pragma once

#include <cstdint>

// Owned by one EchoCanceller and run only on the capture callback thread (no lock).
class EchoCancellerCore {
public:
    // 80 ms of echo path at 8000 Hz.
    static constexpr int kTaps = 640;
    // Histories run this much past the window so that they shift once per 81 samples, not every sample.
    static constexpr int kSlack = 80;
    static constexpr int kHistory = kTaps + kSlack;
    // The double-talk detector keeps the loudest speaker sample of each of 40 blocks of 16 (640 samples).
    static constexpr int kDetectorBlocks = 40;
    static constexpr int kDetectorBlockLength = 16;
    // Near-end speech stops adaptation for 30 ms at 8000 Hz.
    static constexpr int kHangover = 240;
    // No adaptation for the first 60 ms after construction, while the DC filters settle.
    static constexpr int kInitialHangover = 480;
    // Floor of the speaker energy: keeps the step size sane while the far end is quiet.
    static constexpr double kInitialEnergy = 23040.0;

    EchoCancellerCore();

    // Restarts adaptation: detector state, histories and weights cleared (the DC and high-pass
    // filter states are kept).
    void Reset();

    // One microphone sample with the speaker sample that may have caused its echo; returns the
    // microphone sample with the echo removed.
    int16_t Process(int16_t mic, int16_t speaker);

    // Geigel detector: true while the near end talks (or the far end is silent).
    bool DoubleTalk(float mic, float speaker);

    // Filters one sample and, when `update` is set, adapts the weights; returns the error.
    float Adapt(bool update, float mic, float speaker);

    // The output limiter: rounds down and keeps the result within +-32767.
    static int16_t Limit(float e);

    const float* Weights() const { return m_weights; }
    double SpeakerEnergy() const { return m_speakerEnergy; }

private:
    // DC removal (one-pole mean tracker) of each input.
    float m_micMean = 0.0f;
    float m_speakerMean = 0.0f;
    // High-pass FIR history of the microphone path.
    float m_highPass[14] = {};
    // Pre-whitening filter states.
    float m_previousSpeaker = 0.0f;
    float m_previousWhitenedSpeaker = 0.0f;
    float m_previousError = 0.0f;
    float m_previousWhitenedError = 0.0f;
    // Double-talk detector.
    float m_largestBlockMax = 0.0f;
    int m_hangover = 0;
    float m_blockMax[kDetectorBlocks] = {};
    int m_blockSample = 0;
    int m_block = 0;
    // Speaker history (newest at m_index) and its whitened copy, and the filter.
    float m_speaker[kHistory] = {};
    float m_whitened[kHistory] = {};
    float m_weights[kTaps] = {};
    int m_index = kSlack;
    double m_speakerEnergy = kInitialEnergy;
};
