// The answer tone (CED: 2100 Hz) and calling tone (CNG: 1100 Hz) of a fax
// terminal in audio mode.
#pragma once

#include <cstdint>

// Owned by one T.30 context, on its thread.
struct fax_ced_gen {
    int32_t increment;
    uint32_t phase;
    int tone_left;
    int lead_silence_left;
    int trail_silence_left;
};

struct fax_cng_gen {
    int32_t increment;
    uint32_t phase;
    int period_left;  // samples left in the current tone or silence
    int silent;
    int on_length;
    int off_length;
};

// 0.2 s of silence, 3 s of 2100 Hz, 80 ms of silence.
void fax_ced_gen_init(fax_ced_gen* g, int rate);
// Fills up to n samples; fewer once the tone and both silences are spent.
int fax_ced_gen_run(fax_ced_gen* g, int16_t* samples, int n);

// 3 s of silence, then 0.5 s of 1100 Hz every 3.5 s, without end.
void fax_cng_gen_init(fax_cng_gen* g, int rate);
int fax_cng_gen_run(fax_cng_gen* g, int16_t* samples, int n);
