// Cost of concealment per 20 ms frame (two 80-sample blocks): good frames into the history, and lost frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/packet_loss_concealer.h"

namespace {

constexpr int kBlock = PacketLossConcealer::kBlockSamples;
constexpr int kFrame = 2 * kBlock;  // 20 ms at 8000 Hz

std::vector<int16_t> Speech(int samples)
{
    std::vector<int16_t> out(samples);
    for (int n = 0; n < samples; ++n)
        out[n] = static_cast<int16_t>(8000.0 * std::exp(-(n % 64) / 16.0) * std::sin(0.55 * (n % 64)));
    return out;
}

void BM_GoodFrame(benchmark::State& state)
{
    PacketLossConcealer plc;
    const std::vector<int16_t> speech = Speech(kFrame);
    std::vector<int16_t> frame(kFrame);
    for (auto _ : state) {
        frame = speech;
        plc.AddToHistory(frame.data());
        plc.AddToHistory(frame.data() + kBlock);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetLabel("ns per 20 ms frame");
}
BENCHMARK(BM_GoodFrame);

// A lost frame and the good frame after it: the pitch search, the made-up blocks and the join back.
void BM_LostFrame(benchmark::State& state)
{
    PacketLossConcealer plc;
    const std::vector<int16_t> speech = Speech(kFrame);
    std::vector<int16_t> frame(kFrame);
    for (int i = 0; i < 4; ++i) {
        frame = speech;
        plc.AddToHistory(frame.data());
        plc.AddToHistory(frame.data() + kBlock);
    }
    for (auto _ : state) {
        plc.Conceal(frame.data());
        plc.Conceal(frame.data() + kBlock);
        benchmark::DoNotOptimize(frame.data());
        frame = speech;
        plc.AddToHistory(frame.data());
        plc.AddToHistory(frame.data() + kBlock);
    }
    state.SetLabel("ns per lost 20 ms frame and the good one after it");
}
BENCHMARK(BM_LostFrame);

}  // namespace
