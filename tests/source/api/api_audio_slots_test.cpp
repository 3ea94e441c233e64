// The engine table's sound-device entries over the ALSA test devices.
#include <gtest/gtest.h>

#include <portaudio.h>

#include <string>
#include <vector>

#include "api/engine_core.h"
#include "audio/audio_device_driver.h"
#include "engine_fixture.h"
#include "source/audio/audio_test_helpers.h"

namespace {

using audio_test::FindDevice;
using audio_test::UseAlsaConfigs;
using VlmMedia::AudioDeviceDriver;

// The tests drive the sound entries of the engine table against configured ALSA devices and check
// the results through the table, the audio driver or the recorded events. SetUp chooses the device
// configuration before the engine fixture is set up; a test that needs other devices replaces it
// before calling Start, because the devices are looked up from there. Mute and echo settings
// belong to the process and not to one engine, so TearDown puts them back for the next test.
class AudioSlots : public EngineFixture {
protected:
    void SetUp() override
    {
        UseAlsaConfigs({"file_devices.conf"});
        EngineFixture::SetUp();
    }
    void TearDown() override
    {
        // The engine is taken down first, and the settings are reset only after that.
        EngineFixture::TearDown();
        AudioDeviceDriver::SetInputMuted(false);
        AudioDeviceDriver::SetOutputMuted(false);
        api.EnableEchoCancellation(0);
        api.SetExtECInitCallback(nullptr);
        api.SetExtECCloseCallback(nullptr);
    }

