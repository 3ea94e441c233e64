// Cost of stream-rate conversion per 20 ms block for every pair of rates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/audio_resampler.h"

namespace {

// Arguments: from-code and to-code (0 = 32000, 1 = 16000, 2 = 8000 Hz).
void BM_Convert(benchmark::State& state)
{
    const int from = static_cast<int>(state.range(0));
    const int to = static_cast<int>(state.range(1));
    VlmMedia::AudioResampler resampler(from, to);
    // One fiftieth of a second: 640, 320 or 160 samples for codes 0, 1 and 2.
    const int n = (32000 >> from) / 50;
    std::vector<int16_t> in(n);
    for (int i = 0; i < n; ++i) in[i] = static_cast<int16_t>(9000.0 * std::sin(0.3 * i));
    // Sized before the loop, so the timing includes no allocation or construction.
    std::vector<int16_t> out(resampler.MaxOutput(n));
    int produced = 0;
    for (auto _ : state) {
        // DoNotOptimize and ClobberMemory keep the compiler from discarding a conversion whose
        // output nobody reads.
        benchmark::DoNotOptimize(resampler.Convert(in.data(), n, out.data(), &produced));
        benchmark::ClobberMemory();
    }
    state.SetLabel("ns per 20 ms block");
}
BENCHMARK(BM_Convert)->Args({1, 2})->Args({2, 1})->Args({0, 1})->Args({1, 0})->Args({0, 2})->Args({2, 0});

}  // namespace
