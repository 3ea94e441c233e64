// V.17 trellis encoder and Viterbi decoder.
#include "fax/v17_trellis.h"

#include <algorithm>

// The convolutional code is the systematic feedback code with parity checks
// h0 = D^3 + 1, h1 = D, h2 = D^2 over the eight subsets of the set
// partition: its free distance is five times the constellation's spacing
// squared, and the redundant bit depends only on the state, so the four
// branches leaving a state stay in one half of the partition.
int fax_v17_branch_subset(int state, int y1, int y2)
{
    return (state & 1) | (y1 << 1) | (y2 << 2);
}

int fax_v17_next_state(int state, int y1, int y2)
{
    int r1 = state & 1;
    int r2 = (state >> 1) & 1;
    int r3 = (state >> 2) & 1;
    return (y1 ^ r2) | ((y2 ^ r3) << 1) | (r1 << 2);
}

void fax_v17_trellis_encoder_init(fax_v17_trellis_encoder* e)
{
    e->diff = 0;
    e->state = 0;
}

int fax_v17_trellis_encode(fax_v17_trellis_encoder* e, int q1, int q2)
{
    // Adding Q1 Q2 to the last pair modulo 4 makes the pair survive a
    // quarter turn of the whole signal as a constant offset.
    e->diff = (e->diff + ((q1 & 1) | ((q2 & 1) << 1))) & 3;
    int y1 = e->diff & 1;
    int y2 = e->diff >> 1;
    int subset = fax_v17_branch_subset(e->state, y1, y2);
    e->state = fax_v17_next_state(e->state, y1, y2);
    return subset;
}

namespace {

constexpr float kUnreached = 1e9f;

}  // namespace

void fax_v17_viterbi_init(fax_v17_viterbi* v)
{
    std::fill(v->metric, v->metric + FAX_V17_STATES, kUnreached);
    v->metric[0] = 0.0f;  // both ends start the code in state 0
    for (auto& row : v->from)
        std::fill(row, row + FAX_V17_STATES, uint8_t{0});
    for (auto& row : v->point)
        std::fill(row, row + FAX_V17_STATES, uint8_t{0});
    v->newest = FAX_V17_HISTORY - 1;
    v->symbols = 0;
    v->diff = 0;
}

int fax_v17_viterbi_push(fax_v17_viterbi* v, const int nearest[FAX_V17_SUBSETS],
                         const float distance[FAX_V17_SUBSETS])
{
    float next[FAX_V17_STATES];
    std::fill(next, next + FAX_V17_STATES, 3.0f * kUnreached);
    int slot = (v->newest + 1) % FAX_V17_HISTORY;
    for (int s = 0; s < FAX_V17_STATES; ++s) {
        for (int b = 0; b < 4; ++b) {
            int y1 = b & 1;
            int y2 = b >> 1;
            int subset = fax_v17_branch_subset(s, y1, y2);
            int to = fax_v17_next_state(s, y1, y2);
            float m = v->metric[s] + distance[subset];
            if (m < next[to]) {
                next[to] = m;
                v->from[slot][to] = static_cast<uint8_t>(s);
                v->point[slot][to] = static_cast<uint8_t>(nearest[subset]);
            }
        }
    }
    float best = next[0];
    int best_state = 0;
    for (int s = 1; s < FAX_V17_STATES; ++s)
        if (next[s] < best) {
            best = next[s];
            best_state = s;
        }
    // Keeping the metrics relative stops them growing without bound.
    for (int s = 0; s < FAX_V17_STATES; ++s)
        v->metric[s] = std::min(next[s] - best, kUnreached);
    v->newest = slot;
    if (v->symbols < FAX_V17_HISTORY)
        ++v->symbols;
    if (v->symbols < FAX_V17_HISTORY)
        return -1;
    int state = best_state;
    int at = slot;
    for (int k = 0; k < FAX_V17_HISTORY - 1; ++k) {
        state = v->from[at][state];
        at = (at + FAX_V17_HISTORY - 1) % FAX_V17_HISTORY;
    }
    return v->point[at][state];
}

int fax_v17_differential_decode(fax_v17_viterbi* v, int subset)
{
    int pair = (subset >> 1) & 3;
    int q = (pair - v->diff) & 3;
    v->diff = pair;
    return q;
}