    // As a member it exists before SetUp picks a configuration and is destroyed after TearDown has
    // finished.
    audio_test::AlsaConfigGuard alsaConfig;
};

TEST_F(AudioSlots, BeforeStart)
{
    // Before start, entries that change something answer -2, while those that ask for a number
    // answer -1.
    EXPECT_EQ(api.SetInputMute(1, 1), -2);
    EXPECT_EQ(api.SetOutputMute(1, 1), -2);
    EXPECT_EQ(api.SelectInputDevice(0), -2);
    EXPECT_EQ(api.EnableAudioEnhancement(1), -2);
    EXPECT_EQ(api.GetAudioDeviceCount(), -1);
    EXPECT_EQ(api.GetAudioDefaultInput(), -1);
    EXPECT_EQ(api.GetAudioDeviceDirection(nullptr), -1);
    // These work in any state.
    EXPECT_EQ(api.EnableEchoCancellation(1), 0);
    EXPECT_EQ(api.SetExtECInitCallback(nullptr), 0);
    EXPECT_EQ(api.SetExtECVersionCallback(nullptr), 0);
    EXPECT_EQ(api.SetExtECSpeakerCallback(nullptr), 0);
    EXPECT_EQ(api.SetExtECMicCallback(nullptr), 0);
    EXPECT_EQ(api.SetExtECCloseCallback(nullptr), 0);
    EXPECT_EQ(api.ReservedAudioEntry1(), 0);
    EXPECT_EQ(api.ReservedAudioEntry2(), 0);
    EXPECT_EQ(api.ReservedAudioEntry3(), 0);
    EXPECT_EQ(api.ReopenAudioDevices(), 0) << "the driver is not initialised: nothing to do";
}

TEST_F(AudioSlots, SoundsRecordingsAndVolumesBeforeStart)
{
    const std::vector<int16_t> samples(800, 100);
    // The size is in bytes: 800 samples of two bytes are 1600.
    EXPECT_EQ(api.CreateSound(samples.data(), 1600, 1, 8000, 0, 0), CM_NO_HANDLE);
    EXPECT_EQ(api.PlaySound(1, 0), -2);
    EXPECT_EQ(api.StopSound(1, 0), -2);
    EXPECT_EQ(api.DeleteSound(1), -2);
    EngineHandle handle = 0;
    EXPECT_EQ(api.CreateRecording(1000, &handle), -2);
    EXPECT_EQ(api.StartRecording(1), -2);
    EXPECT_EQ(api.StopRecording(1), -2);
    const int16_t* data = nullptr;
    int count = 0;
    EXPECT_EQ(api.GetRecordingData(1, &data, &count), -2);
    EXPECT_EQ(api.PlayRecording(1, &handle), -2);
    EXPECT_EQ(api.DeleteRecording(1), -2);
    EXPECT_EQ(api.StartPlaybackAsInput(1, 0), -2);
    EXPECT_EQ(api.StopPlaybackAsInput(), -2);

    EXPECT_EQ(api.SetVolumeChangeThreshold(0.3), 0.3) << "only the argument comes back";
    // The threshold set one line earlier was not kept, as there is no running engine to hold it.
    EXPECT_EQ(api.GetVolumeChangeThreshold(), -1.0);
    EXPECT_EQ(api.SetInputVolume(0.5), -2);
    EXPECT_EQ(api.SetOutputVolume(0.5), -2);
    EXPECT_EQ(api.EnableMicBoost(1), -2);
    EXPECT_EQ(api.GetInputVolume(), -1.0);
    EXPECT_EQ(api.GetOutputVolume(), -1.0);
    EXPECT_EQ(api.GetMicBoost(), -1);
}

TEST_F(AudioSlots, SoundAndRecordingEntries)
{
    ASSERT_EQ(Start(), 0);
    const std::vector<int16_t> samples(1600, 100);
    // Each of these calls spoils one thing: no samples, no length, a rate of 0, a rate of 70000,
    // and -1 as the last argument. The accepted call differs from the last of them only in that
    // argument.
    EXPECT_EQ(api.CreateSound(nullptr, 3200, 1, 8000, 0, 0), CM_NO_HANDLE);
    EXPECT_EQ(api.CreateSound(samples.data(), 0, 1, 8000, 0, 0), CM_NO_HANDLE);
    EXPECT_EQ(api.CreateSound(samples.data(), 3200, 1, 0, 0, 0), CM_NO_HANDLE);
    EXPECT_EQ(api.CreateSound(samples.data(), 3200, 1, 70000, 0, 0), CM_NO_HANDLE);
    EXPECT_EQ(api.CreateSound(samples.data(), 3200, 1, 8000, 1, -1), CM_NO_HANDLE);
    const EngineHandle sound = api.CreateSound(samples.data(), 3200, 1, 8000, 1, 100);
    ASSERT_NE(sound, CM_NO_HANDLE);
    // An unknown sound gives -1 here, unlike the -2 of the other refusals.
    EXPECT_EQ(api.PlaySound(sound + 100, 0), -1) << "no such sound";
    EXPECT_EQ(api.PlaySound(sound, 1), 0);
    EXPECT_EQ(api.StopSound(sound, 1), 0);
    // The first stop ended the playback, so the same call now has nothing to stop.
    EXPECT_EQ(api.StopSound(sound, 1), -2) << "not playing there";
    EXPECT_EQ(api.StartPlaybackAsInput(sound, 2), 0);
    EXPECT_EQ(api.StopPlaybackAsInput(), 0);
    EXPECT_EQ(api.DeleteSound(sound), 0);
    EXPECT_EQ(api.DeleteSound(sound), -2);

    EngineHandle recording = 0;
    // Without a place for the handle the recording is refused, with -1 and not -2.
    EXPECT_EQ(api.CreateRecording(100, nullptr), -1);
    ASSERT_EQ(api.CreateRecording(100, &recording), 0);
    EXPECT_NE(recording, sound) << "handles come from one counter";
    EngineHandle played = 0;
    EXPECT_EQ(api.PlayRecording(recording, &played), -2) << "nothing recorded yet";
    EXPECT_EQ(api.StartRecording(recording), 0);
    const int16_t* data = nullptr;
    int count = -1;
    // Recording runs in the background, so the test polls. 100 ms at 8000 samples a second make
    // 800, and the count stays at that limit until the recording is stopped.
    ASSERT_TRUE(audio_test::WaitFor([&] {
        return api.GetRecordingData(recording, &data, &count) == 0 && count == 800;
    }));
    EXPECT_EQ(api.StopRecording(recording), 0);
    // Playing a recording hands out a sound with a handle of its own, which the sound entries then
    // accept.
    ASSERT_EQ(api.PlayRecording(recording, &played), 0);
    EXPECT_EQ(api.PlaySound(played, 0), 0);
    EXPECT_EQ(api.DeleteRecording(recording), 0);
    EXPECT_EQ(api.DeleteRecording(recording), -2);
    // The sound made from the recording is still there after the recording has been deleted, and
    // needs its own deletion.
    EXPECT_EQ(api.DeleteSound(played), 0);
}

TEST_F(AudioSlots, WithoutASoundCardTheEngineStartsAndSoundsStillPlay)
{
    // This replaces the devices chosen in SetUp and has to come before Start.
    UseAlsaConfigs({"no_devices.conf"});
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsUsingVirtualAudio());
    EXPECT_EQ(api.GetAudioDeviceCount(), 0);
    // 100 ms: five blocks of the virtual clock, then the sound leaves its table.
    const std::vector<int16_t> samples(800, 1000);
    const EngineHandle sound = api.CreateSound(samples.data(), 1600, 1, 8000, 0, 0);
    ASSERT_NE(sound, CM_NO_HANDLE);
    ASSERT_EQ(api.PlaySound(sound, 0), 0);
    // The sound lasts 100 ms, so it is still in the table right after the call. The wait below
    // then sees it leave without a StopSound.
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 1);
    EXPECT_TRUE(audio_test::WaitFor(
        [] { return AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable) == 0; }));
    EXPECT_EQ(api.DeleteSound(sound), 0);
}

