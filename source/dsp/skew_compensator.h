// Clock-drift estimation and time-stretching of 16-bit audio blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/pa_util_ring_buffer.h"

namespace VlmMedia {

class SampleRingBuffer;

// Estimates how far a stream of blocks runs ahead of (or behind) the wall
// clock and stretches blocks by whole pitch-like segments to make up for it.
// One owner thread uses an instance; it has no lock.
class SkewCompensator {
public:
    explicit SkewCompensator(int sampleRate = 8000);
    // Copies the estimator state; the copy has an empty overflow ring of its own.
    SkewCompensator(const SkewCompensator& other);
    SkewCompensator& operator=(const SkewCompensator&) = delete;
    virtual ~SkewCompensator();

    // Forgets both estimates and empties the overflow ring; the next Update
    // and UpdateOffset only record their starting points.
    void Reset(int sampleRate);

    // `count` samples arrived at `nowMs`: smooths the difference between the
    // samples counted before this block and the samples the clock expects.
    void Update(uint32_t count, uint64_t nowMs);
    // Smooths the change of (a - b) since the first call.
    void UpdateOffset(int64_t a, int64_t b);

    // Mean |block[i + k] - block[j + k]| over 16 samples.
    static double SegmentDistance(const int16_t* block, int i, int j);

    // Removes (drift >= 0) or inserts (drift < 0) one run of samples where the
    // signal repeats itself best. Returns the samples inserted (> 0), removed
    // (< 0) or 0. The first `count` samples stay in `block`; inserted samples
    // beyond them go to the overflow ring.
    int Stretch(int16_t* block, int count, int minimum, int maximum, double drift);

    // The overflow ring, in samples.
    int WriteOverflow(const int16_t* samples, int count);
    int ReadOverflow(int16_t* samples, int count);
    int OverflowAvailable() const;

    // The playout read of the device-side stream sources: fills `asked` bytes
    // of `block` (a whole 16-bit block) with what earlier stretches left over,
    // then from `ring`. A block short by at most a quarter is lengthened to
    // full size; with `compensate` a full block is stretched towards the wall
    // clock once the smoothed drift reaches the threshold. Whatever stays
    // unfilled is left as the caller cleared it. Returns the bytes that came
    // from the overflow and the ring before any stretch.
    uint32_t ReadPlayout(SampleRingBuffer& ring, uint8_t* block, uint32_t asked, uint64_t nowMs, bool compensate);

    // A stretch changed how many samples went on: count them.
    void AddCountedSamples(double samples) { m_countedSamples += samples; }

    int SampleRate() const { return m_sampleRate; }
    double SmoothedDrift() const { return m_smoothedDrift; }
    double DriftCorrection() const { return m_driftCorrection; }
    double SmoothedOffset() const { return m_smoothedOffset; }
    double OffsetCorrection() const { return m_offsetCorrection; }

private:
    // Bytes of the overflow ring: far more than one stretch can insert.
    static constexpr int64_t kOverflowBytes = 4096;

    PaUtilRingBuffer m_overflow;
    std::vector<char> m_storage;
    int m_sampleRate = 8000;
    double m_samplesPerMs = 8.0;

    double m_baseOffset = 0.0;
    bool m_offsetFirst = true;
    double m_smoothedOffset = 0.0;
    double m_offsetTarget = 0.0;
    double m_offsetCorrection = 0.0;

    double m_countedSamples = 0.0;
    uint64_t m_startTime = 0;
    bool m_driftFirst = true;
    double m_smoothedDrift = 0.0;
    double m_driftTarget = 0.0;
    double m_driftCorrection = 0.0;

    // Scratch for one stretch (grown once, then reused in the callback).
    std::vector<int16_t> m_matchCopy;
    std::vector<int16_t> m_signal;
};

}  // namespace VlmMedia
