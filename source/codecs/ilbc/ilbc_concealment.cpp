// Loss concealment of the iLBC decoder.
#include "codecs/ilbc/ilbc_concealment.h"

#include <algorithm>
#include <cmath>

namespace ilbc {

namespace {

// Pitch search around the last estimate: three lags either way.
constexpr int kLagSearchBelow = 3;
constexpr int kLagSearchAbove = 3;
// Samples at the end of the last good frame the pitch search compares.
constexpr int kCorrelationRange = 60;
// Periodicity above which a lost frame is pure pitch repetition, below which pure noise.
constexpr float kVoicedPeriodicity = 0.7f;
constexpr float kUnvoicedPeriodicity = 0.4f;
// Short lags are doubled so that one repeated cycle does not buzz.
constexpr int kShortLag = 80;
// Below this RMS the repetition is not worth it and noise alone is used.
constexpr float kMinRepetitionLevel = 30.0f;
// The noise copies the last excitation from 50 to 119 samples back.
constexpr int kNoiseLagMin = 50;
constexpr int kNoiseLagSpan = 70;
// Lost samples in a row after which the made-up signal is attenuated step by step,
// down to silence: a long gap must not keep buzzing.
constexpr int kFadeStep = 320;

struct Correlation {
    float score = 0.0f;
    float periodicity = 0.0f;
};

Correlation correlate(const float* buffer, int length, int lag)
{
    int range = kCorrelationRange;
    if (length - range - lag < 0)
        range = length - lag;
    Correlation c;
    if (range <= 0)
        return c;
    float cross = 0.0f, lagged = 0.0f, current = 0.0f;
    for (int i = 0; i < range; ++i) {
        const float x = buffer[length - range + i];
        const float y = buffer[length - range + i - lag];
        cross += x * y;
        lagged += y * y;
        current += x * x;
    }
    if (lagged > 0.0f && current > 0.0f) {
        c.score = cross * cross / lagged;
        c.periodicity = std::fabs(cross) / (std::sqrt(lagged) * std::sqrt(current));
    }
    return c;
}

float fade_gain(int lostSamples)
{
    if (lostSamples > 4 * kFadeStep)
        return 0.0f;
    if (lostSamples > 3 * kFadeStep)
        return 0.5f;
    if (lostSamples > 2 * kFadeStep)
        return 0.7f;
    if (lostSamples > kFadeStep)
        return 0.9f;
    return 1.0f;
}

}  // namespace

void conceal_good_frame(ConcealmentState& s, const float* residual, const Lpc& lpc, int blockLength)
{
    s.consecutiveLosses = 0;
    s.previousLost = false;
    s.lastLpc = lpc;
    std::copy(residual, residual + blockLength, s.lastResidual.begin());
}

void conceal_lost_frame(ConcealmentState& s, int lagHint, int blockLength, float* residual, Lpc& lpc)
{
    ++s.consecutiveLosses;
    int lag = s.previousLag;
    float periodicity = s.periodicity;
    if (!s.previousLost) {
        // Lags are kept where the last frame still has history for them.
        const int low = std::clamp(lagHint - kLagSearchBelow, 1, blockLength - 1);
        const int high = std::clamp(lagHint + kLagSearchAbove, 1, blockLength - 1);
        Correlation best = correlate(s.lastResidual.data(), blockLength, low);
        lag = low;
        periodicity = best.periodicity;
        for (int candidate = low + 1; candidate <= high; ++candidate) {
            const Correlation c = correlate(s.lastResidual.data(), blockLength, candidate);
            if (c.score > best.score) {
                best = c;
                lag = candidate;
                periodicity = c.periodicity;
            }
        }
    }

    const float gain = fade_gain(s.consecutiveLosses * blockLength);
    const float root = std::sqrt(periodicity);
    float pitchShare = 0.0f;
    if (root > kVoicedPeriodicity)
        pitchShare = 1.0f;
    else if (root > kUnvoicedPeriodicity)
        pitchShare = (root - kUnvoicedPeriodicity) / (kVoicedPeriodicity - kUnvoicedPeriodicity);
    const int useLag = lag < kShortLag ? 2 * lag : lag;

    float noise[kMaxBlockLength];
    float energy = 0.0f;
    for (int i = 0; i < blockLength; ++i) {
        s.seed = (s.seed * 69069u + 1u) & 0x7fffffffu;
        const int noiseLag = kNoiseLagMin + static_cast<int>(s.seed % kNoiseLagSpan);
        int pick = i - noiseLag;
        noise[i] = pick < 0 ? s.lastResidual[blockLength + pick] : noise[pick];
        pick = i - useLag;
        float periodic = 0.0f;
        if (pick >= 0)
            periodic = residual[pick];
        else if (blockLength + pick >= 0)
            periodic = s.lastResidual[blockLength + pick];
        // Later parts of the frame are a little quieter: the guess gets worse with time.
        const float position = i < 80 ? 1.0f : (i < 160 ? 0.95f : 0.9f);
        residual[i] = position * gain * (pitchShare * periodic + (1.0f - pitchShare) * noise[i]);
        energy += residual[i] * residual[i];
    }
    if (std::sqrt(energy / static_cast<float>(blockLength)) < kMinRepetitionLevel) {
        for (int i = 0; i < blockLength; ++i)
            residual[i] = gain * noise[i];
    }

    lpc = s.lastLpc;
    s.previousLag = lag;
    s.periodicity = periodicity;
    s.previousLost = true;
    std::copy(residual, residual + blockLength, s.lastResidual.begin());
}

}  // namespace ilbc
