// Helpers for the audio driver tests: the ALSA test devices, test stream
// sources and a frequency estimate.
#pragma once

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audio_device_driver.h"
#include "audio/audio_mixer.h"
#include "audio/media_stream_source.h"
#include "read_file.h"

namespace audio_test {

inline std::string AlsaConfig(const std::string& name)
{
    return std::string(KQ_TEST_DATA_DIR) + "/alsa/" + name;
}

// Points ALSA at test configurations (several are joined with ':'; earlier
// ones list their devices first). Takes effect at the next sound library start.
inline void UseAlsaConfigs(const std::vector<std::string>& names)
{
    std::string path;
    for (const std::string& name : names)
        path += (path.empty() ? "" : ":") + AlsaConfig(name);
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
}

// Puts ALSA_CONFIG_PATH back as it was when the guard was made.
class AlsaConfigGuard {
public:
    AlsaConfigGuard()
    {
        if (const char* value = std::getenv("ALSA_CONFIG_PATH")) {
            m_had = true;
            m_value = value;
        }
    }
    ~AlsaConfigGuard()
    {
        if (m_had)
            setenv("ALSA_CONFIG_PATH", m_value.c_str(), 1);
        else
            unsetenv("ALSA_CONFIG_PATH");
    }
    AlsaConfigGuard(const AlsaConfigGuard&) = delete;
    AlsaConfigGuard& operator=(const AlsaConfigGuard&) = delete;

private:
    bool m_had = false;
    std::string m_value;
};

// The sound library's index of a device by name; -1 when it is not listed.
inline int FindDevice(const std::string& name)
{
    // The driver starts the sound library when first asked.
    VlmMedia::AudioDeviceDriver::OpenSoundLibrary();
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->name && name == info->name)
            return i;
    }
    return -1;
}

// Polls `done` every millisecond for at most `limit`; true when it held.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::vector<int16_t> ReadRaw(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

inline void WriteRaw(const std::string& path, const std::vector<int16_t>& samples)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

inline std::vector<int16_t> Tone(double frequency, int rate, size_t count, double amplitude = 10000.0)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
    return samples;
}

// Runs of sound in a device's file: [start, end) in samples, from a 10 ms
// envelope at `rate`, so the converters' ringing at the edges counts as one run.
inline std::vector<std::pair<size_t, size_t>> SoundRuns(const std::vector<int16_t>& samples, int rate,
                                                        int16_t threshold = 1000)
{
    const size_t window = static_cast<size_t>(rate / 100);
    std::vector<std::pair<size_t, size_t>> runs;
    bool on = false;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        int peak = 0;
        for (size_t i = at; i < at + window; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        const bool loud = peak >= threshold;
        if (loud && !on)
            runs.push_back({at, at + window});
        if (loud)
            runs.back().second = at + window;
        on = loud;
    }
    return runs;
}

