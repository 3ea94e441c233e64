// The volume monitor: events for volume and boost changes made outside the
// phone, the tolerance, and the engine's own changes that raise none.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "api/api_slots.h"
#include "audio/audio_device_driver.h"
#include "audio/audio_level_meter.h"
#include "callback_recorder.h"
#include "source/audio/audio_test_helpers.h"

namespace {

using namespace audio_test;
using VlmMedia::AudioDeviceDriver;
using VlmMedia::AudioLevelMeter;

// Runs the level meter against a driver whose mixers are fakes sharing one state in memory. A test
// changes a volume or the boost, lets the meter compare through CheckVolumes or on its monitor
// thread, then dispatches the meter's queue so that the events reach the shared recorder. These
// constants are the callback entries expected there. The mixer factory and the ALSA configuration
// have to be set before the driver starts, because both are used while it opens its devices.
constexpr int kInputVolumeChanged = 64;
constexpr int kOutputVolumeChanged = 65;
constexpr int kMicBoostChanged = 66;

class LevelMeter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(api::CreateCallbacks(CM_API_VERSION, &callbacks), 0);
        CallbackRecorder::Install(callbacks);
        CallbackRecorder::Instance().Clear();
        // The mixers made here share one state, so a change made through the driver is what the
        // meter reads next. The lambda holds a pointer to this fixture, which is why TearDown has
        // to remove it.
        AudioDeviceDriver::SetMixerFactory([this](int) { return std::make_unique<FakeMixer>(mixer); });
        UseAlsaConfigs({"file_devices.conf"});
        // Started as the engine does, so the device streams and their mixers are open.
        ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
        ASSERT_EQ(AudioDeviceDriver::Start(), 0);
    }

    void TearDown() override
    {
        AudioDeviceDriver::Terminate();
        AudioDeviceDriver::SetMixerFactory(nullptr);
        // The meters are locals of the test bodies and are gone by now, so none is left to post
        // through these callbacks.
        api::FreeCallbacks(callbacks);
        CallbackRecorder::Instance().Clear();
    }

    // The events the meter posted so far: (entry, value as text).
    std::vector<std::pair<int, std::string>> Events(AudioLevelMeter& meter)
    {
        // Delivery runs on the calling thread. The recorder is emptied before returning, so a
        // second call does not see the same events again.
        meter.GetEventQueue().DispatchEvents();
        std::vector<std::pair<int, std::string>> events;
        for (const RecordedEvent& event : CallbackRecorder::Instance().Events())
            events.emplace_back(event.entry, event.args.at(1));
        CallbackRecorder::Instance().Clear();
        return events;
    }

    AlsaConfigGuard alsaConfig;
    // The state begins with input 0.2 and boost 1; opening the streams changes both.
    std::shared_ptr<FakeMixerState> mixer = std::make_shared<FakeMixerState>();
    CallManagerCallbacks* callbacks = nullptr;
};

using EventList = std::vector<std::pair<int, std::string>>;

TEST_F(LevelMeter, ChangesBeyondTheToleranceAreReported)
{
    AudioLevelMeter meter(0, 0, callbacks);
    ASSERT_TRUE(meter.IsReady());
    EXPECT_DOUBLE_EQ(meter.GetTolerance(), 0.05);
    // 0.125 and the output volumes used below are exact in binary, so a difference of exactly the
    // tolerance can be tested without rounding.
    EXPECT_DOUBLE_EQ(meter.SetTolerance(0.125), 0.125);
    // As the streams opened them: master 0.5, microphone raised to 0.6, boost off.
    EXPECT_DOUBLE_EQ(meter.GetOutputVolume(), 0.5);
    // These reads also give the meter its baseline. Its fields start at 0, so without them the
    // first check would take 0.5 and 0.6 for changes.
    EXPECT_DOUBLE_EQ(meter.GetInputVolume(), 0.6);
    EXPECT_EQ(meter.GetBoost(), 0);
    meter.CheckVolumes();
    EXPECT_EQ(Events(meter), EventList{});

    // The steps build on each other, as the mixer and the meter keep their values between them.
    // Output 0.625 is 0.125 from 0.5 and stays quiet. The next value, 0.75, is only 0.125 from
    // 0.625, so its event shows that an unreported change leaves the baseline at 0.5.
    struct Step {
        const char* name;
        double output, input;
        int boost;
        EventList expected;
    } steps[] = {
        {"exactly the tolerance is no change", 0.625, 0.6, 0, {}},
        {"more than the tolerance is", 0.75, 0.6, 0, {{kOutputVolumeChanged, "0.75"}}},
        {"down as well as up", 0.75, 0.25, 0, {{kInputVolumeChanged, "0.25"}}},
        {"any boost change", 0.75, 0.25, 1, {{kMicBoostChanged, "1"}}},
        {"all at once, boost first", 0.125, 1.0, 0,
         {{kMicBoostChanged, "0"}, {kInputVolumeChanged, "1"}, {kOutputVolumeChanged, "0.125"}}},
    };
    for (const Step& step : steps) {
        // Changed behind the meter's back, as another program would.
        ASSERT_EQ(AudioDeviceDriver::SetOutputVolume(step.output), 0);
        ASSERT_EQ(AudioDeviceDriver::SetInputVolume(step.input), 0);
        // The result is not asserted: the meter's own SetBoost, tested below, answers -2 even when
        // the boost was passed on.
        AudioDeviceDriver::SetBoost(step.boost != 0);
        meter.CheckVolumes();
        EXPECT_EQ(Events(meter), step.expected) << step.name;
        // Reporting a change makes it the new baseline, so the same values raise nothing the
        // second time.
        meter.CheckVolumes();
        EXPECT_EQ(Events(meter), EventList{}) << step.name << ": reported once";
    }
}

