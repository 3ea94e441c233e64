// The audio driver tests' fixture: the ALSA test devices, a speaker file to
// read back, a microphone file to feed, and the driver's events recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "api/api_slots.h"
#include "audio/audio_device_driver.h"
#include "callback_recorder.h"
#include "core/log.h"
#include "source/audio/audio_test_helpers.h"
#include "test_ports.h"

namespace audio_test {

using VlmMedia::AudioDeviceDriver;

constexpr int kCallbackAudioLevels = 63;

class AudioDriverFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseAlsaConfigs({"file_devices.conf"});
        playbackFile = dir.File("playback.raw");
        captureFile = dir.File("capture.raw");
        // The null devices run as fast as they are fed: only tests that read
        // the speaker's file have it written.
        setenv("KQ_ALSA_PLAYBACK_FILE", "/dev/null", 1);
        setenv("KQ_ALSA_CAPTURE_FILE", captureFile.c_str(), 1);
        WriteRaw(captureFile, {});
        ASSERT_EQ(api::CreateCallbacks(CM_API_VERSION, &callbacks), 0);
        CallbackRecorder::Install(callbacks);
        CallbackRecorder::Instance().Clear();
    }

    void TearDown() override
    {
        AudioDeviceDriver::Terminate();
        AudioDeviceDriver::SetMixerFactory(nullptr);
        AudioDeviceDriver::SetInputMuted(false);
        AudioDeviceDriver::SetOutputMuted(false);
        AudioDeviceDriver::SetRingMuted(false);
        AudioDeviceDriver::SetSkewCompensation(false);
        AudioDeviceDriver::SetCallbackClock(nullptr);
        AudioDeviceDriver::SetInitExtEcCallback(nullptr);
        AudioDeviceDriver::SetCloseExtEcCallback(nullptr);
        Log::SetSink(nullptr);
        // The files live in this test's folder, which goes with it: the test
        // devices of later tests in this process must not point there.
        unsetenv("KQ_ALSA_PLAYBACK_FILE");
        unsetenv("KQ_ALSA_CAPTURE_FILE");
        api::FreeCallbacks(callbacks);
        CallbackRecorder::Instance().Clear();
    }

    // Starts the driver as the engine does.
    void Init()
    {
        ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
        ASSERT_EQ(AudioDeviceDriver::Start(), 0);
        AudioDeviceDriver::SetApplicationQueue(callbacks);
    }

    void RecordSpeaker() { setenv("KQ_ALSA_PLAYBACK_FILE", playbackFile.c_str(), 1); }

    void Select(const std::string& input, const std::string& output, const std::string& ringing = "")
    {
        if (!input.empty()) {
            ASSERT_EQ(AudioDeviceDriver::SelectInputDevice(FindDevice(input)), 0) << input;
        }
        if (!output.empty()) {
            ASSERT_EQ(AudioDeviceDriver::SelectOutputDevice(FindDevice(output)), 0) << output;
        }
        if (!ringing.empty()) {
            ASSERT_EQ(AudioDeviceDriver::SelectRingingDevice(FindDevice(ringing)), 0) << ringing;
        }
    }

    // Delivers what the driver's queue holds to the recorder.
    void Dispatch()
    {
        if (ApplEventQueue* queue = AudioDeviceDriver::GetApplicationQueue())
            queue->DispatchEvents();
    }

    // The level events delivered so far (input dB, output dB).
    std::vector<std::pair<double, double>> Levels()
    {
        if (ApplEventQueue* queue = AudioDeviceDriver::GetApplicationQueue())
            queue->DispatchEvents();
        std::vector<std::pair<double, double>> levels;
        for (const RecordedEvent& event : CallbackRecorder::Instance().EventsOf(kCallbackAudioLevels))
            levels.emplace_back(std::stod(event.args.at(1)), std::stod(event.args.at(2)));
        return levels;
    }

    // The samples written to the speaker file from the first sound on.
    std::vector<int16_t> PlayedSamples()
    {
        std::vector<int16_t> samples = ReadRaw(playbackFile);
        auto first = std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
        return std::vector<int16_t>(first, samples.end());
    }

    AlsaConfigGuard alsaConfig;
    TempDir dir;
    std::string playbackFile;
    std::string captureFile;
    CallManagerCallbacks* callbacks = nullptr;
};

}  // namespace audio_test
