// Coefficient tables of the device-rate and stream-rate converters (read-only program data).
#pragma once

// Device-rate tables: `factor` phases of 20 taps, phase p at [20p, 20p + 20), oldest input first; each
// phase sums to 1. Named after the direction, the low rate of the stage, the factor and the taps.
extern const float up_8000_9_20[180];
extern const float down_9000_8_20[160];
extern const float up_9000_7_20[140];
extern const float down_12600_5_20[100];
extern const float down_44100_2_20[40];
extern const float up_16000_3_20[60];
// Stages of one factor use one filter, whatever their rates: the same values under the names of both.
inline constexpr const float (&up_12600_7_20)[140] = up_9000_7_20;
inline constexpr const float (&up_8000_2_20)[40] = down_44100_2_20;

// Stream-rate tables: symmetric 49-tap low-pass filters with 1.0 at the centre, cut off near 3 kHz;
// A between 32000 Hz and the lower rates, B between 16000 and 8000 Hz. Their sums are their gains.
extern const float kStreamTableA[49];
extern const float kStreamTableB[49];
extern const float kStreamTableASum;
extern const float kStreamTableBSum;
