// The mixer layer over ALSA's simple mixer, against sound card mixers held in
// memory by the test control plugin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio/alsa_mixer.h"
#include "audio/audio_device_driver.h"
#include "source/audio/audio_test_helpers.h"

namespace {

using audio_test::AlsaConfigGuard;
using audio_test::FindDevice;
using audio_test::UseAlsaConfigs;
using VlmMedia::AlsaMixer;
using VlmMedia::AudioDeviceDriver;

class AlsaMixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KQ_ALSA_CTL_PLUGIN", KQ_ALSA_CTL_PLUGIN, 1);
        UseAlsaConfigs({"test_mixers.conf", "file_devices.conf"});
    }
    void TearDown() override { AudioDeviceDriver::Terminate(); }

    AlsaConfigGuard guard;
};

TEST_F(AlsaMixerTest, CardOfADeviceName)
{
    struct Case {
        const char* device;
        const char* control;
    } cases[] = {
        {"HDA Intel PCH: ALC892 Analog (hw:0,0)", "hw:0"},
        {"USB Headset: Audio (hw:2,0)", "hw:2"},
        {"Loopback: PCM (plughw:1,0)", "hw:1"},
        {"default", ""},
        {"pulse", ""},
        {"a name (with brackets)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlsaMixer::CardControlName(c.device), c.control) << c.device;
}

TEST_F(AlsaMixerTest, NoMixerWhereThereIsNoControlDevice)
{
    EXPECT_EQ(AlsaMixer::Open("kq_no_such_card"), nullptr);
    EXPECT_EQ(AlsaMixer::OpenForDevice(-1), nullptr);
    EXPECT_EQ(AlsaMixer::OpenForDevice(1000), nullptr);
}

TEST_F(AlsaMixerTest, BothKindsOfCard)
{
    struct Case {
        const char* control;
        double master;        // as the card starts
        double inputVolume;   // of the source current at the start
        int sourceCount;
        int microphone;       // index of the microphone source
        int boost;
    } cases[] = {
        {"kq_selector", 40.0 / 87, 10.0 / 63, 3, 1, 1},
        {"kq_switches", 20.0 / 31, -1.0, 2, 1, 1},
    };
    for (const Case& c : cases) {
        auto mixer = AlsaMixer::Open(c.control);
        ASSERT_NE(mixer, nullptr) << c.control;
        EXPECT_NEAR(mixer->GetMasterVolume(), c.master, 1e-9) << c.control;
        ASSERT_EQ(mixer->GetInputSourceCount(), c.sourceCount) << c.control;
        EXPECT_EQ(mixer->GetInputSourceName(c.microphone), "microphone") << c.control;
        EXPECT_EQ(mixer->GetInputSourceName(0), "line") << c.control;
        EXPECT_EQ(mixer->GetInputSourceName(c.sourceCount), "") << c.control;
        EXPECT_EQ(mixer->GetCurrentInputSource(), 0) << c.control;
        if (c.inputVolume >= 0) {
            EXPECT_NEAR(mixer->GetInputVolume(), c.inputVolume, 1e-9) << c.control;
        }
        EXPECT_EQ(mixer->GetMicrophoneBoost(), c.boost) << c.control;

        EXPECT_TRUE(mixer->SelectInputSourceByName("MICROPHONE")) << c.control;
        EXPECT_EQ(mixer->GetCurrentInputSource(), c.microphone) << c.control;
        EXPECT_FALSE(mixer->SelectInputSourceByName("tape")) << c.control;
        EXPECT_EQ(mixer->GetCurrentInputSource(), c.microphone) << c.control;
        EXPECT_TRUE(mixer->SetCurrentInputSource(0)) << c.control;
        EXPECT_EQ(mixer->GetCurrentInputSource(), 0) << c.control << ": one source at a time";
        EXPECT_FALSE(mixer->SetCurrentInputSource(c.sourceCount)) << c.control;
        mixer->SetCurrentInputSource(c.microphone);

        for (double volume : {0.0, 0.3, 0.6, 1.0}) {
            EXPECT_TRUE(mixer->SetMasterVolume(volume)) << c.control;
            EXPECT_NEAR(mixer->GetMasterVolume(), volume, 0.04) << c.control;
            EXPECT_TRUE(mixer->SetInputVolume(volume)) << c.control;
            EXPECT_NEAR(mixer->GetInputVolume(), volume, 0.04) << c.control;
        }
        EXPECT_TRUE(mixer->SetMasterVolume(7.0)) << "held to the range";
        EXPECT_DOUBLE_EQ(mixer->GetMasterVolume(), 1.0);

        EXPECT_TRUE(mixer->SetMicrophoneBoost(false)) << c.control;
        EXPECT_EQ(mixer->GetMicrophoneBoost(), 0) << c.control;
        EXPECT_TRUE(mixer->SetMicrophoneBoost(true)) << c.control;
        EXPECT_EQ(mixer->GetMicrophoneBoost(), 1) << c.control;
    }
}

TEST_F(AlsaMixerTest, TheDriverPreparesAndDrivesTheDeviceMixers)
{
    ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
    ASSERT_EQ(AudioDeviceDriver::SelectInputDevice(FindDevice("kq_microphone")), 0);
    ASSERT_EQ(AudioDeviceDriver::SelectOutputDevice(FindDevice("kq_speaker")), 0);
    // Opening the streams chose the microphone, switched its boost off and
    // raised its capture volume from 0.2 to 0.6.
    EXPECT_NEAR(AudioDeviceDriver::GetInputVolume(), 0.6, 0.04);
    EXPECT_EQ(AudioDeviceDriver::GetBoost(), 0);
    EXPECT_NEAR(AudioDeviceDriver::GetOutputVolume(), 40.0 / 87, 1e-9) << "the speaker's own mixer";

    EXPECT_EQ(AudioDeviceDriver::SetOutputVolume(0.25), 0);
    EXPECT_NEAR(AudioDeviceDriver::GetOutputVolume(), 0.25, 0.02);
    EXPECT_EQ(AudioDeviceDriver::SetInputVolume(0.8), 0);
    EXPECT_NEAR(AudioDeviceDriver::GetInputVolume(), 0.8, 0.04);
    EXPECT_EQ(AudioDeviceDriver::SetBoost(true), -2);
    EXPECT_EQ(AudioDeviceDriver::GetBoost(), 1);
}

}  // namespace
