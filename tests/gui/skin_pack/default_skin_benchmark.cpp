// The default skin's share of start-up: open the sealed pack (key, cipher,
// archive listing), parse its description with every imported window, and
// load the English language file; and the size of the pack itself.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bindings/engine_table.h"
#include "foundation/localisation.h"
#include "gui_test_support.h"
#include "read_file.h"
#include "skin/coord.h"
#include "skin/loader_pack.h"
#include "skin/skin.h"
#include "skin/window.h"

namespace {

bool Prepare(benchmark::State& state)
{
    // Text visuals take their fonts from the toolkit.
    if (!EnsureGuiToolkit()) {
        state.SkipWithError("the toolkit did not start");
        return false;
    }
    EngineApi().version = CM_API_VERSION;
    FillCallManagerApi(&EngineApi());
    SetCoordinateScale(kUnscaled, kUnscaled);
    CLoaderPack::SetPackKey(ReadFile(KQ_SKIN_PACK_KEY_FILE));
    CLoaderPack::SetPrompt([](const wxString&, const wxString&) { return false; });
    return true;
}

void OpenPackAndParseDescription(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    for (auto _ : state) {
        auto pack = std::make_unique<CLoaderPack>();
        if (!pack->LoadFile(KQ_DEFAULT_SKIN_PACK, "Skin.xml")) {
            state.SkipWithError("the pack does not load");
            return;
        }
        benchmark::DoNotOptimize(CSkin::FindWindow("Dialog.Phone"));
    }
    state.counters["pack_bytes"] = static_cast<double>(std::filesystem::file_size(KQ_DEFAULT_SKIN_PACK));
}
BENCHMARK(OpenPackAndParseDescription)->Unit(benchmark::kMillisecond);

void LoadEnglish(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    auto pack = std::make_unique<CLoaderPack>();
    if (!pack->LoadFile(KQ_DEFAULT_SKIN_PACK, "Skin.xml")) {
        state.SkipWithError("the pack does not load");
        return;
    }
    for (auto _ : state) {
        if (!LoadLanguage("english")) {
            state.SkipWithError("english does not load");
            return;
        }
        CSkin::LoadTexts();
    }
}
BENCHMARK(LoadEnglish)->Unit(benchmark::kMillisecond);

// The whole of the skin's start-up, as the program does it once.
void SkinStartUp(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    for (auto _ : state) {
        auto pack = std::make_unique<CLoaderPack>();
        if (!pack->LoadFile(KQ_DEFAULT_SKIN_PACK, "Skin.xml") || !LoadLanguage("english")) {
            state.SkipWithError("the pack does not load");
            return;
        }
        CSkin::LoadTexts();
        delete CSkin::CreateWindow("Dialog.Phone");
    }
}
BENCHMARK(SkinStartUp)->Unit(benchmark::kMillisecond);

}  // namespace
