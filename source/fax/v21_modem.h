// The 300 bit/s FSK modem of V.21 that carries T.30 frames in audio mode.
#pragma once

#include <complex>
#include <cstdint>

#include "fax/fax_modem.h"
#include "fax/fax_power_meter.h"

constexpr int FAX_V21_CORRELATOR_TAPS = 26;  // one bit: 26 2/3 samples

// Owned by one modem dispatcher, on its thread.
struct fax_v21_demod {
    const std::complex<float>* tone0;  // correlator of the tone for 0
    const std::complex<float>* tone1;
    int16_t history[2 * FAX_V21_CORRELATOR_TAPS];  // every sample twice, so a window never wraps
    int write;
    fax_power_meter power;
    int carrier;
    float on_power;
    float off_power;
    int baud;  // clock accumulator
    int last_decision;
    int channel2;
    fax_bit_sink sink;
    void* sink_user;
};

struct fax_v21_mod {
    uint32_t phase;
    int32_t increment[2];  // tone for 0, tone for 1
    int baud;
    int bit;  // -1 before the first
    fax_bit_source source;
    void* source_user;
};

// channel2: 1 for the channel T.30 uses (1850 / 1650 Hz), 0 for channel 1
// (1180 / 980 Hz).
void fax_v21_demod_init(fax_v21_demod* d, int channel2, fax_bit_sink sink, void* user);
// Returns n, or 0 when the carrier was lost in these samples (the
// demodulator starts again on the same channel).
int fax_v21_demod_run(fax_v21_demod* d, const int16_t* samples, int n);

void fax_v21_mod_init(fax_v21_mod* m, int channel2, fax_bit_source source, void* user);
// Samples produced: fewer than n once the source returned a negative bit.
int fax_v21_mod_run(fax_v21_mod* m, int16_t* samples, int n);
