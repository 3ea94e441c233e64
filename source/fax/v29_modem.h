// The V.29 modem (4800, 7200 and 9600 bit/s) for the training check and page
// data in audio mode.
#pragma once

#include <cstdint>

#include "fax/fax_modem.h"
#include "fax/fax_qam_rx.h"
#include "fax/fax_qam_tx.h"
#include "fax/fax_scrambler.h"

// Receive states; the failed and parked ones hold until the next set-up.
enum fax_v29_rx_state {
    FAX_V29_RX_DATA = FAX_QAM_RX_STATE_DATA,
    FAX_V29_RX_ONES = 1,  // data decisions, waiting for the scrambled ones
    FAX_V29_RX_WAIT = 2,  // for energy
    FAX_V29_RX_SEARCH = 3,  // counting, then looking for the alternations
    FAX_V29_RX_TRAIN = 4,
    FAX_V29_RX_FAILED = FAX_QAM_RX_STATE_FAILED,
    FAX_V29_RX_PARKED = FAX_QAM_RX_STATE_PARKED,
};

// Owned by one modem dispatcher, on its thread.
struct fax_v29_rx {
    fax_qam_rx front;
    int bit_rate;
    int state;
    int symbols;  // in the current state
    float error_sum;
    int ones;
    int last_phase;  // absolute phase of the last decision, in 45 degree steps
    std::complex<float> history[2];  // the last two symbols, newest first
    fax_scrambler descrambler;
    fax_bit_sink sink;
    void* sink_user;
};

struct fax_v29_tx {
    fax_qam_tx out;
    int bit_rate;
    int long_train;
    int symbols;
    int source_ended;
    int phase;  // absolute phase of the last symbol, in 45 degree steps
    uint32_t training_reg;  // the segment-3 pattern generator
    fax_scrambler scrambler;
    fax_bit_source source;
    void* source_user;
};

// A rate other than 4800, 7200 or 9600 writes "Bad rate - %d" and leaves the
// receiver failed (the transmitter silent).
void fax_v29_rx_init(fax_v29_rx* r, int bit_rate, fax_bit_sink sink, void* user);
// n while running; -1 once the carrier went in data (or parked), -2 while
// the training has failed.
int fax_v29_rx_run(fax_v29_rx* r, const int16_t* samples, int n);

// long_train: the long sequence with the echo protection tone and silence.
void fax_v29_tx_init(fax_v29_tx* t, int bit_rate, int long_train, fax_bit_source source, void* user);
int fax_v29_tx_run(fax_v29_tx* t, int16_t* samples, int n);
