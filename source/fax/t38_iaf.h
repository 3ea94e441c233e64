// The T.38 gateway layer: runs one T.30 transfer (transmitter or receiver)
// over the T.38 modem emulation and turns the far end's IFP packets into
// what the emulation feeds to T.30.
#pragma once

#include <cstdint>

#include "fax/fax_log.h"
#include "fax/pointer_list.h"
#include "fax/t30rx.h"
#include "fax/t30tx.h"
#include "fax/t38_ifp.h"
#include "fax/t38_modem.h"

enum t38_iaf_mode {
    T38_IAF_TRANSMIT = 0,
    T38_IAF_RECEIVE = 1,
};

// Octets of one HDLC frame collected from the far end's data fields.
constexpr int T38_IAF_FRAME_OCTETS = 512;
// Flags after a frame the far end reported bad: T.30's HDLC receiver hunts
// afresh after a bad frame and needs more than 15 flags in a row before it
// takes the next one, which would otherwise be lost with it.
constexpr int T38_IAF_RESYNC_FLAGS = HDLC_MIN_FLAGS + 2;

// One per fax stream, used on that stream's thread only; no lock. The IFP
// handlers below take it as their user pointer.
struct t38_iaf_state {
    int mode;    // t38_iaf_mode
    int engine;  // 1 once the T.30 side of the mode was initialised
    union {
        t30tx_ctx tx;
        t30rx_ctx rx;
    } t30;
    t38_modem_state modem;
    uint8_t frame[T38_IAF_FRAME_OCTETS];  // the far end's frame so far
    int frame_length;
    int new_frame;        // the next HDLC data starts a frame
    int image_data_seen;  // image data was queued since the last training
    fax_log* log;         // owned, "t38_iaf", counts engine time
};

// Starts the transfer: the T.30 transmitter on `pages` (fax_chunk pages,
// owned from here on even when it fails) in mode 0, the receiver in mode 1,
// both in T.38 mode over `ifp`. `identifier` is the local station's. 0, or
// -1 for another mode, a missing or empty page list or a page store that
// cannot be opened; t38_iaf_done is due in every case.
int t38_iaf_init(t38_iaf_state* s, int mode, t38_ifp_state* ifp, fax_log_func log_func, lnode* pages,
                 const char* identifier);
// One step of n sample periods of the receiver or the transmitter, as
// t30rx_process and t30tx_process; -1 when the state runs the other one.
int t38_iaf_rx(t38_iaf_state* s, int n, int* out);
int t38_iaf_tx(t38_iaf_state* s, int n, int* out);
// Ends the transfer: the transmitter's success and pages confirmed, or the
// receiver's result and last page number; frees what is left.
void t38_iaf_done(t38_iaf_state* s, int* result, int* page);

// IFP handlers (t38_ifp_set_handlers, the state as receive user).
int t38_iaf_ind_process(void* user, uint16_t seq, int indicator);
// 0, or -1 for a frame that is too short or too long.
int t38_iaf_data_process(void* user, uint16_t seq, int data_type, int field_type, const uint8_t* octets, int length);
int t38_iaf_missing_process(void* user, uint16_t seq);
