// Cost of one tick of a KPML digit collector (every 100 ms on the SIP thread per subscription) with 10 patterns
// and 20 keys old enough to be matched: when no pattern matches (each is tried over all keys), and when the
// longest match is found and reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>

#include "presence/kpml_handler.h"
#include "presence/kpml_process.h"

namespace {

constexpr int kKeys = 20;
constexpr double kStart = 100000;

struct Sink : KpmlHandler {
    size_t reports = 0;
    void OnMatch(const std::string&, const std::string&) override { ++reports; }
    void OnTimerExpired(const std::optional<std::string>&) override { ++reports; }
};

// Ten patterns of the kinds subscribers send.
void AddPatterns(KpmlProcess& process, bool matching)
{
    const char* const some[] = {"x{4}#", "*[1-3]x{2}", "[^0]{6}#", "11x{2,5}", "#x.", "A[BC]", "x{10}*",
                                "9{3}", "[2-8]{3,7}D", "0x{8}#"};
    const char* const last = matching ? "x{3}" : "R";
    for (const char* p : some)
        process.AddDregex(nullptr, p, "t", nullptr, nullptr);
    process.AddDregex(nullptr, last, "last", nullptr, nullptr);
}

void Fill(KpmlProcess& process)
{
    for (int i = 0; i < kKeys; ++i)
        process.KeyEvent(static_cast<char>('0' + (i * 7) % 10), kStart + i);
}

void BM_OnTimerNoMatch(benchmark::State& state)
{
    KpmlProcess process(0);
    Sink sink;
    process.SetHandler(&sink);
    AddPatterns(process, false);
    Fill(process);
    for (auto _ : state)
        process.OnTimer(kStart + 1000);
    if (sink.reports != 0)
        state.SkipWithError("a pattern matched");
}
BENCHMARK(BM_OnTimerNoMatch)->Unit(benchmark::kMicrosecond);

void BM_OnTimerLongestMatch(benchmark::State& state)
{
    KpmlProcess process(0);
    Sink sink;
    process.SetHandler(&sink);
    AddPatterns(process, true);
    for (auto _ : state) {
        Fill(process);
        const auto start = std::chrono::steady_clock::now();
        process.OnTimer(kStart + 1000);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        while (!process.BufferedKeys().empty())
            process.KeyEvent(KpmlProcess::kRemoveLastKey, kStart);
    }
    if (sink.reports == 0)
        state.SkipWithError("nothing matched");
}
BENCHMARK(BM_OnTimerLongestMatch)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
