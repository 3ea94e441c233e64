// The dispatcher's audio modems.
#include "fax/fax_audio_modem.h"

#include "fax/fax_mode.h"

namespace {

// The dispatcher keeps its audio state untyped, so the cast is right only when the pointer is a
// fax_audio_modem_state, as fax_audio_modem_bind passes it. The entries of kTable all go through
// here.
fax_audio_modem_state* State(const fax_modem* m)
{
    return static_cast<fax_audio_modem_state*>(m->audio_state);
}

// The modems call back through the dispatcher, so that a sink or source user
// bound after the set-up is the one used.
void Sink(void* user, int bit)
{
    auto* m = static_cast<fax_modem*>(user);
    // Bits that arrive while no sink is bound are dropped.
    if (m->sink)
        m->sink(m->sink_user, bit);
}

int Source(void* user)
{
    auto* m = static_cast<fax_modem*>(user);
    // Without a source the modem gets -1 in place of a bit.
    return m->source ? m->source(m->source_user) : -1;
}

// Any mode other than the 4800 and 7200 ones reads as 9600, so callers test IsV29 first.
int V29Rate(int mode)
{
    return mode == FAX_MODE_V29_4800 ? 4800 : mode == FAX_MODE_V29_7200 ? 7200 : 9600;
}

bool IsV27ter(int mode)
{
    return mode == FAX_MODE_V27TER_2400 || mode == FAX_MODE_V27TER_4800;
}

bool IsV29(int mode)
{
    // A range test: the V.29 modes must stay adjacent in the mode numbering, with 4800 first and
    // 9600 last.
    return mode >= FAX_MODE_V29_4800 && mode <= FAX_MODE_V29_9600;
}

bool IsV17(int mode)
{
    return mode >= FAX_MODE_V17_7200_LONG && mode <= FAX_MODE_V17_14400_SHORT;
}

bool IsV17Short(int mode)
{
    // A short mode is one the mapping leaves unchanged. Callers ask only after IsV17 has accepted
    // the mode.
    return fax_mode_long_to_short(mode) == mode;
}

// Sets up the one receiver that the mode selects, with the dispatcher as user pointer so that Sink
// can find its way back. The flag matters only for V.21 here; a mode without a modem leaves the
// state untouched.
void RxInit(fax_modem* m, int mode, int flag)
{
    fax_audio_modem_state* s = State(m);
    if (mode == FAX_MODE_V21)
        fax_v21_demod_init(&s->v21_rx, flag == 1, Sink, m);
    else if (IsV27ter(mode))
        fax_v27ter_rx_init(&s->v27ter_rx, fax_mode_bit_rate(mode), Sink, m);
    else if (IsV29(mode))
        fax_v29_rx_init(&s->v29_rx, V29Rate(mode), Sink, m);
    else if (IsV17(mode))
        fax_v17_rx_init(&s->v17_rx, fax_mode_bit_rate(mode), IsV17Short(mode), Sink, m);
}

void TxInit(fax_modem* m, int mode, int flag)
{
    fax_audio_modem_state* s = State(m);
    if (mode == FAX_MODE_V21)
        fax_v21_mod_init(&s->v21_tx, flag == 0, Source, m);
    else if (IsV27ter(mode))
        fax_v27ter_tx_init(&s->v27ter_tx, fax_mode_bit_rate(mode), flag, Source, m);
    else if (IsV29(mode))
        fax_v29_tx_init(&s->v29_tx, V29Rate(mode), flag, Source, m);
    else if (IsV17(mode))
        fax_v17_tx_init(&s->v17_tx, fax_mode_bit_rate(mode), IsV17Short(mode), flag, Source, m);
}

// Picks the receiver by the dispatcher's current mode, not by the mode RxInit was given, so the
// two must agree or a receiver that was not set up would run. Null samples or a mode without a
// modem give 0.
int Rx(fax_modem* m, const int16_t* samples, int n)
{
    fax_audio_modem_state* s = State(m);
    if (!samples)
        return 0;
    if (m->mode == FAX_MODE_V21)
        return fax_v21_demod_run(&s->v21_rx, samples, n);
    if (IsV27ter(m->mode))
        return fax_v27ter_rx_run(&s->v27ter_rx, samples, n);
    if (IsV29(m->mode))
        return fax_v29_rx_run(&s->v29_rx, samples, n);
    if (IsV17(m->mode))
        return fax_v17_rx_run(&s->v17_rx, samples, n);
    return 0;
}

int Tx(fax_modem* m, int16_t* samples, int n)
{
    fax_audio_modem_state* s = State(m);
    if (!samples)
        return 0;
    if (m->mode == FAX_MODE_V21)
        return fax_v21_mod_run(&s->v21_tx, samples, n);
    if (IsV27ter(m->mode))
        return fax_v27ter_tx_run(&s->v27ter_tx, samples, n);
    if (IsV29(m->mode))
        return fax_v29_tx_run(&s->v29_tx, samples, n);
    if (IsV17(m->mode))
        return fax_v17_tx_run(&s->v17_tx, samples, n);
    return 0;
}

// Only the V.27 ter, V.29 and V.17 receivers have a parked state; V.21 reads as not parked, and
// Park does nothing for it.
int Parked(const fax_modem* m)
{
    const fax_audio_modem_state* s = State(m);
    if (IsV27ter(m->mode))
        return s->v27ter_rx.state == FAX_V27TER_RX_PARKED;
    if (IsV29(m->mode))
        return s->v29_rx.state == FAX_V29_RX_PARKED;
    if (IsV17(m->mode))
        return s->v17_rx.state == FAX_V17_RX_PARKED;
    return 0;
}

void Park(fax_modem* m)
{
    fax_audio_modem_state* s = State(m);
    if (IsV27ter(m->mode))
        s->v27ter_rx.state = FAX_V27TER_RX_PARKED;
    else if (IsV29(m->mode))
        s->v29_rx.state = FAX_V29_RX_PARKED;
    else if (IsV17(m->mode))
        s->v17_rx.state = FAX_V17_RX_PARKED;
}

// Filled by position, so the order must follow the members of fax_audio_modems.
const fax_audio_modems kTable = {RxInit, TxInit, Rx, Tx, Parked, Park};

}  // namespace

int fax_audio_modem_exists(int mode)
{
    return mode == FAX_MODE_V21 || IsV27ter(mode) || IsV29(mode);
}

const fax_audio_modems* fax_audio_modems_table()
{
    return &kTable;
}

void fax_audio_modem_bind(fax_modem* m, fax_audio_modem_state* state)
{
    fax_modem_set_audio(m, &kTable, state);
}
