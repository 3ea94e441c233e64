// Event delivery looks every event's target up by handle; level reports arrive several times a second.
#include <benchmark/benchmark.h>

#include <vector>

#include "bindings/control_registry.h"
#include "bindings/peer_control.h"

namespace {

void RegistryFind(benchmark::State& state)
{
    TControlRegistry<CPeerControl> registry;
    std::vector<CPeerControl*> controls;
    const auto count = static_cast<uint64_t>(state.range(0));
    // Handles as the engine hands them out: one counter from a random start.
    const uint64_t first = 0x7ffff000;
    for (uint64_t i = 0; i < count; ++i) {
        controls.push_back(new CPeerControl(0));
        registry.Add(first + 3 * i, controls.back());
    }
    uint64_t probe = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.Find(first + 3 * (probe % count)));
        ++probe;
    }
    for (CPeerControl* control : controls)
        control->Release();
}
BENCHMARK(RegistryFind)->Arg(8)->Arg(256)->Arg(8192);

}  // namespace
