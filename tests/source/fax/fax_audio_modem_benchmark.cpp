// Speed of the audio modems: one second of line signal transmitted, and one
// second of data received after the training, per modem and rate.
#include <benchmark/benchmark.h>

#include <vector>

#include "fax/fax_audio_modem.h"
#include "fax/fax_mode.h"
#include "fax/fax_modem.h"
#include "fax/fax_modem_trace.h"

#include "fax_modem_loop.h"

namespace {

constexpr int kSecond = 8000;

struct Modem {
    fax_audio_modem_state state{};
    fax_modem m{};
    Modem() { fax_audio_modem_bind(&m, &state); }
};

void BM_Transmit(benchmark::State& state)
{
    int mode = static_cast<int>(state.range(0));
    std::vector<int16_t> out(kSecond);
    fax_test::Prbs prbs;
    for (auto _ : state) {
        state.PauseTiming();
        Modem tx;
        fax_modem_tx_init(&tx.m, mode, fax_test::Prbs::Source, 0);
        fax_modem_set_source_user(&tx.m, &prbs);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fax_modem_tx(&tx.m, out.data(), kSecond));
    }
    state.SetLabel(fax_mode_name(mode));
}

void BM_ReceiveOneSecondOfData(benchmark::State& state)
{
    fax_modem_trace_to(nullptr);
    int mode = static_cast<int>(state.range(0));
    // Training (at most 1.6 s with a V.27 ter 2400 short training) and two
    // seconds of data.
    std::vector<int16_t> line(4 * kSecond);
    fax_test::Prbs prbs;
    {
        Modem tx;
        fax_modem_tx_init(&tx.m, mode, fax_test::Prbs::Source, 0);
        fax_modem_set_source_user(&tx.m, &prbs);
        fax_modem_tx(&tx.m, line.data(), static_cast<int>(line.size()));
    }
    std::vector<int16_t> noisy = fax_test::WithNoise(line, 30.0, 1);
    fax_test::PrbsChecker checker;
    for (auto _ : state) {
        state.PauseTiming();
        Modem rx;
        fax_modem_rx_init(&rx.m, mode, fax_test::PrbsChecker::Sink, 1);
        fax_modem_set_sink_user(&rx.m, &checker);
        fax_modem_rx(&rx.m, noisy.data(), 2 * kSecond);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fax_modem_rx(&rx.m, noisy.data() + 2 * kSecond, kSecond));
    }
    if (!checker.locked)
        state.SkipWithError("the receiver found no data");
    state.SetLabel(fax_mode_name(mode));
}

void Modes(benchmark::internal::Benchmark* b)
{
    for (int mode = FAX_MODE_V21; mode <= FAX_MODE_V29_9600; ++mode)
        b->Arg(mode);
    // V.17 with its long training, which takes 1.4 s of the first two.
    for (int mode = FAX_MODE_V17_7200_LONG; mode <= FAX_MODE_V17_14400_LONG; mode += 2)
        b->Arg(mode);
}

BENCHMARK(BM_Transmit)->Apply(Modes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveOneSecondOfData)->Apply(Modes)->Unit(benchmark::kMillisecond);

}  // namespace
