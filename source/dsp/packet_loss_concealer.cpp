// Pitch-period repetition with overlap-add joins, a fading tail and a faded return to real speech.
#include "dsp/packet_loss_concealer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The newest 160 samples (20 ms) are matched against earlier windows.
constexpr int kCorrelationLength = 160;
constexpr int kCorrelationBufferLength = kCorrelationLength + PacketLossConcealer::kPitchMax;
constexpr int kPitchRange = PacketLossConcealer::kPitchMax - PacketLossConcealer::kPitchMin;
// The coarse search looks at every second sample, then refines by one sample either way.
constexpr int kDecimation = 2;
// Near-silent windows would otherwise win the normalised correlation by dividing by almost nothing.
constexpr float kCorrelationMinPower = 250.0f;
// Each further lost block lengthens the fade back into real speech by 4 ms.
constexpr int kEndOverlapIncrement = 32;
// Every lost block after the first is 20 % quieter, ramped sample by sample.
constexpr float kAttenuationPerBlock = 0.2f;
constexpr float kAttenuationPerSample = kAttenuationPerBlock / PacketLossConcealer::kBlockSamples;
// From the seventh lost block on the output is silence (the fade reached zero in the sixth).
constexpr int kLastAudibleErasure = 5;
// The count only has to tell "long loss" apart; keep it far from overflow.
constexpr int kErasureCountLimit = 1 << 20;

float Clamp16(float v)
{
    if (v > 32767.0f) return 32767.0f;
    if (v < -32768.0f) return -32768.0f;
    return v;
}

// Cross-fades `left` out and `right` in over `count` samples into `out` (which may alias either).
void OverlapAdd(const float* left, const float* right, float* out, int count)
{
    const float increment = 1.0f / static_cast<float>(count);
    float leftWeight = 1.0f - increment;
    float rightWeight = increment;
    for (int i = 0; i < count; ++i) {
        out[i] = Clamp16(leftWeight * left[i] + rightWeight * right[i]);
        leftWeight -= increment;
        rightWeight += increment;
    }
}

void OverlapAdd(const int16_t* left, const int16_t* right, int16_t* out, int count)
{
    const float increment = 1.0f / static_cast<float>(count);
    float leftWeight = 1.0f - increment;
    float rightWeight = increment;
    for (int i = 0; i < count; ++i) {
        const float v = Clamp16(leftWeight * left[i] + rightWeight * right[i]);
        out[i] = static_cast<int16_t>(v);
        leftWeight -= increment;
        rightWeight += increment;
    }
}

float NormalisedCorrelation(float correlation, float energy)
{
    return correlation / std::sqrt(std::max(energy, kCorrelationMinPower));
}

}  // namespace

PacketLossConcealer::PacketLossConcealer() = default;

