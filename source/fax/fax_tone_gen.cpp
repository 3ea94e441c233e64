// CED and CNG generators.
#include "fax/fax_tone_gen.h"

#include "fax/fax_sine.h"

namespace {

// Peak of both tones: about -7 dBm0, well inside any line's range.
constexpr float kToneAmplitude = 10000.0f;
constexpr int kCedHz = 2100;
constexpr int kCngHz = 1100;

// Reads the table before advancing, so a tone starts at its peak. The phase may overflow freely,
// since 2^32 is a whole number of cycles.
int16_t ToneSample(uint32_t* phase, int32_t increment)
{
    auto s = static_cast<int16_t>(kToneAmplitude * fax_cos(*phase));
    *phase += static_cast<uint32_t>(increment);
    return s;
}

}  // namespace

void fax_ced_gen_init(fax_ced_gen* g, int rate)
{
    fax_sine_init();
    // The increment is fixed for FAX_SAMPLE_RATE; rate sets just the durations, at 8000 Hz 1600,
    // 24000 and 640 samples.
    g->increment = fax_phase_increment(kCedHz);
    g->phase = 0;
    g->lead_silence_left = rate / 5;
    g->tone_left = 3 * rate;
    g->trail_silence_left = rate * 80 / 1000;
}

int fax_ced_gen_run(fax_ced_gen* g, int16_t* samples, int n)
{
    // The three loops share i, so one call can run from silence into the tone and out again. Once
    // all three counters are spent it returns 0.
    int i = 0;
    for (; i < n && g->lead_silence_left > 0; ++i, --g->lead_silence_left)
        samples[i] = 0;
    for (; i < n && g->tone_left > 0; ++i, --g->tone_left)
        samples[i] = ToneSample(&g->phase, g->increment);
    for (; i < n && g->trail_silence_left > 0; ++i, --g->trail_silence_left)
        samples[i] = 0;
    return i;
}

void fax_cng_gen_init(fax_cng_gen* g, int rate)
{
    fax_sine_init();
    g->increment = fax_phase_increment(kCngHz);
    g->phase = 0;
    g->on_length = rate / 2;
    g->off_length = 3 * rate;
    g->silent = 1;
    g->period_left = g->off_length;
}

int fax_cng_gen_run(fax_cng_gen* g, int16_t* samples, int n)
{
    for (int i = 0; i < n; ++i) {
        // The switch comes before the sample, so a period lasts exactly its length. The phase
        // isn't reset, and a burst resumes where the last one stopped.
        if (g->period_left <= 0) {
            g->silent = !g->silent;
            g->period_left = g->silent ? g->off_length : g->on_length;
        }
        samples[i] = g->silent ? 0 : ToneSample(&g->phase, g->increment);
        --g->period_left;
    }
    return n;
}