TEST_F(AudioSlots, VolumesWithoutAMixer)
{
    ASSERT_EQ(Start(), 0);
    // Once started, the threshold has a default and keeps what is set, even though these devices
    // have no volume control.
    EXPECT_EQ(api.GetVolumeChangeThreshold(), 0.05);
    EXPECT_EQ(api.SetVolumeChangeThreshold(0.2), 0.2);
    EXPECT_EQ(api.GetVolumeChangeThreshold(), 0.2);
    // Without a mixer, reading a volume gives -1 and setting one gives -2, the same answers as
    // before start.
    EXPECT_EQ(api.GetInputVolume(), -1.0);
    EXPECT_EQ(api.GetOutputVolume(), -1.0);
    EXPECT_EQ(api.SetInputVolume(0.5), -2);
    EXPECT_EQ(api.SetOutputVolume(0.5), -2);
    EXPECT_EQ(api.EnableMicBoost(1), -2);
    EXPECT_EQ(api.GetMicBoost(), -1);
}

TEST_F(AudioSlots, VolumesThroughTheSoundCardMixersAndTheirEvents)
{
    // The plugin's path is put into the environment before the mixer configuration is chosen and
    // the engine starts.
    setenv("KQ_ALSA_CTL_PLUGIN", KQ_ALSA_CTL_PLUGIN, 1);
    UseAlsaConfigs({"test_mixers.conf", "file_devices.conf"});
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(api.SelectInputDevice(FindDevice("kq_microphone")), 0);
    ASSERT_EQ(api.SelectOutputDevice(FindDevice("kq_speaker")), 0);
    // The speaker's card as it starts; its capture volume raised to 0.6 when the streams opened.
    EXPECT_NEAR(api.GetOutputVolume(), 40.0 / 87, 1e-9);
    EXPECT_NEAR(api.GetInputVolume(), 0.6, 0.04);
    EXPECT_EQ(api.GetMicBoost(), 0);
    // Both ends and a middle value are tried. A mixer has whole steps, so the value read back may
    // differ a little from the one set.
    for (double volume : {0.0, 0.3, 1.0}) {
        EXPECT_EQ(api.SetOutputVolume(volume), 0);
        EXPECT_NEAR(api.GetOutputVolume(), volume, 0.02);
        EXPECT_EQ(api.SetInputVolume(volume), 0);
        EXPECT_NEAR(api.GetInputVolume(), volume, 0.04);
    }
    EXPECT_EQ(api.EnableMicBoost(1), -2) << "-2 although the boost was set";
    EXPECT_EQ(api.GetMicBoost(), 1);

    // Another program turns the speaker down: the meter reports it. (What
    // the device switches above may have raised is delivered first.)
    api.ProcessEvents();
    CallbackRecorder::Instance().Clear();
    // The change goes through the driver and not through the table, so the engine has to notice it
    // by itself.
    ASSERT_EQ(AudioDeviceDriver::SetOutputVolume(0.5), 0);
    std::string reported;
    ASSERT_TRUE(audio_test::WaitFor([&] {
        api.ProcessEvents();
        // Event 65 carries the output volume as text in its second argument. Several may arrive
        // while polling, and the latest is taken.
        const auto events = CallbackRecorder::Instance().EventsOf(65);
        if (!events.empty())
            reported = events.back().args.at(1);
        return !events.empty();
    }));
    EXPECT_NEAR(std::stod(reported), 0.5, 0.02);
    EXPECT_TRUE(CallbackRecorder::Instance().EventsOf(64).empty()) << "the microphone did not move";
}

