// Cost of echo cancellation per 20 ms block: while the filter adapts, and while double talk freezes it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dsp/echo_canceller.h"

namespace {

constexpr int kBlock = 160;

std::vector<int16_t> Noise(int n, unsigned seed, int amplitude)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    std::vector<int16_t> out(n);
    for (int16_t& s : out) s = static_cast<int16_t>(d(random));
    return out;
}

// Argument 1: the microphone carries only the echo (adapting); 0: loud near-end speech (frozen).
void BM_Block(benchmark::State& state)
{
    const bool adapting = state.range(0) != 0;
    EchoCanceller ec(kBlock, 8000, 0.05, 0.05);
    ec.SetEnabled(true);
    const std::vector<int16_t> far = Noise(8000, 1, 8000);
    const std::vector<int16_t> near = Noise(8000, 2, 30000);
    ec.PutSpeaker(far.data(), 480);
    std::vector<int16_t> mic(kBlock);
    int position = 0;
    for (auto _ : state) {
        ec.PutSpeaker(far.data() + position, kBlock);
        for (int i = 0; i < kBlock; ++i)
            mic[i] = adapting ? static_cast<int16_t>(far[position + i] / 10) : near[position + i];
        ec.ProcessMic(mic.data(), kBlock);
        benchmark::DoNotOptimize(mic.data());
        position = (position + kBlock) % (8000 - kBlock);
    }
    state.SetLabel("ns per 20 ms block");
}
BENCHMARK(BM_Block)->Arg(1)->Arg(0);

}  // namespace
