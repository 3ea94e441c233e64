// The iLBC decoder's enhancer.
#include "codecs/ilbc/ilbc_enhancer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "codecs/ilbc/ilbc_filters.h"

namespace ilbc {

namespace {

constexpr int kSequence = 2 * kEnhHalfSequence + 1;  // cycles smoothed together
// Odd, so each phase has a middle tap at index kEnhHalfFilter that both upsample4() and refine()
// line up with the wanted sample.
constexpr int kFilterTaps = 2 * kEnhHalfFilter + 1;
// Pitch search in the half-rate domain: lags 10..59 there, 20..118 at full rate.
constexpr int kDownLagMin = 10;
constexpr int kDownLagMax = 60;
// Must cover the largest lag tried, 59: the first new block then reads back to down[60 - 59],
// still inside the array.
constexpr int kDownsampledHistory = 60;  // half-rate samples before the first new block
constexpr int kHistory = 2 * kDownsampledHistory;
// After a concealed frame the last made-up samples are cross-faded with a
// backward prediction from the new frame; this keeps the prediction from being
// much louder than what it replaces.
constexpr float kMaxPredictionGain = 2.0f;
constexpr int kPredictionRamp = 10;

// Reads as if the buffer were surrounded by silence, so filters may run over either end without
// their own bounds checks.
float buffer_at(const float* buffer, int length, int index)
{
    return (index >= 0 && index < length) ? buffer[index] : 0.0f;
}

// The strict comparison keeps the lower index when two locations are equally near.
int nearest_location(const float* locations, float value)
{
    int best = 0;
    float bestDistance = (locations[0] - value) * (locations[0] - value);
    for (int i = 1; i < kEnhBlocksTotal; ++i) {
        const float d = (locations[i] - value) * (locations[i] - value);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Four times upsampled copy of a short correlation curve, zero beyond its ends;
// short curves use a correspondingly shorter interpolation filter.
void upsample4(const float* in, int length, float* out)
{
    // With a shortened filter the tap pointer moves up by kEnhHalfFilter - half, so the middle tap
    // still meets in[m]. A curve of 5 points gives half = 2 and uses the five central taps.
    const int half = length < kFilterTaps ? length / 2 : kEnhHalfFilter;
    for (int m = 0; m < length; ++m) {
        for (int phase = 0; phase < kEnhUpsampling; ++phase) {
            const float* taps = &kEnhPolyphase[phase * kFilterTaps + kEnhHalfFilter - half];
            float acc = 0.0f;
            for (int k = 0; k <= 2 * half; ++k)
                acc += taps[k] * buffer_at(in, length, m + half - k);
            out[m * kEnhUpsampling + phase] = acc;
        }
    }
}

// Finds the segment near `estimate` that best matches the centre block to a
// quarter sample, writes it to `segment` and returns its refined position.
float refine(float* segment, const float* buffer, int length, int centreStart, float estimate)
{
    // Subtracting 0.5 and truncating takes one sample off and rounds to nearest: an estimate of
    // 341.0 becomes 340.
    const int rounded = static_cast<int>(estimate - 0.5f);
    const int searchStart = std::max(rounded - kEnhSlop, 0);
    int searchEnd = rounded + kEnhSlop;
    // Pulled back so that the last candidate's whole block can be read inside the buffer.
    if (searchEnd + kEnhBlock >= length)
        searchEnd = length - kEnhBlock - 1;
    // Both clamps can only shrink the range, so count never exceeds the 2 * kEnhSlop + 1 entries
    // of the arrays below. If nothing is left, the cycle becomes silence and the caller's position
    // stays as it was.
    const int count = searchEnd - searchStart + 1;
    if (count < 1) {
        std::fill(segment, segment + kEnhBlock, 0.0f);
        return estimate;
    }
    float correlation[2 * kEnhSlop + 1];
    for (int i = 0; i < count; ++i)
        correlation[i] = dot(buffer + searchStart + i, buffer + centreStart, kEnhBlock);
    float upsampled[(2 * kEnhSlop + 1) * kEnhUpsampling];
    upsample4(correlation, count, upsampled);
    int best = 0;
    for (int i = 1; i < count * kEnhUpsampling; ++i)
        if (upsampled[i] > upsampled[best])
            best = i;

    // Splits the quarter-sample peak into the next whole sample and the quarters to step back from
    // it. For best = 9, whole is 3 and fraction is 3, which is 3 - 3/4 = 2.25. Stepping back fits
    // the dot product below, which runs the taps in the opposite direction to upsample4().
    const int whole = (best + kEnhUpsampling - 1) / kEnhUpsampling;
    const int fraction = whole * kEnhUpsampling - best;
    const int first = searchStart + whole - kEnhHalfFilter;
    float vector[kEnhVectorLength];
    for (int i = 0; i < kEnhVectorLength; ++i)
        vector[i] = buffer_at(buffer, length, first + i);
    const float* taps = &kEnhPolyphase[fraction * kFilterTaps];
    for (int i = 0; i < kEnhBlock; ++i)
        segment[i] = dot(vector + i, taps, kFilterTaps);
    // Positions are kept one sample ahead; the rounding above takes it back.
    return static_cast<float>(searchStart) + static_cast<float>(best) / kEnhUpsampling + 1.0f;
}

// Collects the block at `centreStart` and the pitch cycles around it.
void pitch_cycles(float* cycles, const float* buffer, int length, int centreStart, const float* period)
{
    // For each cycle, the index of the period entry that applies there. The centre is filled in
    // first because both loops derive a cycle's start from its neighbour nearer the centre, using
    // the refined position where there is one.
    int lagBlock[kSequence];
    float blockStart[kSequence];
    const int centre = kEnhHalfSequence;
    lagBlock[centre] = nearest_location(kEnhPitchLocations.data(), static_cast<float>(centreStart) + 0.5f * (kEnhBlock - 1));
    blockStart[centre] = static_cast<float>(centreStart);
    std::copy(buffer + centreStart, buffer + centreStart + kEnhBlock, cycles + centre * kEnhBlock);

    for (int q = centre - 1; q >= 0; --q) {
        // A centre at 400 with a period of 60 puts this cycle at 340. The period for the next step
        // back is then looked up one more step before this cycle's middle, at 340 + 40 - 60 = 320.
        const float step = period[lagBlock[q + 1]];
        blockStart[q] = blockStart[q + 1] - step;
        lagBlock[q] = nearest_location(kEnhPitchLocations.data(), blockStart[q] + kEnhBlockHalf - step);
        // A cycle too close to the buffer's start is left silent, so it adds nothing to the mean
        // in smooth(). Its unrefined start still serves the next step.
        if (blockStart[q] - kEnhOverhang >= 0.0f)
            blockStart[q] = refine(cycles + q * kEnhBlock, buffer, length, centreStart, blockStart[q]);
        else
            std::fill(cycles + q * kEnhBlock, cycles + (q + 1) * kEnhBlock, 0.0f);
    }

    // Looking ahead, each location is taken where its cycle ends.
    float ahead[kEnhBlocksTotal];
    for (int i = 0; i < kEnhBlocksTotal; ++i)
        ahead[i] = kEnhPitchLocations[i] - period[i];
    for (int q = centre + 1; q < kSequence; ++q) {
        lagBlock[q] = nearest_location(ahead, blockStart[q - 1] + kEnhBlockHalf);
        blockStart[q] = blockStart[q - 1] + period[lagBlock[q]];
        if (blockStart[q] + (kEnhBlock + kEnhOverhang) < static_cast<float>(length))
            blockStart[q] = refine(cycles + q * kEnhBlock, buffer, length, centreStart, blockStart[q]);
        else
            std::fill(cycles + q * kEnhBlock, cycles + (q + 1) * kEnhBlock, 0.0f);
    }
}

// Replaces the centre cycle by a mix with the weighted mean of its neighbours,
// as far as the output stays within kEnhAlpha0 of the input's energy.
void smooth(float* out, const float* cycles)
{
    // A raised-cosine window without its zero end points: cycles nearer the centre count more, and
    // the outermost still count a little.
    float weight[kSequence];
    for (int i = 1; i <= kSequence; ++i)
        weight[i - 1] = 0.5f * (1.0f - static_cast<float>(std::cos(2.0 * std::numbers::pi * i / (kSequence + 1))));
    float surround[kEnhBlock] = {};
    for (int q = 0; q < kSequence; ++q) {
        if (q == kEnhHalfSequence)
            continue;
        for (int i = 0; i < kEnhBlock; ++i)
            surround[i] += weight[q] * cycles[q * kEnhBlock + i];
    }
    const float* centre = cycles + kEnhHalfSequence * kEnhBlock;
    float w00 = dot(centre, centre, kEnhBlock);
    float w11 = dot(surround, surround, kEnhBlock);
    const float w10 = dot(surround, centre, kEnhBlock);
    // Silent neighbours would otherwise make the division below fail.
    if (std::fabs(w11) < 1.0f)
        w11 = 1.0f;
    // First attempt: the neighbours alone, scaled to the centre's energy. It is already in `out`,
    // so the early return keeps it when its squared error is within the limit.
    const float c = std::sqrt(w00 / w11);
    float errors = 0.0f;
    for (int i = 0; i < kEnhBlock; ++i) {
        out[i] = c * surround[i];
        const float e = centre[i] - out[i];
        errors += e * e;
    }
    if (errors <= kEnhAlpha0 * w00)
        return;
    if (w00 < 1.0f)
        w00 = 1.0f;
    // The share of the surround's energy that is not simply a scaled copy of the centre, relative
    // to w00. It falls to zero when the two have the same shape.
    const float denominator = (w11 * w00 - w10 * w10) / (w00 * w00);
    float a = 0.0f;
    float b = 1.0f;
    // A nearly identical neighbourhood needs no smoothing (and would divide by ~0).
    if (denominator > 0.0001f) {
        // Solves for two conditions at once: the output keeps the centre's energy w00, and its
        // squared difference from the centre is kEnhAlpha0 * w00. The part unlike the centre gets
        // kEnhAlpha0 - kEnhAlpha0² / 4 of w00, the part along it (1 - kEnhAlpha0 / 2)², and these
        // add up to 1.
        a = std::sqrt((kEnhAlpha0 - kEnhAlpha0 * kEnhAlpha0 / 4.0f) / denominator);
        b = 1.0f - kEnhAlpha0 / 2.0f - a * w10 / w00;
    }
    for (int i = 0; i < kEnhBlock; ++i)
        out[i] = a * surround[i] + b * centre[i];
}

}  // namespace

// Appends the frame to the history, estimates a pitch per new block, repairs the joint after a
// loss, then smooths blocks that lie slightly in the past so that later cycles are available.
// Returns the last block's pitch lag, which the decoder keeps as the hint for concealment.
int enhance(EnhancerState& s, bool mode30, const float* in, float* out, bool previousLost)
{
    const int blockLength = mode30 ? 240 : 160;
    float* buffer = s.buffer.data();
    std::copy(buffer + blockLength, buffer + kEnhBufferLength, buffer);
    std::copy(in, in + blockLength, buffer + kEnhBufferLength - blockLength);

    // Makes the new entries end at the same slot of `period` in both modes: 0 + 3 blocks for 30
    // ms, 1 + 2 for 20 ms.
    const int offset = mode30 ? 0 : 1;
    const int newBlocks = blockLength / kEnhBlock;
    std::copy(s.period.begin() + newBlocks, s.period.end(), s.period.begin());

    // Pitch of each new block, searched at half rate.
    const int firstNew = (kEnhBlocksExtra + offset) * kEnhBlock;
    const int downStart = firstNew - kHistory;
    const int downCount = (kEnhBufferLength - downStart) / 2;
    float down[(kHistory + kMaxBlockLength) / 2];
    for (int m = 0; m < downCount; ++m) {
        float acc = 0.0f;
        // The filter starts three samples ahead of each output position, so the last output
        // reaches past the buffer's end, where buffer_at() supplies zeros.
        for (int j = 0; j < static_cast<int>(kDownsampleFilter.size()); ++j)
            acc += kDownsampleFilter[j] * buffer_at(buffer, kEnhBufferLength, downStart + 3 + 2 * m - j);
        down[m] = acc;
    }
    // Declared outside the loop because the last block's value is the return value.
    int lag = kDownLagMin;
    for (int b = 0; b < newBlocks; ++b) {
        const float* block = down + kDownsampledHistory + b * kEnhBlockHalf;
        lag = kDownLagMin;
        float best = correlation_ratio(block, block - lag, kEnhBlockHalf);
        for (int candidate = kDownLagMin + 1; candidate < kDownLagMax; ++candidate) {
            const float score = correlation_ratio(block, block - candidate, kEnhBlockHalf);
            if (score > best) {
                best = score;
                lag = candidate;
            }
        }
        s.period[kEnhBlocksExtra + offset + b] = static_cast<float>(2 * lag);
    }

    if (previousLost) {
        // Blend the end of the concealed frame into a backward pitch prediction
        // from the frame that just arrived.
        const int predictionLength = mode30 ? kEnhBlock : kSubLength;
        // The half-rate search yields only even lags, so the odd neighbours are tried too. The
        // largest, 119, plus the 40 samples compared in 20 ms mode just fits the 160-sample frame.
        const int hint = static_cast<int>(s.period[kEnhBlocksExtra + offset]);
        int plcLag = hint - 1;
        float best = correlation_ratio(in, in + plcLag, predictionLength);
        for (int candidate = hint; candidate <= hint + 1; ++candidate) {
            const float score = correlation_ratio(in, in + candidate, predictionLength);
            if (score > best) {
                best = score;
                plcLag = candidate;
            }
        }
        s.period[kEnhBlocksExtra + offset - 1] = static_cast<float>(plcLag);

        const int joint = kEnhBufferLength - blockLength;  // first sample of the new frame
        float prediction[kEnhBlock];
        for (int i = 0; i < predictionLength; ++i) {
            // Each old sample is predicted by the one a period later: with lag 100 and length 80,
            // i = 0 reads joint + 20. The prediction is complete before the blend below starts to
            // overwrite the buffer.
            const int from = joint - predictionLength + i + plcLag;
            prediction[i] = buffer[from];
        }
        float predictedEnergy = 0.0f, oldEnergy = 0.0f;
        for (int i = 0; i < predictionLength; ++i) {
            const float old = buffer[joint - 1 - i];
            oldEnergy += old * old;
            predictedEnergy += prediction[i] * prediction[i];
        }
        const float predictedRms = std::sqrt(predictedEnergy / static_cast<float>(predictionLength));
        const float oldRms = std::sqrt(oldEnergy / static_cast<float>(predictionLength));
        if (predictedRms > kMaxPredictionGain * oldRms && predictedRms > 0.0f) {
            // With an old RMS of 100 and a predicted one of 400, limit is 200 / 400 = 0.5.
            const float limit = kMaxPredictionGain * oldRms / predictedRms;
            for (int i = 0; i < predictionLength - kPredictionRamp; ++i)
                prediction[i] *= limit;
            // Over the last ten samples the gain climbs back towards 1 (0.5, 0.55, up to 0.95 in
            // that example), so there is no level step where the new frame begins.
            for (int i = predictionLength - kPredictionRamp; i < predictionLength; ++i)
                prediction[i] *= static_cast<float>(i - predictionLength + kPredictionRamp) * (1.0f - limit) /
                                     kPredictionRamp +
                                 limit;
        }
        for (int i = 0; i < predictionLength; ++i) {
            // i counts backwards from the joint. With length 80, the sample next to the new frame
            // keeps 1/81 of itself, the farthest one 80/81.
            const float keep = static_cast<float>(i + 1) / static_cast<float>(predictionLength + 1);
            float& sample = buffer[joint - 1 - i];
            sample = sample * keep + (1.0f - keep) * prediction[predictionLength - 1 - i];
        }
    }

    // The blocks smoothed trail the newest input by 80 samples (30 ms mode) or 40 (20 ms mode).
    // synthesize() relies on this delay when it gives the first sub-blocks the previous frame's
    // filters.
    const int firstCentre = mode30 ? 4 * kEnhBlock : 5 * kEnhBlock + kEnhBlockHalf;
    float cycles[kSequence * kEnhBlock];
    for (int b = 0; b < newBlocks; ++b) {
        pitch_cycles(cycles, buffer, kEnhBufferLength, firstCentre + b * kEnhBlock, s.period.data());
        smooth(out + b * kEnhBlock, cycles);
    }
    return 2 * lag;
}

}  // namespace ilbc
