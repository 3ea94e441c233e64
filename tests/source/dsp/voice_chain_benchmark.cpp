// Cost of one call's whole signal-processing chain per 20 ms: receive through the jitter buffer with loss
// concealment history, rate conversion both ways at 48000 Hz, and echo cancellation. Reports the share of one
// core the chain takes at 50 frames a second (see the label).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/device_rate_converter.h"
#include "dsp/echo_canceller.h"
#include "dsp/jitter_buffer.h"
#include "dsp/packet_loss_concealer.h"

namespace {

constexpr int kBlock = 160;

void BM_Chain(benchmark::State& state)
{
    const unsigned deviceRate = static_cast<unsigned>(state.range(0));
    const int deviceBlock = deviceRate == 48000 ? 960 : 882;
    JitterBuffer jb(40, 200, 60, 500);
    PacketLossConcealer plc;
    VlmMedia::DeviceRateConverter converter(8000, deviceRate);
    EchoCanceller ec(kBlock, 8000, 0.05, 0.05);
    ec.SetEnabled(true);

    std::vector<int16_t> decoded(kBlock), toDevice(deviceBlock), mic(deviceBlock), captured(kBlock);
    for (int i = 0; i < kBlock; ++i) decoded[i] = static_cast<int16_t>(8000.0 * std::sin(0.4 * i));
    for (int i = 0; i < deviceBlock; ++i) mic[i] = static_cast<int16_t>(900.0 * std::sin(0.05 * i));
    std::vector<int16_t> lead(480, 100);
    ec.PutSpeaker(lead.data(), 480);

    int64_t now = 1000;
    int64_t timestamp = 0;
    std::vector<int16_t> frame(kBlock);
    JitterFrame out;
    for (auto _ : state) {
        // Receive: the frame through the jitter buffer, the decoded audio into the concealment history.
        jb.Put(decoded.data(), 20, timestamp, now);
        now += 20;
        timestamp += 20;
        if (jb.Get(&out, now, 20) == JitterBuffer::kFrameDue) {
            frame = decoded;
            plc.AddToHistory(frame.data());
            plc.AddToHistory(frame.data() + 80);
        }
        // Playback: the speaker reference, then to the device rate.
        ec.PutSpeaker(frame.data(), kBlock);
        converter.ToDevice(frame.data(), kBlock, toDevice.data(), deviceBlock);
        // Capture: from the device rate, then the echo removed.
        converter.FromDevice(mic.data(), deviceBlock, captured.data(), kBlock);
        ec.ProcessMic(captured.data(), kBlock);
        benchmark::DoNotOptimize(captured.data());
        benchmark::DoNotOptimize(toDevice.data());
    }
    // 50 frames a second: the time per frame divided by 200 000 ns is the share of one core in percent.
    state.SetLabel("ns per 20 ms frame; / 200000 = % of one core");
}
BENCHMARK(BM_Chain)->Arg(48000)->Arg(44100);

}  // namespace
