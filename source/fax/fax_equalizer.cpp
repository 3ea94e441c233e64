// The adaptive equaliser.
#include "fax/fax_equalizer.h"

#include <algorithm>

void fax_equalizer_init(fax_equalizer* e, int taps, int centre, float step)
{
    taps = std::clamp(taps, 1, FAX_EQ_MAX_TAPS);
    centre = std::clamp(centre, 0, std::min(FAX_EQ_MAX_CENTRE, (taps - 1) / 2));
    std::fill(e->taps, e->taps + FAX_EQ_MAX_TAPS, std::complex<float>());
    std::fill(e->ring, e->ring + FAX_EQ_MAX_TAPS, std::complex<float>());
    e->tap_count = taps;
    e->centre = centre;
    e->write = 0;
    e->step = step;
    e->taps[centre] = 1.0f;
}

void fax_equalizer_insert(fax_equalizer* e, std::complex<float> x)
{
    e->ring[e->write] = x;
    if (++e->write >= e->tap_count)
        e->write = 0;
}

// Tap i meets the sample i places after the oldest one that takes part.
std::complex<float> fax_equalizer_output(const fax_equalizer* e)
{
    int used = 2 * e->centre + 1;
    int first = e->write + e->tap_count - used;
    std::complex<float> sum;
    for (int i = 0; i < used; ++i)
        sum += e->taps[i] * e->ring[(first + i) % e->tap_count];
    return sum;
}

void fax_equalizer_update(fax_equalizer* e, std::complex<float> error)
{
    int used = 2 * e->centre + 1;
    int first = e->write + e->tap_count - used;
    std::complex<float> scaled = error * (e->step / static_cast<float>(used));
    for (int i = 0; i < used; ++i)
        e->taps[i] += scaled * std::conj(e->ring[(first + i) % e->tap_count]);
}

void fax_equalizer_rotate(fax_equalizer* e, std::complex<float> phasor)
{
    for (int i = 0; i < e->tap_count; ++i)
        e->ring[i] *= phasor;
}

void fax_equalizer_set_step(fax_equalizer* e, float step)
{
    e->step = step;
}
