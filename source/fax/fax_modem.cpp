// The modem dispatcher.
#include "fax/fax_modem.h"

#include "fax/fax_mode.h"
#include "fax/t38_ifp.h"
#include "fax/t38_modem.h"

namespace {

struct T38Mode {
    int indicator;  // training indicator; 0 where the mode has none
    int dataType;   // 0 where the mode has none (V.21 data is type 0 as well)
};

// Indexed by mode.
constexpr T38Mode kT38Modes[] = {
    {T38_IFP_IND_V21_PREAMBLE, T38_IFP_DATA_V21},
    {T38_IFP_IND_V27TER_2400_TRAINING, T38_IFP_DATA_V27TER_2400},
    {T38_IFP_IND_V27TER_4800_TRAINING, T38_IFP_DATA_V27TER_4800},
    {0, 0},  // V.29 at 4800 bit/s has no T.38 counterpart
    {T38_IFP_IND_V29_7200_TRAINING, T38_IFP_DATA_V29_7200},
    {T38_IFP_IND_V29_9600_TRAINING, T38_IFP_DATA_V29_9600},
    {T38_IFP_IND_V17_7200_LONG_TRAINING, T38_IFP_DATA_V17_7200},
    {T38_IFP_IND_V17_7200_SHORT_TRAINING, T38_IFP_DATA_V17_7200},
    {T38_IFP_IND_V17_9600_LONG_TRAINING, T38_IFP_DATA_V17_9600},
    {T38_IFP_IND_V17_9600_SHORT_TRAINING, T38_IFP_DATA_V17_9600},
    {T38_IFP_IND_V17_12000_LONG_TRAINING, T38_IFP_DATA_V17_12000},
    {T38_IFP_IND_V17_12000_SHORT_TRAINING, T38_IFP_DATA_V17_12000},
    {T38_IFP_IND_V17_14400_LONG_TRAINING, T38_IFP_DATA_V17_14400},
    {T38_IFP_IND_V17_14400_SHORT_TRAINING, T38_IFP_DATA_V17_14400},
};
static_assert(sizeof kT38Modes / sizeof kT38Modes[0] == FAX_MODE_NIL);

bool Audio(const fax_modem* m)
{
    return !m->t38 && m->audio;
}

void T38SetUp(fax_modem* m)
{
    if (m->t38_state)
        t38_modem_mode_changed(m->t38_state);
}

}  // namespace

int fax_modem_t38_data_type(int mode)
{
    return fax_mode_valid(mode) ? kT38Modes[mode].dataType : 0;
}

int fax_modem_t38_indicator(int mode)
{
    return fax_mode_valid(mode) ? kT38Modes[mode].indicator : 0;
}

int fax_modem_mode_of_indicator(int indicator)
{
    if (indicator < T38_IFP_IND_V21_PREAMBLE || indicator > T38_IFP_IND_V17_14400_LONG_TRAINING)
        return FAX_MODE_NIL;
    for (int mode = 0; mode < FAX_MODE_NIL; ++mode)
        if (kT38Modes[mode].indicator == indicator)
            return mode;
    return FAX_MODE_NIL;
}

void fax_modem_set_t38(fax_modem* m, int t38)
{
    m->t38 = t38;
}

void fax_modem_bind_t38(fax_modem* m, t38_modem_state* state)
{
    m->t38_state = state;
}

void fax_modem_set_audio(fax_modem* m, const fax_audio_modems* audio, void* audio_state)
{
    m->audio = audio;
    m->audio_state = audio_state;
}

void fax_modem_rx_init(fax_modem* m, int mode, fax_bit_sink sink, int flag)
{
    m->sink = sink;
    fax_modem_rx_restart(m, mode, flag);
}

void fax_modem_tx_init(fax_modem* m, int mode, fax_bit_source source, int flag)
{
    m->source = source;
    fax_modem_tx_restart(m, mode, flag);
}

void fax_modem_rx_restart(fax_modem* m, int mode, int flag)
{
    m->mode = mode;
    if (m->t38)
        T38SetUp(m);
    else if (Audio(m) && fax_mode_valid(mode) && m->audio->rx_init)
        m->audio->rx_init(m, mode, flag);
}

void fax_modem_tx_restart(fax_modem* m, int mode, int flag)
{
    m->mode = mode;
    if (m->t38)
        T38SetUp(m);
    else if (Audio(m) && fax_mode_valid(mode) && m->audio->tx_init)
        m->audio->tx_init(m, mode, flag);
}

void fax_modem_set_sink_user(fax_modem* m, void* user)
{
    m->sink_user = user;
}

void fax_modem_set_source_user(fax_modem* m, void* user)
{
    m->source_user = user;
}

int fax_modem_rx(fax_modem* m, const int16_t* samples, int n)
{
    if (!fax_mode_valid(m->mode))
        return 0;
    if (m->t38)
        return t38_modem_rx(m, n);
    return Audio(m) && m->audio->rx ? m->audio->rx(m, samples, n) : 0;
}

int fax_modem_tx(fax_modem* m, int16_t* samples, int n)
{
    if (!fax_mode_valid(m->mode))
        return 0;
    if (m->t38)
        return t38_modem_tx(m, n);
    return Audio(m) && m->audio->tx ? m->audio->tx(m, samples, n) : 0;
}

int fax_modem_parked(const fax_modem* m)
{
    return Audio(m) && m->audio->parked ? m->audio->parked(m) : 0;
}

void fax_modem_park(fax_modem* m)
{
    if (Audio(m) && m->audio->park)
        m->audio->park(m);
}

void fax_modem_tx_training(fax_modem* m)
{
    if (m->t38)
        t38_modem_tx_training(m);
}

void fax_modem_tx_v21_flags(fax_modem* m)
{
    if (m->t38)
        t38_modem_tx_v21_flags(m);
}

void fax_modem_tx_cng(fax_modem* m)
{
    if (m->t38)
        t38_modem_tx_cng(m);
}

void fax_modem_tx_ced(fax_modem* m)
{
    if (m->t38)
        t38_modem_tx_ced(m);
}

void fax_modem_tx_silence(fax_modem* m)
{
    if (m->t38)
        t38_modem_tx_silence(m);
}
