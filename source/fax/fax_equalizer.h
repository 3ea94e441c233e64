// The complex adaptive (LMS) equaliser of the high-speed fax receivers.
#pragma once

#include <complex>

constexpr int FAX_EQ_MAX_TAPS = 64;
constexpr int FAX_EQ_MAX_CENTRE = 31;

// Owned by one receiver, on its thread.
struct fax_equalizer {
    std::complex<float> taps[FAX_EQ_MAX_TAPS];
    std::complex<float> ring[FAX_EQ_MAX_TAPS];
    int tap_count;  // a power of two, at most 64
    int centre;     // at most 31; 2 x centre + 1 taps take part
    int write;
    float step;
};

// Clears everything and puts 1.0 at the centre tap.
void fax_equalizer_init(fax_equalizer* e, int taps, int centre, float step);
void fax_equalizer_insert(fax_equalizer* e, std::complex<float> x);
std::complex<float> fax_equalizer_output(const fax_equalizer* e);
// Moves every tap against the error of the last output (decided - output).
void fax_equalizer_update(fax_equalizer* e, std::complex<float> error);
// Rotates the stored samples, when the carrier phase was corrected at once.
void fax_equalizer_rotate(fax_equalizer* e, std::complex<float> phasor);
void fax_equalizer_set_step(fax_equalizer* e, float step);
