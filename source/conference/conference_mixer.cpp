// The conference sums.
#include "conference/conference_mixer.h"

#include <cstdlib>

// Each output is the average of the other peers' samples, weighted by their magnitude, so it stays
// within 16 bits without clipping. For inputs 100, -200 and 300, the first peer gets (60000 -
// 10000) / (600 - 100) = 100. Silence from all others would divide by zero and gives 0.
void ConferenceMixer::Mix(const int16_t* const* inputs, int16_t* const* outputs, int peers, int positions)
{
    if (peers > kMaxPeers)
        peers = kMaxPeers;
    int64_t weighted[kMaxPeers];
    int64_t weight[kMaxPeers];
    for (int i = 0; i < positions; ++i) {
        // The sums over everybody once; each peer's own share comes off them.
        int64_t totalWeighted = 0;
        int64_t totalWeight = 0;
        for (int m = 0; m < peers; ++m) {
            const int64_t s = inputs[m][i];
            const int64_t magnitude = s < 0 ? -s : s;
            weighted[m] = s * magnitude;
            weight[m] = magnitude;
            totalWeighted += weighted[m];
            totalWeight += magnitude;
        }
        for (int k = 0; k < peers; ++k) {
            const int64_t d = totalWeight - weight[k];
            outputs[k][i] = d != 0 ? static_cast<int16_t>((totalWeighted - weighted[k]) / d) : 0;
        }
    }
}
