// Speed of a whole fax through our engines: a 3-page document from our
// transmitter to our receiver, each behind its gateway, packets crossing
// between 20 ms steps of a simulated clock. Reported per second of fax time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "fax/fax_chunk.h"

#include "fax_test_link.h"
#include "fax_test_pages.h"

namespace {

using PagePtr = std::unique_ptr<fax_chunk, void (*)(fax_chunk*)>;

// A fine A4 page with a block of text lines at its top: what a short letter codes to.
PagePtr Letter(int seed)
{
    return PagePtr(fax_test::Draw(1728, 2286,
                                  [seed](int x, int y) { return y < 600 && fax_test::Text(x, y, seed); }),
                   fax_chunk_free);
}

void BM_ThreePageFax(benchmark::State& state)
{
    std::vector<PagePtr> pages;
    for (int seed = 1; seed <= 3; ++seed)
        pages.push_back(Letter(seed));
    double faxSeconds = 0;
    for (auto _ : state) {
        fax_test::OurTerminal sender(fax_test::PageQueue({pages[0].get(), pages[1].get(), pages[2].get()}), "bench",
                                     fax_test::Quiet);
        fax_test::OurTerminal receiver(nullptr, "bench", fax_test::Quiet);
        long periods = fax_test::RunLink(sender, receiver, 8000L * 3600);
        sender.Done();
        receiver.Done();
        if (sender.Result() != 1 || receiver.Pages().size() != 3)
            state.SkipWithError("the fax did not go through");
        faxSeconds += static_cast<double>(periods) / 8000.0;
    }
    // CPU time per second of fax time.
    state.counters["per_fax_second"] =
        benchmark::Counter(faxSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["fax_seconds"] = faxSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ThreePageFax)->Unit(benchmark::kMillisecond);

}  // namespace
