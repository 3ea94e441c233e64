// The trellis code of the V.17 modem: differential encoding of the first two
// bits of a symbol, the 8-state convolutional encoder that adds the
// redundant bit, and the Viterbi decoder that undoes both.
#pragma once

#include <cstdint>

constexpr int FAX_V17_STATES = 8;
constexpr int FAX_V17_SUBSETS = 8;
constexpr int FAX_V17_HISTORY = 16;  // symbols the decoder looks back over

// A subset label: bit 0 the redundant bit Y0, bit 1 Y1, bit 2 Y2.
// Owned by one transmitter, on its thread.
struct fax_v17_trellis_encoder {
    int diff;   // the last differentially encoded pair, Y1 in bit 0
    int state;  // the convolutional encoder's three delay bits
};

void fax_v17_trellis_encoder_init(fax_v17_trellis_encoder* e);
// Q1 and Q2 of a symbol in, the subset label out.
int fax_v17_trellis_encode(fax_v17_trellis_encoder* e, int q1, int q2);

// The subset label of a branch, and the state it leads to.
int fax_v17_branch_subset(int state, int y1, int y2);
int fax_v17_next_state(int state, int y1, int y2);

// Owned by one receiver, on its thread.
struct fax_v17_viterbi {
    float metric[FAX_V17_STATES];
    // For each of the last 16 symbols and each state: the state before it
    // and the point the surviving path took.
    uint8_t from[FAX_V17_HISTORY][FAX_V17_STATES];
    uint8_t point[FAX_V17_HISTORY][FAX_V17_STATES];
    int newest;   // slot of the newest symbol
    int symbols;  // pushed since the start, up to 16
    int diff;     // the last decided Y1 Y2 pair, for differential decoding
};

void fax_v17_viterbi_init(fax_v17_viterbi* v);
// One symbol: for each subset, the index of its nearest point and the squared
// distance to it. Returns the point index decided 15 symbols back, or -1
// while the history fills.
int fax_v17_viterbi_push(fax_v17_viterbi* v, const int nearest[FAX_V17_SUBSETS],
                         const float distance[FAX_V17_SUBSETS]);
// Q1 Q2 (Q1 in bit 0) of a decided subset label, in decision order.
int fax_v17_differential_decode(fax_v17_viterbi* v, int subset);
