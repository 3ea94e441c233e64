// The call sounds at engine start: the ring, the ringback and the sixteen key tones built with the audio
// section, and the same registered with a started engine (virtual audio, no devices).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bindings/engine_table.h"
#include "foundation/audio_options.h"
#include "source/audio/audio_test_helpers.h"
#include "test_ports.h"

namespace {

void BuildCallSounds(benchmark::State& state)
{
    for (auto _ : state) {
        CAudioOptions options;
        benchmark::DoNotOptimize(options.GetRingSound().GetSamples());
    }
}
BENCHMARK(BuildCallSounds)->Unit(benchmark::kMicrosecond);

void BuildAndRegisterCallSounds(benchmark::State& state)
{
    audio_test::AlsaConfigGuard guard;
    audio_test::UseAlsaConfigs({"no_devices.conf"});
    CallManagerApi& api = EngineApi();
    api.version = CM_API_VERSION;
    FillCallManagerApi(&api);
    CallManagerCallbacks* callbacks = nullptr;
    api.CreateCallbacks(CM_API_VERSION, &callbacks);
    if (api.InitializeLibrary(callbacks, FreeUdpPort(), FreeUdpPort()) != 0) {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (auto _ : state) {
        // Built and registered, then deleted in the engine with the section.
        CAudioOptions options;
        options.InitSounds();
        benchmark::DoNotOptimize(options.GetKeyTone(15)->GetId());
    }
    api.ShutdownLibrary();
    api.FreeCallbacks(callbacks);
}
BENCHMARK(BuildAndRegisterCallSounds)->Unit(benchmark::kMicrosecond);

}  // namespace
