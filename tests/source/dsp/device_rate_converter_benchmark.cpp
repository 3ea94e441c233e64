// Cost of device-rate conversion per 20 ms block, each direction, at 48000 and 44100 Hz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/device_rate_converter.h"

namespace {

// Times each direction of DeviceRateConverter separately, converting the same 20 ms block of a 1
// kHz tone again and again. The converter and both buffers are made before the timed loop, so only
// the conversion counts. The mixing side stays at 8000 Hz with 160 samples, while the benchmark
// argument picks the device rate.
std::vector<int16_t> Tone(int n, double cyclesPerSample)
{
    std::vector<int16_t> out(n);
    for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(10000.0 * std::sin(6.283185307 * cyclesPerSample * i));
    return out;
}

void BM_ToDevice(benchmark::State& state)
{
    const unsigned rate = static_cast<unsigned>(state.range(0));
    const int deviceBlock = rate == 48000 ? 960 : 882;
    VlmMedia::DeviceRateConverter converter(8000, rate);
    // 0.125 cycles per sample makes 20 whole periods in 160 samples, so the repeated block joins
    // up without a jump.
    const std::vector<int16_t> in = Tone(160, 1000.0 / 8000.0);
    std::vector<int16_t> out(deviceBlock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.ToDevice(in.data(), 160, out.data(), deviceBlock));
        benchmark::ClobberMemory();
    }
    state.SetLabel("ns per 20 ms block");
}
BENCHMARK(BM_ToDevice)->Arg(48000)->Arg(44100);

void BM_FromDevice(benchmark::State& state)
{
    const unsigned rate = static_cast<unsigned>(state.range(0));
    const int deviceBlock = rate == 48000 ? 960 : 882;
    VlmMedia::DeviceRateConverter converter(8000, rate);
    // The tone is generated at the device rate, which again gives 20 whole periods in 960 or 882
    // samples.
    const std::vector<int16_t> in = Tone(deviceBlock, 1000.0 / rate);
    std::vector<int16_t> out(160);
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.FromDevice(in.data(), deviceBlock, out.data(), 160));
        benchmark::ClobberMemory();
    }
    state.SetLabel("ns per 20 ms block");
}
BENCHMARK(BM_FromDevice)->Arg(48000)->Arg(44100);

}  // namespace
