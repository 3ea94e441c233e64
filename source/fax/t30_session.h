// What the T.30 receiver and transmitter both hold and do: the engine
// clock and log, the V.21 frame exchange, the two modems, the modem table,
// and the checks that open every step.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fax/fax_audio_modem.h"
#include "fax/fax_log.h"
#include "fax/fax_modem.h"
#include "fax/hdlc.h"
#include "fax/t30_frames.h"
#include "fax/t30_modes.h"

// Part of one receiver or transmitter context, used on its thread only.
struct t30_session {
    int t38;
    int time;            // sample periods since the start
    fax_log* log;        // owned, named after the side, counts `time`
    FILE* debug_file;    // samples in and out, when asked for
    uint8_t identifier[T30_IDENT_LEN];  // CSI or TSI, as sent

    hdlc_rx_state hdlc;  // the far end's V.21 frames
    uint8_t hdlc_buffer[HDLC_RX_BUFFER];
    t30_frame_words out;  // the last command or response built
    hdlc_tx_state serializer;
    int good_frame;       // a good frame since V.21 reception was last started
    int bad_frames;       // consecutive

    int rx_timer;
    int response_delay;
    int end_timer;

    fax_modem page_modem;  // training check and pages
    fax_modem v21_modem;
    // Owned: the modems of each dispatcher in audio mode (held apart, so the
    // context stays a plain record the T.38 gateway can keep in a union).
    fax_audio_modem_state* page_audio;
    fax_audio_modem_state* v21_audio;
    int mode_index;
    int bit_rate;          // of the selected entry
    t30_mode_entry modes[T30_MODE_ENTRIES + 1];

    int tx_state;
    int rx_state;
};

// Creates the log under `name` counting engine time, keeps the identifier,
// opens the debug file when a path is given, stops every timer and readies
// the modem table at its first entry.
void t30_session_init(t30_session* s, fax_log_func log_func, const char* name, const char* identifier,
                      const char* debug_path, const char* debug_mode);
// Closes the debug file and frees the log.
void t30_session_free(t30_session* s);

// (Re)starts V.21 frame reception into `handler`; `channel` is the audio
// modems' V.21 channel flag.
void t30_session_rx_start(t30_session* s, int channel, hdlc_frame_handler handler, void* user);
// Starts sending the frames in `out` after the preamble flags.
void t30_session_tx_start(t30_session* s, int channel);

// Whether a running timer (T30_TIMER_OFF when stopped) is due.
inline bool t30_reached(const t30_session* s, int timer)
{
    return timer >= 0 && s->time >= timer;
}

// What each side adds to the checks of a step.
struct t30_step_checks {
    int session_timer;               // the receiver's DCS timer, the transmitter's DIS timer
    const char* session_timer_text;  // logged when it runs out
    int idle;                        // nothing left to send or receive
    int end_delay;                   // from idle to the end of the session
    const char* end_text;
    int retries_exhausted;
};

enum t30_step_result {
    T30_STEP_FAIL = -1,  // the step returns -1
    T30_STEP_DONE = 0,   // the step returns 0 with *out as set
    T30_STEP_RUN = 1,    // the modems and state machine run
};

// Moves the time on by n and runs the checks: a step of no time, too many
// bad frames, the receive and session timers, the end of an idle session,
// exhausted retries. Clears the output samples on audio and writes the input
// to the debug file.
t30_step_result t30_session_step_begin(t30_session* s, const t30_step_checks& c, const int16_t* in,
                                       int16_t* samples_out, int n, int* out);
// Writes the output samples to the debug file.
void t30_session_step_end(t30_session* s, const int16_t* samples_out, int n);
