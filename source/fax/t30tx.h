// The calling side of T.30: announces itself with CNG, answers the called
// station's DIS with TSI and DCS, sends the training check and the coded
// pages, falls back to slower modems when asked and disconnects at the end.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fax/fax_log.h"
#include "fax/fax_modem.h"
#include "fax/hdlc.h"
#include "fax/pointer_list.h"
#include "fax/t30_frames.h"
#include "fax/t30_modes.h"
#include "fax/fax_tone_detect.h"
#include "fax/fax_tone_gen.h"
#include "fax/t30_session.h"
#include "fax/t4_pages.h"

enum t30tx_tx_state {
    T30TX_TX_CNG = 2,  // calling, waiting for DIS
    T30TX_TX_FRAMES = 5,
    T30TX_TX_TCF = 6,
    T30TX_TX_PAGE = 7,
    T30TX_TX_IDLE = 8,
};

enum t30tx_rx_state {
    T30TX_RX_V21 = 2,
    T30TX_RX_NONE = 6,
};

enum t30tx_phase {
    T30TX_PHASE_DCS = 0,          // TSI and DCS going out
    T30TX_PHASE_TCF = 2,
    T30TX_PHASE_TCF_ENDED = 3,
    T30TX_PHASE_FIRST_PAGE = 4,   // after CFR
    T30TX_PHASE_NEXT_PAGE = 6,    // after MCF
    T30TX_PHASE_TCF_BITS = 13,
    T30TX_PHASE_PAGE_BITS = 14,
    T30TX_PHASE_RESPONSE = 15,    // waiting for the answer to a command
    T30TX_PHASE_DCN = 16,
};

// 45 s without a frame: re-armed at every step of an active state, so it
// runs out only while the transmitter idles waiting for an answer.
constexpr int T30TX_RX_TIMEOUT = 360000;
// T.30's T1: how long a caller waits for the called station's first DIS (35 s).
constexpr int T30TX_DIS_TIMEOUT = 280000;
// Silence before high-speed data starts and after it ends (100 ms).
constexpr int T30TX_HIGH_SPEED_GAP = 800;
// No answer to MPS or EOP (6.2 s over T.38, 3.1 s on audio) or to the
// training check (3.5 s): the command is repeated.
constexpr int T30TX_POST_PAGE_TIMEOUT_T38 = 49600;
constexpr int T30TX_POST_PAGE_TIMEOUT_AUDIO = 24800;
constexpr int T30TX_TCF_TIMEOUT = 28000;
// Commands repeated after a time-out or a retrain before the caller gives up.
constexpr int T30TX_MAX_RETRANSMISSIONS = 2;
// Good frames accepted while waiting for a usable DIS.
constexpr int T30TX_MAX_FRAMES_BEFORE_DIS = 10;
// The session ends 2 s after its last exchange, so the DCN is out.
constexpr int T30TX_END_DELAY = 16000;
// Training check: 1.53 s of zeros at the bit rate (rate x 306 / 200 bits).
constexpr int T30TX_TCF_NUMERATOR = 306;
constexpr int T30TX_TCF_DENOMINATOR = 200;

// One transmission, owned by the fax stream's engine and run on its thread; no lock.
struct t30tx_ctx {
    t30_session base;  // its tx_state is a t30tx_tx_state, its rx_state a t30tx_rx_state

    int ignore_frames;  // after a bad frame, until the last command is repeated
    uint8_t dis[T30_FRAME_MAX];  // FCF and information of the DIS answered
    int dis_length;
    int dis_accepted;
    int frames_before_dis;
    int dis_count;
    int retransmissions;  // repeats after time-outs plus retrains; reset by MCF
    int phase;            // t30tx_phase
    int clear_to_send;    // T.38: the far end is silent, high-speed data may go
    int success;          // the last page was confirmed

    t4_pages pages;
    int pages_active;
    int min_scan_ms;
    int two_dimensional;  // offered by the DIS; never used

    const uint8_t* doc;   // the coded page, owned by the page store
    int doc_length;
    int doc_index;        // -1 before the first octet
    uint8_t doc_octet;
    uint8_t doc_mask;     // the next bit of the octet; 0 = next octet due
    int new_page;         // code the next page at the next CFR
    int pages_confirmed;
    int tcf_length;
    int tcf_bits;
    int tcf_attempts;

    int high_speed_start;
    int training_end;
    int data_end;
    int response_timer;
    int dis_timer;

    int cng_sent;
    int long_training;
    fax_tone_block_detector ced_detector;  // audio mode; prepared, never run
    fax_cng_gen cng;                       // audio mode
};

// Clears the context, names the log "t30tx", keeps the first 20 characters of
// the identifier for TSI and opens the page store on the queue of fax_chunk
// pages, which it owns from then on. 0, or -1 when the store cannot be
// opened (the queue then stays the caller's).
int t30tx_init(t30tx_ctx* s, fax_log_func log_func, lnode* pages, int first_rows, const char* identifier,
               const char* debug_path);
// As t30tx_init with the pages of a bilevel TIFF file; -1 also when the file
// yields no page.
int t30tx_init_file(t30tx_ctx* s, fax_log_func log_func, const char* path, const char* identifier,
                    const char* debug_path);
// One step of n sample periods; as t30rx_process.
int t30tx_process(t30tx_ctx* s, const int16_t* in, int n, int16_t* samples_out, int* out);
// Frees the page store and the log; whether the last page was confirmed and
// how many pages were.
void t30tx_done(t30tx_ctx* s, int* success, int* pages);

// From the T.38 gateway: the far end's signal ended, high-speed data may go.
void t30tx_clear_to_send(t30tx_ctx* s);
// From the T.38 gateway: the far end started answering.
void t30tx_response_started(t30tx_ctx* s);
