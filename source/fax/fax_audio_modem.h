// The audio side of a modem dispatcher: the V.21, V.27 ter, V.29 and V.17 modems
// on 8 kHz samples, chosen by the dispatcher's mode.
#pragma once

#include "fax/fax_modem.h"
#include "fax/v21_modem.h"
#include "fax/v27ter_modem.h"
#include "fax/v29_modem.h"
#include "fax/v17_modem.h"

// One per dispatcher, on its thread. Only the modem of the last set-up of
// each direction is valid.
struct fax_audio_modem_state {
    fax_v21_demod v21_rx;
    fax_v21_mod v21_tx;
    fax_v27ter_rx v27ter_rx;
    fax_v27ter_tx v27ter_tx;
    fax_v29_rx v29_rx;
    fax_v29_tx v29_tx;
    fax_v17_rx v17_rx;
    fax_v17_tx v17_tx;
};

// The modems' entries for fax_modem_set_audio.
const fax_audio_modems* fax_audio_modems_table();

// Whether a mode has an audio modem T.30 may choose here: V.21, V.27 ter and
// V.29. The V.17 modem runs for every V.17 mode, but its signal sets and
// trellis code are our own design, which another V.17 modem does not decode,
// so it is never offered or chosen.
int fax_audio_modem_exists(int mode);

// Gives the dispatcher its audio modems over `state`, which it does not own.
void fax_audio_modem_bind(fax_modem* m, fax_audio_modem_state* state);
