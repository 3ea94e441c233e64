// Goertzel filter and block detectors.
#include "fax/fax_tone_detect.h"

#include <cmath>

// Measures the strength of one frequency over fixed blocks of samples and counts the strong blocks
// to decide that a tone is present. The detector feeds its input to the filter in pieces that end
// at block borders, and the filter's state survives between calls, so the input may be cut
// anywhere. An init call must come first, as it sets the block length and coefficients.
void fax_goertzel_init(fax_goertzel* g, float f, int block, int rate)
{
    // The frequency is rounded to the block's bin grid first.
    float w = static_cast<float>(2.0 * M_PI * (block * f / rate) / block);
    g->s1 = 0.0f;
    g->s2 = 0.0f;
    g->sin_w = std::sin(w);
    g->cos_w = std::cos(w);
    g->two_cos_w = 2.0f * g->cos_w;
    g->block = block;
    g->left = block;
}

int fax_goertzel_run(fax_goertzel* g, const int16_t* samples, int n, bool* done, std::complex<float>* result)
{
    int take = n < g->left ? n : g->left;
    float s1 = g->s1;
    float s2 = g->s2;
    for (int i = 0; i < take; ++i) {
        float s = g->two_cos_w * s1 - s2 + samples[i];
        s2 = s1;
        s1 = s;
    }
    g->left -= take;
    *done = g->left == 0;
    // The filter memory is cleared at the border, so one block's energy doesn't leak into the
    // next.
    if (*done) {
        *result = {s1 - s2 * g->cos_w, s2 * g->sin_w};
        s1 = 0.0f;
        s2 = 0.0f;
        g->left = g->block;
    }
    g->s1 = s1;
    g->s2 = s2;
    return take;
}

namespace {

void DetectorInit(fax_tone_block_detector* d, float f, int block, int rate, int blocks, float threshold)
{
    fax_goertzel_init(&d->goertzel, f, block, rate);
    d->blocks_required = blocks;
    d->threshold = threshold;
    d->rate = rate;
    d->count = 0;
}

}  // namespace

void fax_ced_detector_init(fax_tone_block_detector* d, int rate, int blocks, float threshold)
{
    // At 8000 Hz a block is 266 samples, and a sine of peak A gives a magnitude of about A * 133;
    // a threshold of 200000 thus asks for a peak near 1500.
    DetectorInit(d, 2100.0f, rate / 30, rate, blocks, threshold);
    d->reset_on_weak = 1;
}

void fax_cng_detector_init(fax_tone_block_detector* d, int rate, int blocks, float threshold)
{
    DetectorInit(d, 1100.0f, rate / 76, rate, blocks, threshold);
    d->reset_on_weak = 0;
}

int fax_tone_block_detect(fax_tone_block_detector* d, const int16_t* samples, int n)
{
    int found = 0;
    while (n > 0) {
        bool done = false;
        std::complex<float> r;
        int used = fax_goertzel_run(&d->goertzel, samples, n, &done, &r);
        samples += used;
        n -= used;
        // The input ran out inside a block; the filter keeps the partial block for the next call.
        if (!done)
            continue;
        if (std::abs(r) >= d->threshold) {
            if (++d->count >= d->blocks_required) {
                // The loop goes on after a find, so the rest of the input already counts towards
                // the next one.
                found = 1;
                d->count = 0;
            }
        } else if (d->reset_on_weak) {
            d->count = 0;
        }
    }
    return found;
}
