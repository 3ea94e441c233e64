// Cost of the jitter buffer per 20 ms frame: one Put and the Get that plays it, with a few frames queued.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "dsp/jitter_buffer.h"

namespace {

void BM_PutGet(benchmark::State& state)
{
    JitterBuffer jb(40, 200, 60, 500);
    int64_t now = 1000;
    int64_t timestamp = 0;
    int token = 0;
    JitterFrame frame;
    for (auto _ : state) {
        jb.Put(&token, 20, timestamp, now);
        now += 20;
        timestamp += 20;
        benchmark::DoNotOptimize(jb.Get(&frame, now, 20));
    }
    state.SetLabel("ns per 20 ms frame");
}
BENCHMARK(BM_PutGet);

// Frames arriving out of order: every other pair swapped, so insertion walks the list.
void BM_PutGetReordered(benchmark::State& state)
{
    JitterBuffer jb(40, 200, 60, 500);
    int64_t now = 1000;
    int64_t n = 0;
    int token = 0;
    JitterFrame frame;
    for (auto _ : state) {
        const int64_t slot = (n % 2 == 0) ? n + 1 : n - 1;
        jb.Put(&token, 20, slot * 20, now);
        now += 20;
        ++n;
        benchmark::DoNotOptimize(jb.Get(&frame, now, 20));
    }
    state.SetLabel("ns per 20 ms frame");
}
BENCHMARK(BM_PutGetReordered);

}  // namespace
