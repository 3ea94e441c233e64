// Cost of one mixing step of a conference: the sums for every participant
// and every position of a 20 ms block at 8000 Hz, for a few conference sizes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "conference/conference_mixer.h"

namespace {

constexpr int kPositions = 160;  // 20 ms at 8000 Hz

void BM_MixOneCycle(benchmark::State& state)
{
    const int peers = static_cast<int>(state.range(0));
    std::vector<std::array<int16_t, kPositions>> in(static_cast<size_t>(peers));
    std::vector<std::array<int16_t, kPositions>> out(static_cast<size_t>(peers));
    const int16_t* inputs[ConferenceMixer::kMaxPeers];
    int16_t* outputs[ConferenceMixer::kMaxPeers];
    // Speech-like spread of values, different for every participant, so no
    // quotient is trivially zero.
    uint32_t seed = 12345;
    for (int k = 0; k < peers; ++k) {
        for (int16_t& sample : in[static_cast<size_t>(k)]) {
            seed = seed * 1103515245u + 12345u;
            sample = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768);
        }
        inputs[k] = in[static_cast<size_t>(k)].data();
        outputs[k] = out[static_cast<size_t>(k)].data();
    }
    for (auto _ : state) {
        ConferenceMixer::Mix(inputs, outputs, peers, kPositions);
        benchmark::DoNotOptimize(outputs[0][kPositions - 1]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MixOneCycle)->Arg(2)->Arg(4)->Arg(16);

}  // namespace
