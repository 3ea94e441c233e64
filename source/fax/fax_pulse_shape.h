// Root-raised-cosine pulses: the transmit pulse filters and the receive
// interpolating filter banks of the high-speed fax modems.
#pragma once

#include <vector>

// The pulse at t symbol periods from its centre, with roll-off beta.
double fax_rrc(double t, double beta);

// A filter of `taps` taps at `rate` samples a symbol, Hann-windowed and
// scaled so that a steady stream of one symbol comes out as that symbol.
std::vector<float> fax_rrc_pulse(int taps, double samples_per_symbol, double beta);

// `phases` x `taps` coefficients: phase k gives the filter output k / phases
// of a sample before the newest sample (each phase normalised by its sum).
std::vector<float> fax_rrc_bank(int taps, int phases, double samples_per_symbol, double beta);
