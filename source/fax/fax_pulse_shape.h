// Root-raised-cosine pulses: the transmit pulse filters and the receive
// interpolating filter banks of the high-speed fax modems.
#pragma once

#include <vector>

#include "fax/fax_qam_rx.h"
#include "fax/fax_qam_tx.h"

// The pulse at t symbol periods from its centre, with roll-off beta.
double fax_rrc(double t, double beta);

// A filter of `taps` taps at `rate` samples a symbol, Hann-windowed and
// scaled so that a steady stream of one symbol comes out as that symbol.
std::vector<float> fax_rrc_pulse(int taps, double samples_per_symbol, double beta);

// `phases` x `taps` coefficients: phase k gives the filter output k / phases
// of a sample before the newest sample (each phase normalised by its sum).
std::vector<float> fax_rrc_bank(int taps, int phases, double samples_per_symbol, double beta);

// The filters the 2400-baud modems (V.29, V.17) share: a transmit pulse at
// three sub-steps a sample with a symbol every ten, and the receive bank at
// 144 phases a sample; root raised cosine with 25 % roll-off.
constexpr int FAX_BAUD2400_TX_TAPS = 41;
constexpr int FAX_BAUD2400_SUBSTEPS = 3;
constexpr int FAX_BAUD2400_SUBSTEPS_PER_SYMBOL = 10;
constexpr int FAX_BAUD2400_RX_TAPS = 40;
constexpr int FAX_BAUD2400_RX_PHASES = 144;
constexpr int FAX_BAUD2400_RX_HALF_SYMBOL = 240;  // in 1 / 144 of a sample

// Built once, then only read (any thread).
struct fax_baud2400_filters {
    std::vector<float> pulse;
    std::vector<float> bank;
};

const fax_baud2400_filters& fax_baud2400_filter_tables();

// The pulse shaping and receive front end of a 2400-baud modem over the
// shared filters.
fax_qam_tx_shape fax_baud2400_tx_shape(float amplitude, int carrier_hz);
fax_qam_rx_shape fax_baud2400_rx_shape(int carrier_hz, float power_coefficient, float on_dbm0, float off_dbm0,
                                       float rms);
