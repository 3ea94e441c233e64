// Clock-drift compensation: a smoothed drift estimate and segment-wise time stretching.
#include "dsp/skew_compensator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dsp/sample_ring_buffer.h"

namespace VlmMedia {

namespace {
// Weight of the newest drift measurement: reacts within a few blocks but
// ignores the jitter of single callbacks.
constexpr double kDriftNewWeight = 0.375;
constexpr double kDriftOldWeight = 1.0 - kDriftNewWeight;
// The offset estimate follows packet time stamps, which jitter more: 1/32.
constexpr double kOffsetNewWeight = 0.03125;
constexpr double kOffsetOldWeight = 1.0 - kOffsetNewWeight;
// Segments compared when looking for a place to cut or repeat.
constexpr int kSegment = 16;
// A mean sample distance this large means nothing repeats well enough to cut
// or insert without an audible click.
constexpr double kMaxSegmentDistance = 1600.0;
// Quiet blocks are scaled up to full level before matching, so their
// distances compare with those of loud ones; louder blocks are used as they are.
constexpr int kMaxPeakToNormalise = 24574;
constexpr int kFullScale = 32767;
// Playout: drift below this many samples is left alone.
constexpr double kPlayoutDriftThreshold = 60.0;
// Playout: a stretch towards the clock moves at least this many samples at once.
constexpr int kPlayoutMinimumStretch = 40;
// Playout: a short block is lengthened by repeating at most this many samples.
constexpr int kPlayoutMaximumFill = 80;
}  // namespace

SkewCompensator::SkewCompensator(int sampleRate)
{
    Reset(sampleRate);
}

SkewCompensator::SkewCompensator(const SkewCompensator& other)
    : m_sampleRate(other.m_sampleRate),
      m_samplesPerMs(other.m_samplesPerMs),
      m_baseOffset(other.m_baseOffset),
      m_offsetFirst(other.m_offsetFirst),
      m_smoothedOffset(other.m_smoothedOffset),
      m_offsetTarget(other.m_offsetTarget),
      m_offsetCorrection(other.m_offsetCorrection),
      m_countedSamples(other.m_countedSamples),
      m_startTime(other.m_startTime),
      m_driftFirst(other.m_driftFirst),
      m_smoothedDrift(other.m_smoothedDrift),
      m_driftTarget(other.m_driftTarget),
      m_driftCorrection(other.m_driftCorrection)
{
    m_storage.assign(kOverflowBytes, 0);
    PaUtil_InitializeRingBuffer(&m_overflow, kOverflowBytes, m_storage.data());
}

SkewCompensator::~SkewCompensator() = default;

void SkewCompensator::Reset(int sampleRate)
{
    m_sampleRate = sampleRate;
    m_samplesPerMs = sampleRate / 1000.0;
    m_offsetFirst = true;
    m_driftFirst = true;
    if (m_storage.size() != kOverflowBytes)
        m_storage.assign(kOverflowBytes, 0);
    PaUtil_InitializeRingBuffer(&m_overflow, kOverflowBytes, m_storage.data());
}

void SkewCompensator::Update(uint32_t count, uint64_t nowMs)
{
    // A clock that went backwards (the millisecond tick wraps after about 25
    // days) would read as a huge drift: start the estimate again instead.
    if (m_driftFirst || nowMs < m_startTime) {
        m_startTime = nowMs;
        m_smoothedDrift = 0.0;
        m_driftTarget = 0.0;
        m_driftCorrection = 0.0;
        m_countedSamples = count;
        m_driftFirst = false;
        return;
    }
    const double expected = static_cast<double>(nowMs - m_startTime) * m_samplesPerMs;
    const double drift = m_countedSamples - expected;
    m_smoothedDrift = kDriftOldWeight * m_smoothedDrift + kDriftNewWeight * drift;
    m_countedSamples += count;
    m_driftCorrection = m_driftTarget - m_smoothedDrift;
}

void SkewCompensator::UpdateOffset(int64_t a, int64_t b)
{
    const double offset = static_cast<double>(a - b);
    if (m_offsetFirst) {
        m_baseOffset = offset;
        m_smoothedOffset = 0.0;
        m_offsetTarget = 0.0;
        m_offsetCorrection = 0.0;
        m_offsetFirst = false;
        return;
    }
    m_smoothedOffset = kOffsetOldWeight * m_smoothedOffset + kOffsetNewWeight * (offset - m_baseOffset);
    m_offsetCorrection = m_offsetTarget - m_smoothedOffset;
}

double SkewCompensator::SegmentDistance(const int16_t* block, int i, int j)
{
    int64_t sum = 0;
    for (int k = 0; k < kSegment; ++k)
        sum += std::abs(static_cast<int>(block[i + k]) - static_cast<int>(block[j + k]));
    return static_cast<double>(sum) / kSegment;
}

int SkewCompensator::Stretch(int16_t* block, int count, int minimum, int maximum, double drift)
{
    if (!block || count < 2 * kSegment)
        return 0;
    const size_t n = static_cast<size_t>(count);

    int peak = 0;
    for (size_t k = 0; k < n; ++k)
        peak = std::max(peak, std::abs(static_cast<int>(block[k])));
    m_matchCopy.resize(n);
    if (peak >= 1 && peak <= kMaxPeakToNormalise) {
        for (size_t k = 0; k < n; ++k)
            m_matchCopy[k] = static_cast<int16_t>(block[k] * kFullScale / peak);
    } else {
        std::copy(block, block + n, m_matchCopy.begin());
    }
    const int16_t* copy = m_matchCopy.data();

    if (drift < 0) {
        // Too few samples: repeat the stretch between the best match and the last segment.
        const int last = count - kSegment;
        if (last - minimum < 0)
            return 0;
        int best = 0;
        double bestDistance = SegmentDistance(copy, last, 0);
        for (int i = 1; i <= last - minimum; ++i) {
            const double distance = SegmentDistance(copy, last, i);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        if (bestDistance >= kMaxSegmentDistance)
            return 0;
        const int inserted = last - best;
        m_signal.resize(n + static_cast<size_t>(inserted));
        int16_t* out = m_signal.data();
        std::copy(block, block + last, out);
        std::copy(block + best, block + last, out + last);
        std::copy(block + last, block + count, out + last + inserted);
        std::copy(out, out + count, block);
        WriteOverflow(out + count, inserted);
        return inserted;
    }

    // Too many samples: cross-fade the first segment into its best match further on and drop what lies between.
    const int top = (count >= maximum + 2 * kSegment ? maximum : count - 2 * kSegment) + kSegment;
    const int bottom = minimum + kSegment;
    if (top < bottom)
        return 0;
    int best = top;
    double bestDistance = SegmentDistance(copy, 0, top);
    for (int i = top - 1; i >= bottom; --i) {
        const double distance = SegmentDistance(copy, 0, i);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    if (bestDistance >= kMaxSegmentDistance)
        return 0;
    for (int k = 0; k < kSegment; ++k)
        block[k] = static_cast<int16_t>((static_cast<int>(block[k]) + static_cast<int>(block[best + k])) / 2);
    std::memmove(block + kSegment, block + best + kSegment, static_cast<size_t>(count - best - kSegment) * sizeof(int16_t));
    return -best;
}

uint32_t SkewCompensator::ReadPlayout(SampleRingBuffer& ring, uint8_t* block, uint32_t asked, uint64_t nowMs,
                                      bool compensate)
{
    asked &= ~1u;
    if (!block || asked == 0)
        return 0;
    auto* samples = reinterpret_cast<int16_t*>(block);
    const int askedSamples = static_cast<int>(asked / 2);
    Update(asked / 2, nowMs);

    uint32_t total = static_cast<uint32_t>(ReadOverflow(samples, askedSamples)) * 2;
    long fromRing = static_cast<long>(asked - total);
    if (ring.Read(block + total, &fromRing) == 0)
        total += static_cast<uint32_t>(fromRing);

    if (total < asked) {
        // A little late: repeat a stretch of what is there rather than play a gap.
        const int missing = static_cast<int>((asked - total) / 2);
        if (missing <= askedSamples / 4) {
            const int inserted =
                Stretch(samples, static_cast<int>(total / 2), missing, kPlayoutMaximumFill, -missing);
            if (inserted > 0) {
                AddCountedSamples(-inserted);
                ReadOverflow(samples + total / 2, missing);
            }
        }
        return total;
    }
    if (!compensate)
        return total;
    const double correction = m_driftCorrection;
    if (correction > -kPlayoutDriftThreshold && correction < kPlayoutDriftThreshold)
        return total;
    const int c = static_cast<int>(correction);
    const int size = std::abs(c);
    const int stretched = Stretch(samples, askedSamples, std::min(size, kPlayoutMinimumStretch), size, c);
    if (stretched != 0)
        AddCountedSamples(-stretched);
    if (stretched < 0) {
        // Samples were cut: the block's end takes the next ones, or silence.
        const int removed = -stretched;
        int16_t* tail = samples + askedSamples - removed;
        long more = static_cast<long>(removed) * 2;
        if (ring.Read(tail, &more) != 0)
            more = 0;
        std::fill(tail + more / 2, samples + askedSamples, int16_t{0});
    }
    return total;
}

int SkewCompensator::WriteOverflow(const int16_t* samples, int count)
{
    if (!samples || count <= 0)
        return 0;
    return static_cast<int>(PaUtil_WriteRingBuffer(&m_overflow, samples, int64_t{count} * 2) / 2);
}

int SkewCompensator::ReadOverflow(int16_t* samples, int count)
{
    if (!samples || count <= 0)
        return 0;
    return static_cast<int>(PaUtil_ReadRingBuffer(&m_overflow, samples, int64_t{count} * 2) / 2);
}

int SkewCompensator::OverflowAvailable() const
{
    return static_cast<int>(PaUtil_GetRingBufferReadAvailable(&m_overflow) / 2);
}

}  // namespace VlmMedia
