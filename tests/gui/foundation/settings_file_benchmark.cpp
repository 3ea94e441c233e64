// Loading and saving a settings file of realistic size (a few hundred contacts' worth of items).
#include <benchmark/benchmark.h>

#include "settings_fixture.h"

namespace {

void SaveAndLoadSettingsFile(benchmark::State& state)
{
    TempDir dir;
    std::string path = dir.File("Bench.xml");
    TestRoot root;
    for (int i = 0; i < state.range(0); ++i) {
        auto* item = new TestItem;
        item->value = wxString::Format("contact number %d", i);
        root.list.Add(item);
    }
    for (auto _ : state) {
        root.ExchangeFile(path, "root", true);
        TestRoot read;
        read.ExchangeFile(path, "root", false);
        benchmark::DoNotOptimize(read.list.GetCount());
    }
}
BENCHMARK(SaveAndLoadSettingsFile)->Arg(10)->Arg(500);

}  // namespace
