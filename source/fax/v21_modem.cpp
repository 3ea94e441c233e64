// V.21 modulator and demodulator.
#include "fax/v21_modem.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "fax/fax_modem_trace.h"
#include "fax/fax_sine.h"

namespace {

// Baud clock: 3000 a sample, a bit every 80000 (300 bit/s at 8 kHz); each
// tone change pulls the clock 375 towards the middle of the bit.
constexpr int kBaudStep = 3000;
constexpr int kBitPeriod = 80000;
constexpr int kBaudNudge = 375;
constexpr float kPowerCoefficient = 0.03f;
// Carrier on and off levels; the gap keeps a fading signal from chattering.
constexpr float kCarrierOnDbm0 = -43.0f;
constexpr float kCarrierOffDbm0 = -48.0f;
constexpr float kAmplitude = 10000.0f;

// The order must match kToneHz, since the same index picks a tone's frequency and its row of taps.
enum Tone { k1180, k980, k1850, k1650, kTones };
constexpr int kToneHz[kTones] = {1180, 980, 1850, 1650};

struct Correlators {
    std::complex<float> taps[kTones][FAX_V21_CORRELATOR_TAPS];
    Correlators()
    {
        for (int t = 0; t < kTones; ++t)
            for (int i = 0; i < FAX_V21_CORRELATOR_TAPS; ++i) {
                double a = 2.0 * M_PI * kToneHz[t] * i / FAX_SAMPLE_RATE;
                taps[t][i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
            }
    }
};

// Built on the first call and kept until the program ends, so the tap pointers a demodulator
// stores stay valid.
const Correlators& Tables()
{
    static const Correlators tables;
    return tables;
}

// Correlates one bit's length of signal with a cosine and a sine of the tone. The squared length
// of the result doesn't depend on the tone's phase, so no carrier recovery is needed.
std::complex<float> Correlate(const std::complex<float>* taps, const int16_t* window)
{
    float re = 0.0f;
    float im = 0.0f;
    for (int i = 0; i < FAX_V21_CORRELATOR_TAPS; ++i) {
        re += taps[i].real() * window[i];
        im += taps[i].imag() * window[i];
    }
    return {re, im};
}

}  // namespace

void fax_v21_demod_init(fax_v21_demod* d, int channel2, fax_bit_sink sink, void* user)
{
    std::memset(d->history, 0, sizeof d->history);
    const Correlators& t = Tables();
    d->tone0 = channel2 ? t.taps[k1850] : t.taps[k1180];
    d->tone1 = channel2 ? t.taps[k1650] : t.taps[k980];
    d->write = 0;
    fax_power_meter_init(&d->power, kPowerCoefficient);
    d->carrier = 0;
    d->on_power = fax_power_of_dbm0(kCarrierOnDbm0);
    d->off_power = fax_power_of_dbm0(kCarrierOffDbm0);
    d->baud = 0;
    // Neither 0 nor 1, so the first decision after a start counts as a tone change and nudges the
    // clock.
    d->last_decision = -1;
    d->channel2 = channel2;
    d->sink = sink;
    d->sink_user = user;
}

int fax_v21_demod_run(fax_v21_demod* d, const int16_t* samples, int n)
{
    for (int i = 0; i < n; ++i) {
        float power = fax_power_meter_update(&d->power, samples[i]);
        if (!d->carrier) {
            if (power <= d->on_power)
                continue;
            d->carrier = 1;
            fax_modem_trace("CARRIER\n");
        } else if (power < d->off_power) {
            fax_modem_trace("NO CARRIER\n");
            // Losing the carrier clears the history, clock and power meter, and the rest of this
            // block is dropped.
            fax_v21_demod_init(d, d->channel2, d->sink, d->sink_user);
            return 0;
        }
        d->history[d->write] = samples[i];
        // With slot 4 just written, write becomes 5 and the window is entries 5 to 30, where entry
        // 30 is the copy of the newest sample.
        d->history[d->write + FAX_V21_CORRELATOR_TAPS] = samples[i];
        if (++d->write >= FAX_V21_CORRELATOR_TAPS)
            d->write = 0;
        const int16_t* window = d->history + d->write;  // oldest first
        float e0 = std::norm(Correlate(d->tone0, window));
        float e1 = std::norm(Correlate(d->tone1, window));
        int decision = e1 - e0 >= 0.0f ? 1 : 0;
        if (decision != d->last_decision) {
            d->last_decision = decision;
            // The decision flips about half a window after the real edge. Holding flips near 40000
            // therefore puts the wrap another half bit later, when the window covers a single bit.
            d->baud += d->baud > kBitPeriod / 2 - 1 ? -kBaudNudge : kBaudNudge;
        }
        d->baud += kBaudStep;
        if (d->baud >= kBitPeriod) {
            // Keeping the remainder holds the average rate: without nudges, bits from 0 take 27,
            // 27 and 26 samples, leaving 1000, 2000 and 0.
            d->baud -= kBitPeriod;
            if (d->sink)
                d->sink(d->sink_user, decision);
        }
    }
    return n;
}

void fax_v21_mod_init(fax_v21_mod* m, int channel2, fax_bit_source source, void* user)
{
    fax_sine_init();
    m->phase = 0;
    m->increment[0] = fax_phase_increment(channel2 ? 1850 : 1180);
    m->increment[1] = fax_phase_increment(channel2 ? 1650 : 980);
    // The first sample takes the first bit.
    m->baud = kBitPeriod - kBaudStep;
    m->bit = -1;
    m->source = source;
    m->source_user = user;
}

int fax_v21_mod_run(fax_v21_mod* m, int16_t* samples, int n)
{
    for (int i = 0; i < n; ++i) {
        m->baud += kBaudStep;
        if (m->baud > kBitPeriod - 1) {
            m->baud -= kBitPeriod;
            m->bit = m->source ? m->source(m->source_user) : -1;
        }
        // Samples from i on are left unwritten. A null source ends the signal here at its first
        // bit.
        if (m->bit < 0)
            return i;
        samples[i] = static_cast<int16_t>(kAmplitude * fax_cos(m->phase));
        // Only the increment depends on the bit; the phase runs on, so the wave has no jump where
        // the tone changes.
        m->phase += static_cast<uint32_t>(m->increment[m->bit & 1]);
    }
    return n;
}
