// Peak-level follower of the audio driver's capture and playback blocks.
#include "audio/audio_level_accumulator.h"

#include <cmath>
#include <cstdlib>

namespace VlmMedia {

namespace {
// The level covers a fifth of the distance to each new peak: about 100 ms of
// smoothing at 20 ms blocks, so meters neither flicker nor lag.
constexpr double kSmoothingDivisor = 5.0;
constexpr double kFullScale = 32767.0;
// Keeps log10 finite for silence.
constexpr double kLevelFloor = 1e-99;
}  // namespace

void AudioLevelAccumulator::Accumulate(const int16_t* block, uint32_t count)
{
    int peak = 0;
    if (block) {
        for (uint32_t i = 0; i < count; ++i) {
            const int magnitude = std::abs(static_cast<int>(block[i]));
            if (magnitude > peak)
                peak = magnitude;
        }
    }
    double level = Level();
    level += (peak / kFullScale - level) / kSmoothingDivisor;
    SetLevel(level);
}

double AudioLevelAccumulator::ToDecibels(double level)
{
    return 20.0 * std::log10(level + kLevelFloor);
}

}  // namespace VlmMedia
