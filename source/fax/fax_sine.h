// The shared sine and cosine table of the fax engine's audio mode, and the
// phase arithmetic over it: one cycle is 65536 phase units.
#pragma once

#include <cstdint>

constexpr int FAX_SINE_POINTS = 65536;
constexpr int FAX_SAMPLE_RATE = 8000;

// Builds the table on first use; later calls do nothing. Any thread; the
// first call must finish before other threads read the table (the T.30
// initialisations make that call before any modem runs).
void fax_sine_init();
// How many times the table was built since the process started (1 once any
// context was initialised).
int fax_sine_builds();

// Phase in units of a cycle / 65536 (the low 16 bits are used).
float fax_cos(uint32_t phase);
float fax_sin(uint32_t phase);

// Per-sample phase increment of frequency f at 8 kHz: (f << 16) / 8000.
int32_t fax_phase_increment(int f);
// An angle in radians in phase units.
float fax_phase_of_angle(float radians);
