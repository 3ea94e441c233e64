// The V.17 signal sets at 7200, 9600, 12000 and 14400 bit/s, their labels,
// and the subset slicer the Viterbi decoder asks for each received point.
#pragma once

#include <complex>
#include <cstdint>

#include "fax/v17_trellis.h"

constexpr int FAX_V17_MAX_POINTS = 128;
constexpr int FAX_V17_GRID = 12;  // the slicer's grid spans -12 .. 12 units a side

// Built once per rate and then only read (any thread).
struct fax_v17_constellation {
    int bit_rate;
    int bits;           // data bits a symbol (3 to 6)
    int points;         // 2^(bits + 1)
    float unit;         // one grid unit at the receiver's scale
    std::complex<float> point[FAX_V17_MAX_POINTS];  // at the receiver's scale
    uint8_t subset[FAX_V17_MAX_POINTS];
    uint8_t index[FAX_V17_MAX_POINTS];              // Q3 upwards, Q3 in bit 0
    uint8_t by_label[FAX_V17_SUBSETS][FAX_V17_MAX_POINTS / FAX_V17_SUBSETS];
    // For each grid cell and subset: the subset's nearest point, or 0xFF
    // where the cell straddles two of them and a full search decides.
    uint8_t grid[2 * FAX_V17_GRID + 1][2 * FAX_V17_GRID + 1][FAX_V17_SUBSETS];
};

// nullptr for a rate V.17 does not have.
const fax_v17_constellation* fax_v17_constellation_of(int bit_rate);

// The point with a subset label and Q3 upwards.
std::complex<float> fax_v17_point(const fax_v17_constellation* c, int subset, int index);

// For each subset: its nearest point to z (index into c->point) and the
// squared distance.
void fax_v17_slice(const fax_v17_constellation* c, std::complex<float> z, int nearest[FAX_V17_SUBSETS],
                   float distance[FAX_V17_SUBSETS]);