TEST_F(AudioSlots, DeviceListFromTheSoundLibrary)
{
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(api.GetAudioDeviceCount(), 4);
    EXPECT_EQ(api.GetAudioDefaultInput(), FindDevice("default"));
    EXPECT_EQ(api.GetAudioDefaultOutput(), FindDevice("default"));
    EXPECT_EQ(api.GetSelectedInputDevice(), FindDevice("default"));
    EXPECT_EQ(api.GetSelectedRingingDevice(), FindDevice("default"));
    const PaDeviceInfo* speaker = api.GetAudioDeviceInfo(0);
    ASSERT_NE(speaker, nullptr);
    EXPECT_STREQ(speaker->name, "kq_speaker");
    EXPECT_EQ(api.GetAudioDeviceDirection(speaker), 2);
    // Valid indexes for four devices are 0 to 3.
    EXPECT_EQ(api.GetAudioDeviceInfo(4), nullptr) << "the index equal to the count";
    EXPECT_EQ(api.GetAudioDeviceInfo(-1), nullptr);
    EXPECT_EQ(api.GetAudioDeviceDirection(nullptr), -1);

    // The answer is 0 for capture only, 1 for playback only, 2 for both and -1 for neither.
    struct Case {
        const char* name;
        int inputs;
        int outputs;
        int direction;
    } cases[] = {{"both", 2, 2, 2}, {"capture only", 1, 0, 0}, {"playback only", 0, 2, 1}, {"neither", 0, 0, -1}};
    for (const Case& c : cases) {
        // The remaining fields are zero or null, so the direction can depend only on the two
        // channel counts.
        PaDeviceInfo info{};
        info.maxInputChannels = c.inputs;
        info.maxOutputChannels = c.outputs;
        EXPECT_EQ(api.GetAudioDeviceDirection(&info), c.direction) << c.name;
    }
}

TEST_F(AudioSlots, SelectionsMuteAndEnhancement)
{
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(api.SelectInputDevice(FindDevice("kq_microphone")), 0);
    EXPECT_EQ(api.SelectOutputDevice(FindDevice("kq_speaker")), 0);
    EXPECT_EQ(api.SelectRingingDevice(FindDevice("kq_ringer")), 0);
    EXPECT_EQ(api.GetSelectedInputDevice(), FindDevice("kq_microphone"));
    EXPECT_EQ(api.GetSelectedOutputDevice(), FindDevice("kq_speaker"));
    EXPECT_EQ(api.GetSelectedRingingDevice(), FindDevice("kq_ringer"));
    EXPECT_EQ(api.SelectOutputDevice(4), -2);
    EXPECT_EQ(api.GetSelectedOutputDevice(), FindDevice("kq_speaker")) << "a refused index changes nothing";

    // The mute covers the whole input, and the first argument does not have to name an existing
    // call.
    EXPECT_EQ(api.SetInputMute(12345, 1), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsInputMuted());
    EXPECT_EQ(api.SetOutputMute(0, 1), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsOutputMuted());
    EXPECT_EQ(api.SetOutputMute(0, 0), 0);
    EXPECT_FALSE(AudioDeviceDriver::IsOutputMuted());

    EXPECT_EQ(api.EnableAudioEnhancement(1), 0);
    // The enhancement switch is observed through the driver's skew compensation, which follows it
    // in both directions.
    EXPECT_TRUE(AudioDeviceDriver::IsSkewCompensationEnabled());
    EXPECT_EQ(api.EnableAudioEnhancement(0), 0);
    EXPECT_FALSE(AudioDeviceDriver::IsSkewCompensationEnabled());
}

TEST_F(AudioSlots, ReopenCopiesTheDevicesFoundAgainByName)
{
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(api.SelectOutputDevice(FindDevice("kq_speaker")), 0);
    ASSERT_EQ(api.SelectRingingDevice(FindDevice("kq_ringer")), 0);
    // The configuration changes while the engine is running, and the selections made above must
    // survive the new numbering.
    UseAlsaConfigs({"headset.conf", "file_devices.conf"});
    EXPECT_EQ(api.ReopenAudioDevices(), 0);
    EXPECT_EQ(api.GetAudioDeviceCount(), 5);
    // The headset comes before the known devices, so the speaker moves from index 0 to 1 and the
    // count from 4 to 5. Keeping the old number would have selected another device.
    EXPECT_EQ(api.GetSelectedOutputDevice(), 1);
    EXPECT_EQ(api.GetSelectedRingingDevice(), 3);
    EXPECT_EQ(api.GetSelectedInputDevice(), FindDevice("default"));
}

}  // namespace
