// The modem dispatcher of the T.30 layer: one interface over the audio modems
// and the T.38 modem emulation, chosen by the T.38 flag.
#pragma once

#include <cstdint>

struct t38_modem_state;
struct fax_modem;

// The T.30 layer's bit streams: a source gives the next bit to send (0 or 1,
// -1 when it has no more), a sink takes each received bit. hdlc_tx and
// hdlc_rx fit these directly.
using fax_bit_source = int (*)(void* user);
using fax_bit_sink = void (*)(void* user, int bit);

// The audio modems a dispatcher runs outside T.38 mode (V.21, V.27 ter,
// V.29, V.17 on 8 kHz samples). Every entry receives the dispatcher, whose
// mode, source and sink are already set; `state` is the modems' own.
struct fax_audio_modems {
    // Starts the demodulator of the mode; V.21 takes channel 2 when flag is 1.
    void (*rx_init)(fax_modem* m, int mode, int flag);
    // Starts the modulator of the mode; V.21 takes channel 2 when flag is 0.
    void (*tx_init)(fax_modem* m, int mode, int flag);
    // 0 or n while the signal lasts, negative when it ended (-2: training failed).
    int (*rx)(fax_modem* m, const int16_t* samples, int n);
    // Samples produced; fewer than n once the bit source ran out.
    int (*tx)(fax_modem* m, int16_t* samples, int n);
    int (*parked)(const fax_modem* m);
    void (*park)(fax_modem* m);
};

// Two per T.30 context (V.21 frames; training check and page data), run on
// that context's thread; no lock. A zeroed record is an audio dispatcher
// without modems, which produces and consumes nothing.
struct fax_modem {
    int t38;                        // every operation goes to the emulation
    int mode;                       // fax_mode_id
    fax_bit_source source;
    void* source_user;
    fax_bit_sink sink;
    void* sink_user;
    t38_modem_state* t38_state;     // not owned; shared by both dispatchers
    const fax_audio_modems* audio;  // not owned; null until audio modems exist
    void* audio_state;              // the audio modems' state, not owned
};

// T.38 conversions of the modes. Data type 1..8, or 0 for V.21 and for
// V.29/4800bps (which has none); training indicator (V.21 gives the V.21
// preamble, V.29/4800bps 0); and a received indicator 3..15 back to its mode
// (FAX_MODE_NIL for any other).
int fax_modem_t38_data_type(int mode);
int fax_modem_t38_indicator(int mode);
int fax_modem_mode_of_indicator(int indicator);

void fax_modem_set_t38(fax_modem* m, int t38);
void fax_modem_bind_t38(fax_modem* m, t38_modem_state* state);
void fax_modem_set_audio(fax_modem* m, const fax_audio_modems* audio, void* audio_state);

// Set-ups store the mode and the sink or source; restarts keep the stored
// one. In T.38 mode they only make the emulation rebuild its frame stream;
// the emulation's transmit flags reset themselves when a transmission ends
// or a training indicator is sent.
void fax_modem_rx_init(fax_modem* m, int mode, fax_bit_sink sink, int flag);
void fax_modem_tx_init(fax_modem* m, int mode, fax_bit_source source, int flag);
void fax_modem_rx_restart(fax_modem* m, int mode, int flag);
void fax_modem_tx_restart(fax_modem* m, int mode, int flag);
void fax_modem_set_sink_user(fax_modem* m, void* user);
void fax_modem_set_source_user(fax_modem* m, void* user);

// One step of n sample periods; the sample pointers may be null in T.38
// mode. Receive: 0 or n while running, negative when the signal ended.
// Transmit: samples produced, or n while T.38 data flows and -1 when the
// source is exhausted. An invalid mode yields 0.
int fax_modem_rx(fax_modem* m, const int16_t* samples, int n);
int fax_modem_tx(fax_modem* m, int16_t* samples, int n);

// Audio high-speed receivers only: whether the receiver is idle, and idling it.
int fax_modem_parked(const fax_modem* m);
void fax_modem_park(fax_modem* m);

// Indicators; they act only in T.38 mode.
void fax_modem_tx_training(fax_modem* m);
void fax_modem_tx_v21_flags(fax_modem* m);
void fax_modem_tx_cng(fax_modem* m);
void fax_modem_tx_ced(fax_modem* m);
void fax_modem_tx_silence(fax_modem* m);