int PacketLossConcealer::FindPitch() const
{
    // `newest` is the window to match; candidates start `candidates` .. +kPitchRange.
    const float* newest = m_pitchBuffer + kHistoryLength - kCorrelationLength;
    const float* candidates = m_pitchBuffer + kHistoryLength - kCorrelationBufferLength;

    // Coarse search at half rate.
    const float* window = candidates;
    float energy = 0.0f;
    float correlation = 0.0f;
    for (int i = 0; i < kCorrelationLength; i += kDecimation) {
        energy += window[i] * window[i];
        correlation += window[i] * newest[i];
    }
    float best = NormalisedCorrelation(correlation, energy);
    int bestLag = 0;
    for (int lag = kDecimation; lag <= kPitchRange; lag += kDecimation) {
        energy -= window[0] * window[0];
        energy += window[kCorrelationLength] * window[kCorrelationLength];
        window += kDecimation;
        correlation = 0.0f;
        for (int i = 0; i < kCorrelationLength; i += kDecimation) correlation += window[i] * newest[i];
        const float c = NormalisedCorrelation(correlation, energy);
        if (c >= best) {
            best = c;
            bestLag = lag;
        }
    }

    // Full-rate refinement around the coarse winner.
    int first = std::max(bestLag - (kDecimation - 1), 0);
    const int last = std::min(bestLag + (kDecimation - 1), kPitchRange);
    window = candidates + first;
    energy = 0.0f;
    correlation = 0.0f;
    for (int i = 0; i < kCorrelationLength; ++i) {
        energy += window[i] * window[i];
        correlation += window[i] * newest[i];
    }
    best = NormalisedCorrelation(correlation, energy);
    bestLag = first;
    for (int lag = first + 1; lag <= last; ++lag) {
        energy -= window[0] * window[0];
        energy += window[kCorrelationLength] * window[kCorrelationLength];
        ++window;
        correlation = 0.0f;
        for (int i = 0; i < kCorrelationLength; ++i) correlation += window[i] * newest[i];
        const float c = NormalisedCorrelation(correlation, energy);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    return kPitchMax - bestLag;
}

void PacketLossConcealer::ReadPitchBuffer(int16_t* out, int count)
{
    while (count > 0) {
        const int chunk = std::min(m_pitchBufferLength - m_pitchOffset, count);
        const float* from = m_pitchBuffer + m_pitchBufferStart + m_pitchOffset;
        for (int i = 0; i < chunk; ++i) out[i] = static_cast<int16_t>(from[i]);
        m_pitchOffset += chunk;
        if (m_pitchOffset == m_pitchBufferLength) m_pitchOffset = 0;
        out += chunk;
        count -= chunk;
    }
}

void PacketLossConcealer::ScaleSpeech(int16_t* out) const
{
    float gain = 1.0f - static_cast<float>(m_erasureCount - 1) * kAttenuationPerBlock;
    for (int i = 0; i < kBlockSamples; ++i) {
        out[i] = static_cast<int16_t>(static_cast<float>(out[i]) * gain);
        gain -= kAttenuationPerSample;
    }
}

void PacketLossConcealer::SaveSpeech(const int16_t* block)
{
    std::memmove(m_history, m_history + kBlockSamples, (kHistoryLength - kBlockSamples) * sizeof(int16_t));
    std::memcpy(m_history + kHistoryLength - kBlockSamples, block, kBlockSamples * sizeof(int16_t));
}

void PacketLossConcealer::OverlapAddAtEnd(int16_t* block, const int16_t* madeUp, int count) const
{
    const float increment = 1.0f / static_cast<float>(count);
    // The made-up side starts at the level the loss had faded to.
    const float gain = std::max(1.0f - static_cast<float>(m_erasureCount - 1) * kAttenuationPerBlock, 0.0f);
    const float gainIncrement = increment * gain;
    float leftWeight = (1.0f - increment) * gain;
    float rightWeight = increment;
    for (int i = 0; i < count; ++i) {
        const float v = Clamp16(leftWeight * madeUp[i] + rightWeight * block[i]);
        block[i] = static_cast<int16_t>(v);
        leftWeight -= gainIncrement;
        rightWeight += increment;
    }
}

void PacketLossConcealer::AddToHistory(int16_t* block)
{
    if (m_erasureCount > 0) {
        int16_t madeUp[kBlockSamples];
        const int length = std::min(m_overlap + (m_erasureCount - 1) * kEndOverlapIncrement, kBlockSamples);
        ReadPitchBuffer(madeUp, length);
        OverlapAddAtEnd(block, madeUp, length);
        m_erasureCount = 0;
    }
    SaveSpeech(block);
}

void PacketLossConcealer::Conceal(int16_t* block)
{
    constexpr int end = kHistoryLength;
    if (m_erasureCount == 0) {
        for (int i = 0; i < kHistoryLength; ++i) m_pitchBuffer[i] = m_history[i];
        m_pitch = FindPitch();
        m_overlap = m_pitch / 4;
        std::memcpy(m_lastQuarter, m_pitchBuffer + end - m_overlap, m_overlap * sizeof(float));
        m_pitchOffset = 0;
        m_pitchBufferLength = m_pitch;
        m_pitchBufferStart = end - m_pitchBufferLength;
        // Smooth the join where the single period wraps onto itself.
        OverlapAdd(m_lastQuarter, m_pitchBuffer + m_pitchBufferStart - m_overlap, m_pitchBuffer + end - m_overlap,
                   m_overlap);
        // The history ends as the made-up signal begins, so a later join matches.
        for (int i = 0; i < m_overlap; ++i)
            m_history[kHistoryLength - m_overlap + i] = static_cast<int16_t>(m_pitchBuffer[end - m_overlap + i]);
        ReadPitchBuffer(block, kBlockSamples);
    } else if (m_erasureCount == 1 || m_erasureCount == 2) {
        // Take one more period of history into the loop so that the repetition sounds less buzzy.
        int16_t continuation[kOverlapMax];
        const int savedOffset = m_pitchOffset;
        ReadPitchBuffer(continuation, m_overlap);
        m_pitchOffset = savedOffset;
        while (m_pitchOffset > m_pitch) m_pitchOffset -= m_pitch;
        m_pitchBufferLength += m_pitch;
        m_pitchBufferStart = end - m_pitchBufferLength;
        OverlapAdd(m_lastQuarter, m_pitchBuffer + m_pitchBufferStart - m_overlap, m_pitchBuffer + end - m_overlap,
                   m_overlap);
        ReadPitchBuffer(block, kBlockSamples);
        OverlapAdd(continuation, block, block, m_overlap);
        ScaleSpeech(block);
    } else if (m_erasureCount > kLastAudibleErasure) {
        std::memset(block, 0, kBlockSamples * sizeof(int16_t));
    } else {
        ReadPitchBuffer(block, kBlockSamples);
        ScaleSpeech(block);
    }
    if (m_erasureCount < kErasureCountLimit) ++m_erasureCount;
    SaveSpeech(block);
}
