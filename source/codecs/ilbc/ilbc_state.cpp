// The start state of an iLBC frame.
#include "codecs/ilbc/ilbc_state.h"

#include <algorithm>
#include <cmath>

namespace ilbc {

namespace {

// The quantiser levels are spread for a peak of 4.5 after scaling.
constexpr float kStatePeak = 4.5f;
// Peaks below this are coded as this: the smallest level of the peak table.
constexpr float kMinPeak = 10.0f;
constexpr int kMaxStateLength = 58;

// Filtering with Ã(z)/A(z), where Ã is A reversed in time, is all-pass; doing it
// on the block followed by as many zeros and folding the tail back approximates
// a circular (and so invertible by its transpose) convolution.
void circular_all_pass(const float* in, const Lpc& a, int length, float* out)
{
    float reversed[kLpcLength];
    for (int k = 0; k < kLpcLength; ++k)
        reversed[k] = a[kOrder - k];
    float padded[2 * kMaxStateLength] = {};
    std::copy(in, in + length, padded);
    float filtered[2 * kMaxStateLength];
    zero_pole_filter(padded, 2 * length, reversed, a.data(), filtered);
    for (int k = 0; k < length; ++k)
        out[k] = filtered[k] + filtered[k + length];
}

int nearest(const float* table, int size, float value)
{
    int best = 0;
    float bestError = std::fabs(value - table[0]);
    for (int i = 1; i < size; ++i) {
        const float error = std::fabs(value - table[i]);
        if (error < bestError) {
            best = i;
            bestError = error;
        }
    }
    return best;
}

}  // namespace

void state_construct(int scaleIndex, const int* levels, const Lpc& a, float* out, int length)
{
    const float step = std::pow(10.0f, kStateMaxLevels[scaleIndex]) / kStatePeak;
    // The transpose of the circular all-pass filter is the filter run backwards in time.
    float reversed[kMaxStateLength] = {};
    for (int k = 0; k < length; ++k)
        reversed[k] = step * kStateLevels[levels[length - 1 - k]];
    float filtered[kMaxStateLength];
    circular_all_pass(reversed, a, length, filtered);
    for (int k = 0; k < length; ++k)
        out[k] = filtered[length - 1 - k];
}

void state_search(const float* residual, const Lpc& a, const Lpc* weighting, int length, int firstPart,
                  int& scaleIndex, int* levels)
{
    float transformed[kMaxStateLength];
    circular_all_pass(residual, a, length, transformed);

    float peak = 0.0f;
    for (int k = 0; k < length; ++k)
        peak = std::max(peak, std::fabs(transformed[k]));
    peak = std::max(peak, kMinPeak);
    scaleIndex = nearest(kStateMaxLevels.data(), static_cast<int>(kStateMaxLevels.size()), std::log10(peak));
    const float scale = kStatePeak / std::pow(10.0f, kStateMaxLevels[scaleIndex]);

    // Noise feedback through the weighting filter: each sample is quantised with
    // the ringing of the weighted error so far added, which shapes the error
    // spectrum like the speech and hides it under the formants.
    float errorHistory[kOrder + kMaxStateLength] = {};
    float* weightedError = errorHistory + kOrder;
    for (int n = 0; n < length; ++n) {
        const Lpc& w = n < firstPart ? weighting[0] : weighting[1];
        float ringing = 0.0f;
        for (int i = 1; i <= kOrder; ++i)
            ringing -= w[i] * weightedError[n - i];
        const float wanted = transformed[n] * scale + ringing;
        levels[n] = nearest(kStateLevels.data(), static_cast<int>(kStateLevels.size()), wanted);
        weightedError[n] = wanted - kStateLevels[levels[n]];
    }
}

}  // namespace ilbc
