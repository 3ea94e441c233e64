// One 20 ms mixing pass of the audio driver (160 samples at 8 kHz) with 1, 4 and 16 playback streams.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_device_driver.h"
#include "audio/media_stream_source.h"

namespace {

using VlmMedia::AudioDeviceDriver;

// Gives a fixed stretch of speech-like samples, so the pass measures the mix, not the source.
class BlockSource : public VlmMedia::MediaStreamSource {
public:
    explicit BlockSource(int seed) : MediaStreamSource(kPlayback, 8000, 2), m_block(160)
    {
        for (size_t i = 0; i < m_block.size(); ++i)
            m_block[i] = static_cast<int16_t>(((static_cast<int>(i) * 7919 + seed * 104729) % 20001) - 10000);
    }
    int GetPlayoutData(uint8_t* buffer, uint32_t* length) override
    {
        const uint32_t bytes = std::min<uint32_t>(*length, static_cast<uint32_t>(m_block.size() * 2));
        std::memcpy(buffer, m_block.data(), bytes);
        return 0;
    }

private:
    std::vector<int16_t> m_block;
};

void MixingPass(benchmark::State& state)
{
    // No sound card: the driver's tables exist without any device stream pulling them.
    const std::string config = std::string(KQ_TEST_DATA_DIR) + "/alsa/no_devices.conf";
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    if (AudioDeviceDriver::Initialize(8000) != 0) {
        state.SkipWithError("the driver did not start");
        return;
    }
    std::vector<std::unique_ptr<BlockSource>> sources;
    for (int i = 0; i < state.range(0); ++i) {
        sources.push_back(std::make_unique<BlockSource>(i));
        AudioDeviceDriver::AddStream(AudioDeviceDriver::kPlaybackTable, sources.back().get());
    }
    std::vector<int16_t> block(160);
    for (auto _ : state) {
        std::fill(block.begin(), block.end(), int16_t{0});
        AudioDeviceDriver::MixOutput(block.data(), 160, AudioDeviceDriver::kPlaybackTable);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("ns per 20 ms pass");
    AudioDeviceDriver::Terminate();
}

BENCHMARK(MixingPass)->Arg(1)->Arg(4)->Arg(16);

}  // namespace
