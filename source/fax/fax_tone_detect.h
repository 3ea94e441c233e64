// Tone detection for the fax terminals in audio mode: a Goertzel filter over
// fixed blocks, and the CED and CNG detectors built on it.
#pragma once

#include <complex>
#include <cstdint>

// Owned by one T.30 context, on its thread.
struct fax_goertzel {
    float s1;
    float s2;
    float sin_w;
    float cos_w;
    float two_cos_w;
    int block;
    int left;  // samples left in the current block
};

void fax_goertzel_init(fax_goertzel* g, float f, int block, int rate);
// Runs over at most the samples left in the block; returns how many it used
// and sets *done (with *result) when the block ended.
int fax_goertzel_run(fax_goertzel* g, const int16_t* samples, int n, bool* done, std::complex<float>* result);

struct fax_tone_block_detector {
    fax_goertzel goertzel;
    int blocks_required;
    float threshold;  // block magnitude that counts as the tone
    int rate;
    int count;
    int reset_on_weak;  // CED: a weak block starts the count again
};

// 2100 Hz over blocks of rate / 30, 7 strong blocks in a row.
void fax_ced_detector_init(fax_tone_block_detector* d, int rate, int blocks, float threshold);
// 1100 Hz over blocks of rate / 76; weak blocks do not reset the count.
void fax_cng_detector_init(fax_tone_block_detector* d, int rate, int blocks, float threshold);
// 1 when the tone was found in these samples (the count starts again).
int fax_tone_block_detect(fax_tone_block_detector* d, const int16_t* samples, int n);

// Magnitudes that make a tone (7 blocks over 200000.0 as the T.30 layer asks).
constexpr int FAX_TONE_BLOCKS = 7;
constexpr float FAX_TONE_THRESHOLD = 200000.0f;
