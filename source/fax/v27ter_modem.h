// The V.27 ter modem (2400 and 4800 bit/s) for the training check and page
// data in audio mode.
#pragma once

#include <cstdint>

#include "fax/fax_modem.h"
#include "fax/fax_qam_rx.h"
#include "fax/fax_qam_tx.h"
#include "fax/fax_scrambler.h"

// Receive states; the failed and parked ones hold until the next set-up.
enum fax_v27ter_rx_state {
    FAX_V27TER_RX_DATA = FAX_QAM_RX_STATE_DATA,
    FAX_V27TER_RX_ONES = 1,      // data decisions, waiting for the scrambled ones
    FAX_V27TER_RX_WAIT = 3,      // for energy
    FAX_V27TER_RX_REVERSAL = 4,  // counting, then looking for the 180 degree reversals
    FAX_V27TER_RX_TRAIN = 5,
    FAX_V27TER_RX_FAILED = FAX_QAM_RX_STATE_FAILED,
    FAX_V27TER_RX_PARKED = FAX_QAM_RX_STATE_PARKED,
};

// Owned by one modem dispatcher, on its thread.
struct fax_v27ter_rx {
    fax_qam_rx front;
    int bit_rate;
    int state;
    int symbols;  // in the current state
    float error_sum;
    int ones;  // descrambled ones in a row, before data
    int last_index;  // absolute phase of the last decision, in 45 degree steps
    std::complex<float> last;
    fax_scrambler descrambler;
    fax_bit_sink sink;
    void* sink_user;
};

struct fax_v27ter_tx {
    fax_qam_tx out;
    int bit_rate;
    int long_train;
    int symbols;  // training and end counter
    int data_at;  // symbol count where the source takes over
    int stop_after;
    int source_ended;
    int index;  // absolute phase of the last symbol, in 45 degree steps
    fax_scrambler scrambler;
    fax_bit_source source;
    void* source_user;
};

void fax_v27ter_rx_init(fax_v27ter_rx* r, int bit_rate, fax_bit_sink sink, void* user);
// n while running; -1 once the carrier went in data (or parked), -2 while
// the training has failed.
int fax_v27ter_rx_run(fax_v27ter_rx* r, const int16_t* samples, int n);

// long_train: the long sequence (with the echo protection tone and silence).
void fax_v27ter_tx_init(fax_v27ter_tx* t, int bit_rate, int long_train, fax_bit_source source, void* user);
int fax_v27ter_tx_run(fax_v27ter_tx* t, int16_t* samples, int n);
