// Loading a History.txt of 10,000 lines and appending one record to it.
#include <benchmark/benchmark.h>

#include "foundation/histories.h"
#include "foundation/utf8.h"
#include "settings_fixture.h"

namespace {

// Times two uses of CHistories on a generated file: reading all of it, and appending one record.
// The text is built and written before the timed loop, so only the list's own work counts. Loading
// starts from an empty list on each pass, while appending keeps one list and one path, so later
// passes build on earlier ones.
constexpr int kLines = 10000;

std::string MakeFile()
{
    std::string text;
    for (int i = 0; i < kLines; ++i)
        text += "2011-03-04 17:05:09;0;1;0;Work;Contact number " + std::to_string(i) +
                ";sip:user@example.org;2011-03-04 17:06:10;0;\r\n";
    return text;
}

void LoadHistoryFile(benchmark::State& state)
{
    TempDir dir;
    std::string path = dir.File("History.txt");
    WriteText(path, MakeFile());
    for (auto _ : state) {
        CHistories list;
        list.LoadSave(FromUtf8(path), false);
        benchmark::DoNotOptimize(list.GetCount());
    }
}
BENCHMARK(LoadHistoryFile)->Unit(benchmark::kMillisecond);

void AppendHistoryRecord(benchmark::State& state)
{
    TempDir dir;
    std::string path = dir.File("History.txt");
    WriteText(path, MakeFile());
    CHistories list;
    list.LoadSave(FromUtf8(path), false);
    for (auto _ : state) {
        // The list gets a raw pointer and nothing here deletes it, so each pass needs its own
        // record.
        auto* record = new CHistory;
        record->name = "Ann";
        record->number = "555";
        list.AppendRecord(FromUtf8(path), record);
    }
}
BENCHMARK(AppendHistoryRecord)->Unit(benchmark::kMicrosecond);

}  // namespace
