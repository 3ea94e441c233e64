// The V.17 modem (7200, 9600, 12000 and 14400 bit/s, trellis coded, long and
// short training) for the training check and page data in audio mode.
#pragma once

#include <cstdint>

#include "fax/fax_equalizer.h"
#include "fax/fax_modem.h"
#include "fax/fax_qam_rx.h"
#include "fax/fax_qam_tx.h"
#include "fax/fax_scrambler.h"
#include "fax/v17_constellation.h"
#include "fax/v17_trellis.h"

// Receive states; the failed and parked ones hold until the next set-up.
enum fax_v17_rx_state {
    FAX_V17_RX_DATA = FAX_QAM_RX_STATE_DATA,
    FAX_V17_RX_ONES = 1,    // trellis-coded scrambled ones
    FAX_V17_RX_WAIT = 2,    // for energy
    FAX_V17_RX_SETTLE = 3,  // counting while timing and gain settle
    FAX_V17_RX_REVERSAL = 4,
    FAX_V17_RX_BRIDGE = 5,  // long training only
    FAX_V17_RX_TRAIN = 6,   // on the scrambled training points
    FAX_V17_RX_FAILED = FAX_QAM_RX_STATE_FAILED,
    FAX_V17_RX_PARKED = FAX_QAM_RX_STATE_PARKED,
};

// What a long training leaves for the short ones after it.
struct fax_v17_saved {
    int valid;
    int timing;
    double increment;
    fax_equalizer eq;
};

// Owned by one modem dispatcher, on its thread. The saved values outlive
// set-ups of the same record.
struct fax_v17_rx {
    fax_qam_rx front;
    const fax_v17_constellation* set;  // nullptr for a bad rate
    int bit_rate;
    int short_train;
    int state;
    int symbols;  // in the current state
    float error_sum;
    int bridge_word;
    int zeros;  // decoded zeros of the last symbol, among the coded ones
    std::complex<float> history[2];  // the last two symbols, newest first
    fax_scrambler training;          // the transmitter's, to know the training points
    fax_scrambler descrambler;
    fax_v17_viterbi viterbi;
    fax_v17_saved saved;
    fax_bit_sink sink;
    void* sink_user;
};

// Owned by one modem dispatcher, on its thread.
struct fax_v17_tx {
    fax_qam_tx out;
    const fax_v17_constellation* set;
    int bit_rate;
    int short_train;
    int preamble;  // unmodulated carrier and silence before the training
    int symbols;
    int source_ended;
    fax_scrambler scrambler;
    fax_v17_trellis_encoder trellis;
    fax_bit_source source;
    void* source_user;
};

// A rate other than 7200, 9600, 12000 or 14400 writes "Bad rate - %d" and
// leaves the receiver failed (the transmitter silent). A short training
// starts from the values the last long training of this record saved.
void fax_v17_rx_init(fax_v17_rx* r, int bit_rate, int short_train, fax_bit_sink sink, void* user);
// n while running; -1 once the carrier went in data (or parked), -2 while
// the training has failed.
int fax_v17_rx_run(fax_v17_rx* r, const int16_t* samples, int n);

void fax_v17_tx_init(fax_v17_tx* t, int bit_rate, int short_train, int preamble, fax_bit_source source, void* user);
int fax_v17_tx_run(fax_v17_tx* t, int16_t* samples, int n);
