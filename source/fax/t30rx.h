// The called side of T.30: announces itself with CED, CSI and DIS, judges
// the sender's training check, receives pages and answers the post-page
// commands until the sender disconnects.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fax/fax_log.h"
#include "fax/fax_modem.h"
#include "fax/hdlc.h"
#include "fax/t30_frames.h"
#include "fax/t30_modes.h"
#include "fax/fax_tone_gen.h"
#include "fax/t30_session.h"
#include "fax/t30_resolution.h"

// A page begins (page numbers from 1), one octet of it arrives (first coded
// bit in the least significant position), the page is complete.
using t30rx_open_page_func = int (*)(void* user, int two_dimensional, t30_resolution resolution, int page);
using t30rx_write_octet_func = int (*)(void* user, uint8_t octet);
using t30rx_close_page_func = int (*)(void* user);

enum t30rx_rx_state {
    T30RX_RX_V21 = 2,         // frames
    T30RX_RX_HIGH_SPEED = 3,  // start the reception named by next_rx_state
    T30RX_RX_TCF = 4,
    T30RX_RX_PAGE = 5,
    T30RX_RX_NONE = 6,
};

enum t30rx_tx_state {
    T30RX_TX_CED = 0,
    T30RX_TX_CED_PAUSE = 1,  // silence before CED
    T30RX_TX_DIS = 3,        // CSI and DIS going out
    T30RX_TX_DIS_PAUSE = 4,  // pause before (the next) DIS
    T30RX_TX_RESPONSE = 5,
    T30RX_TX_IDLE = 8,
};

enum t30rx_phase {
    T30RX_PHASE_WAIT_DCS = 0,
    T30RX_PHASE_DCS = 2,
    T30RX_PHASE_TCF_ENDED = 3,
    T30RX_PHASE_CFR = 4,
    T30RX_PHASE_FTT = 5,
    T30RX_PHASE_MCF = 6,  // after MPS
    T30RX_PHASE_RTP = 8,
    T30RX_PHASE_RTN = 9,
    T30RX_PHASE_EOP = 10,
    T30RX_PHASE_TCF = 11,
    T30RX_PHASE_PAGE = 12,
    T30RX_PHASE_PAGE_ENDED = 15,
    T30RX_PHASE_DCN = 16,  // after FNV
};

// Silence before CED (0.8 s).
constexpr int T30RX_CED_DELAY = 6400;
// Pause before the first CSI and DIS, and between repeats of them: T.30
// repeats DIS until the caller answers.
constexpr int T30RX_DIS_PAUSE_FIRST_MS = 80;
constexpr int T30RX_DIS_REPEAT_MS = 6000;
// 60 s: no frame or page bit while receiving; no DCS after the first DIS.
constexpr int T30RX_RX_TIMEOUT = 480000;
constexpr int T30RX_DCS_TIMEOUT = 480000;
// The session ends 2 s after its last exchange, so the last answer is out.
constexpr int T30RX_END_DELAY = 16000;
// Audio mode: how long after the start of a training check (1 s) or a page
// (4 s) a failed training is taken for noise before the real one and the
// modem starts again; after that the modem is parked until the carrier goes.
constexpr int T30RX_TCF_RESTART_WINDOW = 8000;
constexpr int T30RX_PAGE_RESTART_WINDOW = 32000;

// One reception, owned by the fax stream's engine and run on its thread; no lock.
struct t30rx_ctx {
    t30_session base;  // its tx_state is a t30rx_tx_state, its rx_state a t30rx_rx_state

    int ftt_count;
    int phase;       // t30rx_phase
    int result;      // EOPs confirmed plus DCNs received
    int tcf_zeros;
    int tcf_ones;
    uint8_t page_octet;  // page bits so far, first in bit 0
    int page_bit;
    int two_dimensional;  // from the last DCS; -1 before
    t30_resolution resolution;
    int page_number;      // from 1
    int tcf_attempts;
    int modem_failed;     // audio modems only
    int check_result;     // last TCF or page: 1 good, 0 bad TCF, -1 bad page
    const char* page_prefix;  // not owned: raw page files when no page callbacks are set
    FILE* page_file;
    int repeated;         // a good frame arrived during high-speed reception

    void* page_user;
    t30rx_open_page_func open_page;
    t30rx_write_octet_func write_octet;
    t30rx_close_page_func close_page;
    int page_open;        // opened at its first bit; closed once

    int ced_pause_end;
    int dis_pause_end;
    int pause_ms;
    int dcs_timer;
    int next_rx_state;

    fax_ced_gen ced;              // audio mode
    int modem_restart_deadline;  // audio: a failed training before it starts the modem again
};

// Clears the context, names the log "t30rx", keeps the first 20 characters of
// the identifier for CSI and opens the debug file (samples in and out) when a
// path is given. The owner then sets the T.38 flags and the page callbacks.
void t30rx_init(t30rx_ctx* s, fax_log_func log_func, const char* page_prefix, const char* identifier,
                const char* debug_path);
void t30rx_set_page_callbacks(t30rx_ctx* s, void* user, t30rx_open_page_func open_page,
                              t30rx_write_octet_func write_octet, t30rx_close_page_func close_page);
// One step of n sample periods; the sample buffers may be null (T.38 mode).
// 0 to go on with *out = n, or *out = 0 once the reception is over; -1 for
// a step of no time, after three bad frames in a row or in a broken state.
int t30rx_process(t30rx_ctx* s, const int16_t* in, int n, int16_t* samples_out, int* out);
// Closes a page still open and the files, frees the log; the result (EOPs
// confirmed plus DCNs received) and the last page number.
void t30rx_done(t30rx_ctx* s, int* result, int* page);
