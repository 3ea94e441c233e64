// The front end of the high-speed fax receivers (V.27 ter, V.29): carrier
// detection, AGC, mixing down, interpolation at the symbol timing, the T/2
// equaliser and the timing and carrier loops. The modems run their training
// and data states on the symbols it hands out.
#pragma once

#include <complex>
#include <cstdint>

#include "fax/fax_equalizer.h"
#include "fax/fax_power_meter.h"

constexpr int FAX_QAM_RX_MAX_TAPS = 64;
constexpr int FAX_QAM_RX_POINTS = 16;  // T/2 points kept for the timing error

struct fax_qam_rx_shape {
    int carrier_hz;
    int taps;         // of the interpolating filter
    int phases;       // filter phases a sample
    int half_symbol;  // in 1 / phases of a sample
    const float* bank;
    float power_coefficient;
    float on_dbm0;
    float off_dbm0;
    float rms;  // of the constellation the AGC aims at
};

enum fax_qam_rx_event {
    FAX_QAM_RX_NOTHING = 0,
    FAX_QAM_RX_SYMBOL = 1,        // rx->z holds the equalised symbol
    FAX_QAM_RX_CARRIER_LOST = 2,  // the front end has reset itself
};

// Owned by one modem dispatcher, on its thread.
struct fax_qam_rx {
    fax_qam_rx_shape shape;
    fax_power_meter power;
    int carrier;
    float on_power;
    float off_power;
    float gain;
    int agc;  // the gain follows the power (training only)
    uint32_t phase;
    double increment;  // carrier, in 1 / 2^32 of a cycle a sample
    std::complex<float> ring[2 * FAX_QAM_RX_MAX_TAPS];
    int ring_write;
    int timing;  // accumulator in 1 / phases of a sample
    float timing_adjust;
    float timing_gain;  // samples moved per unit of timing error
    fax_equalizer eq;
    std::complex<float> points[FAX_QAM_RX_POINTS];  // newest last
    int parity;
    std::complex<float> z;
};

void fax_qam_rx_init(fax_qam_rx* rx, const fax_qam_rx_shape& shape, float eq_step, float timing_gain);
fax_qam_rx_event fax_qam_rx_sample(fax_qam_rx* rx, int16_t x);
// After a decision on rx->z: train the equaliser and pull carrier phase and
// frequency by the angle between decided and received points.
void fax_qam_rx_track(fax_qam_rx* rx, std::complex<float> decided, float phase_gain, float freq_gain);
// Turns everything already received by `phasor` and moves the carrier with it.
void fax_qam_rx_rotate(fax_qam_rx* rx, std::complex<float> phasor);

// Training states every high-speed receiver numbers alike.
constexpr int FAX_QAM_RX_STATE_DATA = 0;
constexpr int FAX_QAM_RX_STATE_FAILED = 7;  // until the next set-up
constexpr int FAX_QAM_RX_STATE_PARKED = 8;

// The sample loop of a high-speed receiver (a record with `front`, `state`,
// `sink` and `sink_user`): n while running; -1 once the carrier went in data
// (the sink hears -1) or while parked; -2 while the training has failed.
// Losing the carrier anywhere else starts the receiver again.
template <typename Receiver>
int fax_qam_rx_run(Receiver* r, const int16_t* samples, int n, void (*restart)(Receiver*),
                   void (*symbol)(Receiver*))
{
    if (r->state == FAX_QAM_RX_STATE_FAILED)
        return -2;
    for (int i = 0; i < n; ++i) {
        fax_qam_rx_event e = fax_qam_rx_sample(&r->front, samples[i]);
        if (e == FAX_QAM_RX_CARRIER_LOST) {
            int was = r->state;
            if (was == FAX_QAM_RX_STATE_DATA && r->sink)
                r->sink(r->sink_user, -1);
            restart(r);
            if (was == FAX_QAM_RX_STATE_DATA || was == FAX_QAM_RX_STATE_PARKED)
                return -1;
        } else if (e == FAX_QAM_RX_SYMBOL && r->state != FAX_QAM_RX_STATE_PARKED) {
            symbol(r);
            if (r->state == FAX_QAM_RX_STATE_FAILED)
                return -2;
        }
    }
    return n;
}