TEST_F(LevelMeter, TheEnginesOwnChangesRaiseNoEvent)
{
    AudioLevelMeter meter(0, 0, callbacks);
    meter.GetOutputVolume();
    meter.GetInputVolume();
    meter.GetBoost();
    // The move from 0.5 to 0.9 is far beyond the default tolerance of 0.05. The quiet check below
    // therefore shows that the setter updates the baseline along with the mixer.
    EXPECT_EQ(meter.SetOutputVolume(0.9), 0);
    EXPECT_EQ(meter.SetInputVolume(0.1), 0);
    EXPECT_EQ(meter.SetBoost(true), -2) << "-2 although the boost was passed on";
    EXPECT_EQ(mixer->boost, 1);
    EXPECT_EQ(meter.GetBoost(), 1);
    meter.CheckVolumes();
    EXPECT_EQ(Events(meter), EventList{});
    EXPECT_DOUBLE_EQ(mixer->master, 0.9);
    EXPECT_DOUBLE_EQ(mixer->input, 0.1);

    // Not monitoring: a refresh has nothing to take.
    EXPECT_EQ(meter.RefreshInput(), 0);
    EXPECT_EQ(meter.RefreshOutput(), 0);
}

TEST_F(LevelMeter, TheMonitorThreadReportsWhileMonitoring)
{
    AudioLevelMeter meter(0, 0, callbacks);
    EXPECT_EQ(meter.StopMonitoring(), -2) << "not monitoring";
    ASSERT_EQ(meter.StartMonitoring(), 0);
    EXPECT_EQ(meter.StartMonitoring(), -2) << "twice";
    EXPECT_TRUE(meter.IsMonitoring());
    ASSERT_EQ(AudioDeviceDriver::SetOutputVolume(0.125), 0);
    EventList seen;
    // Events empties the recorder on each poll, so what it returns has to be collected in seen.
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& event : Events(meter))
            seen.push_back(event);
        return !seen.empty();
    }));
    // Input is at 0.6 and was not read here, so the lone output event also shows that monitoring
    // had its baseline before the change.
    EXPECT_EQ(seen, (EventList{{kOutputVolumeChanged, "0.125"}}));
    ASSERT_EQ(meter.StopMonitoring(), 0);
    EXPECT_FALSE(meter.IsMonitoring());
    EXPECT_EQ(meter.StopMonitoring(), -2);
    ASSERT_EQ(meter.StartMonitoring(), 0) << "it starts again";
    // Destroyed while monitoring: the thread ends with it.
}

// Without a mixer the monitor thread sleeps; the driver opening its devices
// wakes it, and changes made from then on are reported again.
TEST_F(LevelMeter, AMonitorStartedWithoutMixersReportsOnceDevicesOpen)
{
    // SetUp has already started the driver with working mixers. It must be restarted for a new
    // factory to take effect, since mixers are made when the devices open.
    AudioDeviceDriver::Terminate();
    AudioDeviceDriver::SetMixerFactory([](int) { return std::unique_ptr<VlmMedia::AudioMixer>(); });
    ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
    ASSERT_EQ(AudioDeviceDriver::Start(), 0);
    ASSERT_FALSE(AudioDeviceDriver::HasMixers());
    AudioLevelMeter meter(0, 0, callbacks);
    ASSERT_EQ(meter.StartMonitoring(), 0);

    AudioDeviceDriver::Terminate();
    AudioDeviceDriver::SetMixerFactory([this](int) { return std::make_unique<FakeMixer>(mixer); });
    ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
    ASSERT_EQ(AudioDeviceDriver::Start(), 0);
    ASSERT_TRUE(AudioDeviceDriver::HasMixers());
    ASSERT_EQ(AudioDeviceDriver::SetOutputVolume(0.125), 0);
    EventList seen;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& event : Events(meter))
            seen.push_back(event);
        // Searches instead of comparing the whole list, because other events may come first, such
        // as the input volume leaving the -1 of a missing mixer.
        return std::find(seen.begin(), seen.end(), std::make_pair(kOutputVolumeChanged, std::string("0.125"))) !=
               seen.end();
    }));
    ASSERT_EQ(meter.StopMonitoring(), 0);
}

TEST_F(LevelMeter, WithoutMixersOneEventPerValueAndThenQuiet)
{
    AudioDeviceDriver::Terminate();
    AudioDeviceDriver::SetMixerFactory([](int) { return std::unique_ptr<VlmMedia::AudioMixer>(); });
    ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0);
    ASSERT_EQ(AudioDeviceDriver::Start(), 0);
    AudioLevelMeter meter(0, 0, callbacks);
    EXPECT_EQ(meter.SetInputVolume(0.5), -2);
    EXPECT_EQ(meter.SetOutputVolume(0.5), -2);
    // Its fields start at 0; the mixers answer -1.
    meter.CheckVolumes();
    // -1 is a full 1.0 away from the initial 0, so both volumes exceed the tolerance. The answer
    // then becomes the baseline, which keeps the next check quiet.
    EXPECT_EQ(Events(meter),
              (EventList{{kMicBoostChanged, "-1"}, {kInputVolumeChanged, "-1"}, {kOutputVolumeChanged, "-1"}}));
    meter.CheckVolumes();
    EXPECT_EQ(Events(meter), EventList{});
    EXPECT_EQ(meter.GetInputVolume(), -1.0);
    EXPECT_EQ(meter.GetOutputVolume(), -1.0);
    EXPECT_EQ(meter.GetBoost(), -1);
}

}  // namespace
