// A microphone recording through its control on the real engine: the tone fed to the test microphone is
// recorded, comes back on the test speaker, and goes with the control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_device_driver.h"
#include "audio_engine_fixture.h"
#include "bindings/record_control.h"

namespace {

using VlmMedia::AudioDeviceDriver;
using V = std::vector<std::string>;
constexpr int kDeviceRate = 48000;  // the test devices' rate at an 8 kHz mix

// The recording slots, passed on to the engine's own and noted with their results.
struct SlotSpy {
    // The spy's lambdas capture nothing, so what they share, the call log and the saved engine
    // table, lives in function-local statics.
    static V& Calls()
    {
        static V calls;
        return calls;
    }
    static CallManagerApi& Real()
    {
        static CallManagerApi real;
        return real;
    }
    static void Install()
    {
        Calls().clear();
        CallManagerApi& api = EngineApi();
        // The table is copied before any slot is replaced, because each spy calls on through
        // Real(). A second Install on a table already spied on would save the spies themselves,
        // and they would then call themselves without end.
        Real() = api;
        api.StartRecording = [](EngineHandle r) { return Note("StartRecording", Real().StartRecording(r)); };
        api.StopRecording = [](EngineHandle r) { return Note("StopRecording", Real().StopRecording(r)); };
        api.PlayRecording = [](EngineHandle r, EngineHandle* s) {
            return Note("PlayRecording", Real().PlayRecording(r, s));
        };
        api.DeleteRecording = [](EngineHandle r) { return Note("DeleteRecording", Real().DeleteRecording(r)); };
        api.PlaySound = [](EngineHandle s, int table) { return Note("PlaySound", Real().PlaySound(s, table)); };
        api.DeleteSound = [](EngineHandle s) { return Note("DeleteSound", Real().DeleteSound(s)); };
    }
    static long Note(const std::string& slot, long result)
    {
        Calls().push_back(slot + " " + std::to_string(result));
        return result;
    }
};

struct Stopped : IRecordHandler {
    int count = 0;
    void OnStopped() override { ++count; }
};

class Recording : public AudioEngineTest {};

TEST_F(Recording, TheMicrophonesToneComesBackOnTheSpeaker)
{
    // Two seconds of tone, 96000 samples, so the half-second recording does not outlast it.
    audio_test::WriteRaw(microphoneFile, audio_test::Tone(1000, kDeviceRate, 2 * kDeviceRate));
    RecordDevices();
    StartEngine();
    ASSERT_EQ(SetInputDevice(audio_test::FindDevice("kq_microphone")), 0);
    ASSERT_EQ(SetOutputDevice(audio_test::FindDevice("kq_speaker")), 0);
    SlotSpy::Install();

    Stopped handler;
    IRecordControl* control = nullptr;
    ASSERT_EQ(CreateRecordControl(500, &handler, &control), 0);
    ASSERT_EQ(control->Record(), 0);
    // Nothing here asks for a stop: the 500 given to CreateRecordControl ends the recording after
    // half a second. OnStopped arrives through the pump, so the wait has to keep pumping.
    ASSERT_TRUE(audio_test::WaitFor([&] {
        ProcessEngineEvents();  // the pump's step, on this (the GUI) thread
        return handler.count > 0;
    }));
    EXPECT_EQ(handler.count, 1);

    auto played = [] { return AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable) == 0; };
    ASSERT_EQ(control->Play(), 0);
    ASSERT_TRUE(audio_test::WaitFor(played));
    ASSERT_EQ(control->Play(), 0);
    ASSERT_TRUE(audio_test::WaitFor(played));
    // The control refuses by itself: the log below holds a single StartRecording, so this call
    // reached no recording slot.
    EXPECT_EQ(control->Record(), -2);
    EXPECT_EQ(SlotSpy::Calls(), (V{"StartRecording 0", "PlayRecording 0", "PlaySound 0", "PlaySound 0"}))
        << "one sound made of the recording, played twice; no recording after playback";

    SlotSpy::Calls().clear();
    control->Release();
    EXPECT_EQ(SlotSpy::Calls(), (V{"DeleteRecording 0", "DeleteSound 0"}));
    EXPECT_EQ(CWrapperImp::Get()->Records().GetCount(), 0u);
    // The library is stopped before the speaker file is read, so both playbacks are over by then.
    ASSERT_EQ(StopLibrary(), 0);

    const std::vector<int16_t> speaker = audio_test::ReadRaw(speakerFile);
    const auto runs = SoundRuns(speaker, kDeviceRate);
    ASSERT_EQ(runs.size(), 2u) << "played twice";
    for (const auto& [start, end] : runs) {
        // Half a second at 48000 is 24000 samples, give or take 960 (20 ms). The frequency is
        // taken over the middle only, leaving out 4800 samples (100 ms) at each end, where the
        // tone starts and stops.
        EXPECT_NEAR(static_cast<double>(end - start), 0.5 * kDeviceRate, kDeviceRate / 50.0);
        EXPECT_NEAR(audio_test::DominantFrequency(speaker.data() + start + 4800, end - start - 9600, kDeviceRate),
                    1000.0, 20.0);
    }
}

}  // namespace
