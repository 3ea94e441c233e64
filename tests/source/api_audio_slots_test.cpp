// The engine table's sound-device entries over the ALSA test devices.
#include <gtest/gtest.h>

#include <portaudio.h>

#include <string>

#include "audio_device_driver.h"
#include "audio_test_helpers.h"
#include "engine_core.h"
#include "engine_fixture.h"

namespace {

using audio_test::FindDevice;
using audio_test::UseAlsaConfigs;
using VlmMedia::AudioDeviceDriver;

class AudioSlots : public EngineFixture {
protected:
    void SetUp() override
    {
        UseAlsaConfigs({"file_devices.conf"});
        EngineFixture::SetUp();
    }
    void TearDown() override
    {
        EngineFixture::TearDown();
        AudioDeviceDriver::SetInputMuted(false);
        AudioDeviceDriver::SetOutputMuted(false);
        api.EnableEchoCancellation(0);
        api.SetExtECInitCallback(nullptr);
        api.SetExtECCloseCallback(nullptr);
    }

    audio_test::AlsaConfigGuard alsaConfig;
};

TEST_F(AudioSlots, BeforeStart)
{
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
    EXPECT_EQ(api.GetAudioDeviceInfo(4), nullptr) << "the index equal to the count";
    EXPECT_EQ(api.GetAudioDeviceInfo(-1), nullptr);
    EXPECT_EQ(api.GetAudioDeviceDirection(nullptr), -1);

    struct Case {
        const char* name;
        int inputs;
        int outputs;
        int direction;
    } cases[] = {{"both", 2, 2, 2}, {"capture only", 1, 0, 0}, {"playback only", 0, 2, 1}, {"neither", 0, 0, -1}};
    for (const Case& c : cases) {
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

    EXPECT_EQ(api.SetInputMute(12345, 1), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsInputMuted());
    EXPECT_EQ(api.SetOutputMute(0, 1), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsOutputMuted());
    EXPECT_EQ(api.SetOutputMute(0, 0), 0);
    EXPECT_FALSE(AudioDeviceDriver::IsOutputMuted());

    EXPECT_EQ(api.EnableAudioEnhancement(1), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsSkewCompensationEnabled());
    EXPECT_EQ(api.EnableAudioEnhancement(0), 0);
    EXPECT_FALSE(AudioDeviceDriver::IsSkewCompensationEnabled());
}

TEST_F(AudioSlots, ReopenCopiesTheDevicesFoundAgainByName)
{
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(api.SelectOutputDevice(FindDevice("kq_speaker")), 0);
    ASSERT_EQ(api.SelectRingingDevice(FindDevice("kq_ringer")), 0);
    UseAlsaConfigs({"headset.conf", "file_devices.conf"});
    EXPECT_EQ(api.ReopenAudioDevices(), 0);
    EXPECT_EQ(api.GetAudioDeviceCount(), 5);
    EXPECT_EQ(api.GetSelectedOutputDevice(), 1);
    EXPECT_EQ(api.GetSelectedRingingDevice(), 3);
    EXPECT_EQ(api.GetSelectedInputDevice(), FindDevice("default"));
}

}  // namespace
