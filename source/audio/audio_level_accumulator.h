// A smoothed peak level of an audio signal, reported in decibels.
#pragma once

#include <atomic>
#include <cstdint>

namespace VlmMedia {

// One writer (a device callback) feeds blocks; any thread may read or reset
// the level, so the level is atomic.
class AudioLevelAccumulator {
public:
    virtual ~AudioLevelAccumulator() = default;

    // Moves the level a fifth of the way towards the block's peak (full scale
    // 1.0); an empty block moves it towards 0. The decibels are worked out
    // only when the level is reported (ToDecibels), not for every block.
    void Accumulate(const int16_t* block, uint32_t count);

    double Level() const { return m_level.load(std::memory_order_relaxed); }
    void SetLevel(double level) { m_level.store(level, std::memory_order_relaxed); }
    void Reset() { SetLevel(0.0); }

    // 20 x log10(level + 1e-99): silence reads as -1980 dB.
    static double ToDecibels(double level);

private:
    std::atomic<double> m_level{0.0};
};

}  // namespace VlmMedia