// Signal power at one frequency (Goertzel).
inline double PowerAt(const int16_t* samples, size_t count, double frequency, int rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The frequency between 100 Hz and 3500 Hz with the most power, in 10 Hz steps.
inline double DominantFrequency(const int16_t* samples, size_t count, int rate)
{
    double best = 0.0, bestPower = -1.0;
    for (double f = 100.0; f <= 3500.0; f += 10.0) {
        const double power = PowerAt(samples, count, f, rate);
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

// Takes a test's source out of every table of the sound driver, after a
// callback that is using it has returned; nothing when it is in none. A test
// that ends (or fails) with its source still registered must not leave the
// device thread pulling from a source that is gone.
inline void LeaveSoundDriver(uint64_t id)
{
    for (int table = 0; table < VlmMedia::AudioDeviceDriver::kTableCount; ++table)
        VlmMedia::AudioDeviceDriver::RemoveStream(table, id);
}

// A playback source that plays a sine tone (or a constant when frequency is 0)
// and can end after a number of pulls.
class ToneSource : public VlmMedia::MediaStreamSource {
public:
    ToneSource(double frequency, uint16_t rate, double amplitude = 10000.0)
        : MediaStreamSource(kPlayback, rate, 2), m_frequency(frequency), m_amplitude(amplitude)
    {
    }
    ~ToneSource() override { LeaveSoundDriver(GetId()); }

    int GetPlayoutData(uint8_t* buffer, uint32_t* length) override
    {
        if (!buffer || !length)
            return -2;
        const uint32_t count = *length / 2;
        int pull = 0;
        {
            std::lock_guard<std::mutex> lock(m_countsMutex);
            pull = ++pulls;
            if (endAfter <= 0 || pull <= endAfter)
                requested += count;
        }
        if (endAfter > 0 && pull > endAfter)
            return -2;
        auto* samples = reinterpret_cast<int16_t*>(buffer);
        for (uint32_t i = 0; i < count; ++i, ++m_position) {
            samples[i] = m_frequency == 0.0
                             ? static_cast<int16_t>(m_amplitude)
                             : static_cast<int16_t>(m_amplitude * std::sin(2.0 * M_PI * m_frequency *
                                                                         static_cast<double>(m_position) /
                                                                         GetSampleRate()));
        }
        return 0;
    }

    void OnPlayoutFinished() override { ++finished; }

    // Pulls and the samples they asked for, from one moment: read apart while
    // the device runs, a pull may fall between the two.
    struct Counts {
        int pulls = 0;
        uint64_t requested = 0;
    };
    Counts Snapshot() const
    {
        std::lock_guard<std::mutex> lock(m_countsMutex);
        return {pulls, requested};
    }

    std::atomic<int> pulls{0};
    std::atomic<uint64_t> requested{0};
    std::atomic<int> finished{0};
    int endAfter = 0;  // pulls that succeed; 0 = forever

private:
    double m_frequency;
    double m_amplitude;
    uint64_t m_position = 0;
    mutable std::mutex m_countsMutex;
};

// A capture source that keeps what it receives (up to a limit) and can refuse.
class CaptureSink : public VlmMedia::MediaStreamSource {
public:
    explicit CaptureSink(uint16_t rate, size_t limit = 48000) : MediaStreamSource(kCapture, rate, 2), m_limit(limit) {}
    ~CaptureSink() override { LeaveSoundDriver(GetId()); }

    int PutCaptureData(const uint8_t* buffer, uint32_t length) override
    {
        if (!buffer)
            return -2;
        ++blocks;
        if (refuse)
            return -2;
        const auto* samples = reinterpret_cast<const int16_t*>(buffer);
        std::lock_guard<std::mutex> lock(m_mutex);
        lastBlock = length / 2;
        ++sizes[length / 2];
        for (uint32_t i = 0; i < length / 2 && m_samples.size() < m_limit; ++i)
            m_samples.push_back(samples[i]);
        return 0;
    }

    std::vector<int16_t> Samples() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples.size();
    }

    std::atomic<int> blocks{0};
    std::atomic<bool> refuse{false};
    std::atomic<uint32_t> lastBlock{0};
    std::map<uint32_t, int> sizes;  // blocks received by length in samples; read after removal

private:
    size_t m_limit;
    mutable std::mutex m_mutex;
    std::vector<int16_t> m_samples;
};

// A sound card mixer in memory.
struct FakeMixerState {
    double master = 0.5;
    double input = 0.2;
    int boost = 1;
    int current = 0;
    bool selectByName = false;  // like mixers that cannot select by name
    std::vector<std::string> sources = {"line", "Microphone", "cd", "microphone"};
    std::vector<int> openedFor;
};

class FakeMixer : public VlmMedia::AudioMixer {
public:
    explicit FakeMixer(std::shared_ptr<FakeMixerState> state) : m_state(std::move(state)) {}
    double GetMasterVolume() override { return m_state->master; }
    bool SetMasterVolume(double volume) override
    {
        m_state->master = volume;
        return true;
    }
    int GetInputSourceCount() override { return static_cast<int>(m_state->sources.size()); }
    std::string GetInputSourceName(int index) override { return m_state->sources.at(static_cast<size_t>(index)); }
    int GetCurrentInputSource() override { return m_state->current; }
    bool SetCurrentInputSource(int index) override
    {
        m_state->current = index;
        return true;
    }
    bool SelectInputSourceByName(const std::string&) override { return m_state->selectByName; }
    double GetInputVolume() override { return m_state->input; }
    bool SetInputVolume(double volume) override
    {
        m_state->input = volume;
        return true;
    }
    int GetMicrophoneBoost() override { return m_state->boost; }
    bool SetMicrophoneBoost(bool on) override
    {
        m_state->boost = on ? 1 : 0;
        return true;
    }

private:
    std::shared_ptr<FakeMixerState> m_state;
};

}  // namespace audio_test
