// Stored sounds, microphone recordings and playback into the capture path,
// over the ALSA test devices (the speaker's file is read back) or the
// virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <memory>
#include <vector>

#include "audio/audio_device_driver.h"
#include "source/audio/audio_driver_fixture.h"
#include "source/audio/audio_test_helpers.h"

namespace {

using namespace audio_test;
using VlmMedia::AudioDeviceDriver;

constexpr int kCallbackRecordingFinished = 29;
constexpr int kCallbackPlaybackFinished = 30;
// Device rate of the ALSA test devices at an 8 kHz mix.
constexpr int kDeviceRate = 48000;

uint64_t CreateSound(const std::vector<int16_t>& samples, bool loop = false, uint16_t gapMs = 0, uint16_t rate = 8000)
{
    return AudioDeviceDriver::CreateSound(samples.data(), static_cast<uint32_t>(samples.size() * 2), 2, rate, loop,
                                          gapMs);
}

// Runs of sound in the speaker's file.
std::vector<std::pair<size_t, size_t>> SoundRuns(const std::vector<int16_t>& samples)
{
    return audio_test::SoundRuns(samples, kDeviceRate);
}

// A capture sink that holds the device callback after a number of blocks
// until the test lets it go, so the test knows which block comes next
// however fast the test device captures.
class GatedSink : public CaptureSink {
public:
    GatedSink(size_t limit, int holdAfter) : CaptureSink(8000, limit), m_holdAfter(holdAfter) {}
    // Never leaves a callback waiting, whatever the test did.
    ~GatedSink() override
    {
        Release();
        AudioDeviceDriver::RemoveInputStream(GetId());
    }

    int PutCaptureData(const uint8_t* buffer, uint32_t length) override
    {
        const int result = CaptureSink::PutCaptureData(buffer, length);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (blocks == m_holdAfter) {
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        return result;
    }

    bool WaitUntilHolding()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_holding; });
    }

    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    const int m_holdAfter;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
};

class AudioSounds : public AudioDriverFixture {
protected:
    std::vector<RecordedEvent> EventsOf(int entry)
    {
        Dispatch();
        return CallbackRecorder::Instance().EventsOf(entry);
    }

    // Waits until the speaker's file holds `seconds` of device audio.
    bool WaitForSpeakerSeconds(double seconds)
    {
        const auto bytes = static_cast<uintmax_t>(seconds * kDeviceRate * 2);
        return WaitFor([&] {
            std::error_code error;
            return std::filesystem::file_size(playbackFile, error) >= bytes && !error;
        });
    }
};

// ------------------------------------------------------------ sounds on the devices

TEST_F(AudioSounds, AOneSecondSoundPlaysOnceOnTheSpeakerAndLeavesTheTable)
{
    RecordSpeaker();
    Init();
    Select("", "kq_speaker");
    const uint64_t sound = CreateSound(Tone(1000, 8000, 8000));
    ASSERT_NE(sound, AudioDeviceDriver::kNoSound);
    ASSERT_EQ(AudioDeviceDriver::PlaySound(sound, AudioDeviceDriver::kPlaybackTable), 0);
    ASSERT_TRUE(WaitFor([] { return AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable) == 0; }));
    ASSERT_TRUE(WaitFor([] { return !AudioDeviceDriver::IsOutputStarted(); })) << "the device stream ended with it";
    AudioDeviceDriver::Terminate();

    const std::vector<int16_t> played = ReadRaw(playbackFile);
    const auto runs = SoundRuns(played);
    ASSERT_EQ(runs.size(), 1u) << "once";
    EXPECT_NEAR(static_cast<double>(runs[0].second - runs[0].first), kDeviceRate, kDeviceRate / 50.0);
    EXPECT_NEAR(DominantFrequency(played.data() + runs[0].first + 4800, 38400, kDeviceRate), 1000.0, 20.0);
}

TEST_F(AudioSounds, ALoopWithAHalfSecondGapRepeatsEveryOneAndAHalfSeconds)
{
    RecordSpeaker();
    Init();
    Select("", "kq_speaker");
    const uint64_t sound = CreateSound(Tone(1000, 8000, 8000), true, 500);
    ASSERT_EQ(AudioDeviceDriver::PlaySound(sound, AudioDeviceDriver::kPlaybackTable), 0);
    ASSERT_TRUE(WaitForSpeakerSeconds(5.5));
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 1) << "a loop never ends by itself";
    ASSERT_EQ(AudioDeviceDriver::StopSound(sound, AudioDeviceDriver::kPlaybackTable, true), 0);
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 0);
    EXPECT_EQ(AudioDeviceDriver::StopSound(sound, AudioDeviceDriver::kPlaybackTable, true), -2) << "stopped already";
    AudioDeviceDriver::Terminate();

    const auto runs = SoundRuns(ReadRaw(playbackFile));
    ASSERT_GE(runs.size(), 4u);
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(runs[i + 1].first - runs[i].first), 1.5 * kDeviceRate, kDeviceRate / 100.0)
            << i;
        EXPECT_NEAR(static_cast<double>(runs[i].second - runs[i].first), kDeviceRate, kDeviceRate / 50.0) << i;
    }
}

TEST_F(AudioSounds, ARingingSoundPlaysOnTheRingingDeviceOrElseOnTheSpeaker)
{
    struct Case {
        const char* name;
        const char* ringer;
        bool ownStream;
        size_t runsOnSpeaker;
    } cases[] = {
        {"the ringing device is the speaker", "kq_speaker", false, 1},
        {"a ringing device of its own", "kq_ringer", true, 0},
    };
    for (const Case& c : cases) {
        RecordSpeaker();
        Init();
        Select("", "kq_speaker", c.ringer);
        EXPECT_EQ(AudioDeviceDriver::HasRingingStream(), c.ownStream) << c.name;
        const uint64_t sound = CreateSound(Tone(1000, 8000, 4000));
        ASSERT_EQ(AudioDeviceDriver::PlaySound(sound, AudioDeviceDriver::kRingingTable), 0) << c.name;
        ASSERT_TRUE(WaitFor([] { return AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kRingingTable) == 0; }))
            << c.name << ": played to its end";
        ASSERT_TRUE(WaitFor([] { return !AudioDeviceDriver::IsRingingStarted(); })) << c.name;
        AudioDeviceDriver::Terminate();
        EXPECT_EQ(SoundRuns(ReadRaw(playbackFile)).size(), c.runsOnSpeaker) << c.name;
        std::filesystem::remove(playbackFile);
    }
}

TEST_F(AudioSounds, TheRingingTableAndTheTableLimits)
{
    UseAlsaConfigs({"no_devices.conf"});
    Init();
    const std::vector<int16_t> samples(8000, 100);
    const uint64_t sound = CreateSound(samples, true);
    // One sound on both tables: two containers over one source.
    ASSERT_EQ(AudioDeviceDriver::PlaySound(sound, AudioDeviceDriver::kPlaybackTable), 0);
    ASSERT_EQ(AudioDeviceDriver::PlaySound(sound, AudioDeviceDriver::kRingingTable), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsRingingStarted());
    // Played again on a table that holds it: it starts over in its one entry.
    ASSERT_EQ(AudioDeviceDriver::PlaySound(sound, AudioDeviceDriver::kRingingTable), 0);
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kRingingTable), 1);
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 1);
    ASSERT_EQ(AudioDeviceDriver::DeleteSound(sound), 0);
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kRingingTable), 0);
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 0);
    EXPECT_EQ(AudioDeviceDriver::DeleteSound(sound), -2);
    EXPECT_EQ(AudioDeviceDriver::PlaySound(sound, 0), -1) << "deleted";

    std::vector<uint64_t> sounds;
    for (int i = 0; i < AudioDeviceDriver::kMaxStreams; ++i) {
        sounds.push_back(CreateSound(samples, true));
        ASSERT_EQ(AudioDeviceDriver::PlaySound(sounds.back(), AudioDeviceDriver::kRingingTable), 0) << i;
    }
    const uint64_t seventeenth = CreateSound(samples, true);
    EXPECT_EQ(AudioDeviceDriver::PlaySound(seventeenth, AudioDeviceDriver::kRingingTable), -2);
    EXPECT_EQ(AudioDeviceDriver::PlaySound(seventeenth, AudioDeviceDriver::kPlaybackTable), 0) << "the other table has room";
    for (uint64_t id : sounds)
        EXPECT_EQ(AudioDeviceDriver::DeleteSound(id), 0);
    EXPECT_EQ(AudioDeviceDriver::DeleteSound(seventeenth), 0);
}

TEST_F(AudioSounds, WhatTheSoundEntriesRefuse)
{
    UseAlsaConfigs({"no_devices.conf"});
    const std::vector<int16_t> samples(800, 100);
    const uint64_t early = CreateSound(samples);
    ASSERT_NE(early, AudioDeviceDriver::kNoSound) << "stored before the driver starts";
    EXPECT_EQ(AudioDeviceDriver::PlaySound(early, 0), -2) << "but not played";
    Init();
    EXPECT_EQ(AudioDeviceDriver::PlaySound(early, 0), 0);
    EXPECT_EQ(AudioDeviceDriver::DeleteSound(early), 0);

    EXPECT_EQ(AudioDeviceDriver::CreateSound(nullptr, 1600, 2, 8000, false, 0), AudioDeviceDriver::kNoSound);
    EXPECT_EQ(AudioDeviceDriver::CreateSound(samples.data(), 0, 2, 8000, false, 0), AudioDeviceDriver::kNoSound);
    EXPECT_EQ(AudioDeviceDriver::CreateSound(samples.data(), 1600, 2, 500, false, 0), AudioDeviceDriver::kNoSound)
        << "below one sample a millisecond";
    const uint64_t sound = CreateSound(samples);
    const uint64_t unknown = sound + 1000;
    EXPECT_EQ(AudioDeviceDriver::PlaySound(unknown, 0), -1);
    EXPECT_EQ(AudioDeviceDriver::PlaySound(sound, 2), -1) << "sounds play on the playback or ringing table";
    EXPECT_EQ(AudioDeviceDriver::PlaySound(sound, -1), -1);
    EXPECT_EQ(AudioDeviceDriver::StopSound(sound, 0, true), -2) << "not playing";
    EXPECT_EQ(AudioDeviceDriver::StopSound(sound, 7, true), -2);
    EXPECT_EQ(AudioDeviceDriver::DeleteSound(unknown), -2);
    EXPECT_EQ(AudioDeviceDriver::StartPlaybackAsInput(unknown, 2), -2);
    EXPECT_FALSE(AudioDeviceDriver::IsCapturePlaybackOn());
    EXPECT_EQ(AudioDeviceDriver::StopPlaybackAsInput(), 0);
}

// ------------------------------------------------------------ recordings

TEST_F(AudioSounds, ARecordingOfOneSecondFinishesOnceAfterAboutOneSecond)
{
    UseAlsaConfigs({"no_devices.conf"});
    Init();
    uint64_t recording = 0;
    ASSERT_EQ(AudioDeviceDriver::CreateRecording(1000, &recording), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(AudioDeviceDriver::StartRecording(recording), 0);
    ASSERT_TRUE(WaitFor([&] { return !EventsOf(kCallbackRecordingFinished).empty(); }));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The virtual clock keeps device time: 50 blocks of 20 ms never come sooner.
    EXPECT_GE(elapsed, 960);
    const int16_t* samples = nullptr;
    int count = 0;
    ASSERT_EQ(AudioDeviceDriver::GetRecordingData(recording, &samples, &count), 0);
    EXPECT_EQ(count, 8000);
    ASSERT_NE(samples, nullptr);

    // Blocks keep coming while it stays registered; it takes none and reports nothing more.
    const int blocks = 10;
    ASSERT_TRUE(WaitFor([&] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1000 + 20 * blocks);
    }));
    const auto finished = EventsOf(kCallbackRecordingFinished);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].args.at(0), std::to_string(recording));
    ASSERT_EQ(AudioDeviceDriver::GetRecordingData(recording, &samples, &count), 0);
    EXPECT_EQ(count, 8000);

    EXPECT_EQ(AudioDeviceDriver::StopRecording(recording), 0);
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kCaptureTable), 0);
    EXPECT_EQ(AudioDeviceDriver::DeleteRecording(recording), 0);
    EXPECT_EQ(AudioDeviceDriver::DeleteRecording(recording), -2);
}

TEST_F(AudioSounds, TheMicrophoneIsRecordedAt8kHzAndPlaysBackAsASound)
{
    WriteRaw(captureFile, Tone(1000, kDeviceRate, 2 * kDeviceRate));
    RecordSpeaker();
    Init();
    Select("kq_microphone", "kq_speaker");
    uint64_t recording = 0;
    ASSERT_EQ(AudioDeviceDriver::CreateRecording(1000, &recording), 0);
    uint64_t sound = 0;
    EXPECT_EQ(AudioDeviceDriver::PlayRecording(recording, &sound), -2) << "nothing recorded yet";
    ASSERT_EQ(AudioDeviceDriver::StartRecording(recording), 0);
    EXPECT_EQ(AudioDeviceDriver::StartRecording(recording), 0) << "started again: it starts over";
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kCaptureTable), 1);
    const int16_t* samples = nullptr;
    int count = 0;
    ASSERT_TRUE(WaitFor([&] {
        AudioDeviceDriver::GetRecordingData(recording, &samples, &count);
        return count == 8000;
    }));
    ASSERT_EQ(AudioDeviceDriver::StopRecording(recording), 0);
    EXPECT_NEAR(DominantFrequency(samples + 800, 4000, 8000), 1000.0, 20.0);
    EXPECT_GT(*std::max_element(samples + 800, samples + 4800), 8000);

    ASSERT_EQ(AudioDeviceDriver::PlayRecording(recording, &sound), 0);
    ASSERT_EQ(AudioDeviceDriver::DeleteRecording(recording), 0) << "the sound has its own copy";
    ASSERT_EQ(AudioDeviceDriver::PlaySound(sound, AudioDeviceDriver::kPlaybackTable), 0);
    ASSERT_TRUE(WaitFor([] { return AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable) == 0; }));
    AudioDeviceDriver::Terminate();

    const std::vector<int16_t> played = ReadRaw(playbackFile);
    const auto runs = SoundRuns(played);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(static_cast<double>(runs[0].second - runs[0].first), kDeviceRate, kDeviceRate / 50.0);
    EXPECT_NEAR(DominantFrequency(played.data() + runs[0].first + 9600, 28800, kDeviceRate), 1000.0, 20.0);
}

TEST_F(AudioSounds, WhatTheRecordingEntriesRefuse)
{
    UseAlsaConfigs({"no_devices.conf"});
    Init();
    uint64_t recording = 0;
    EXPECT_EQ(AudioDeviceDriver::CreateRecording(1000, nullptr), -1);
    EXPECT_EQ(AudioDeviceDriver::CreateRecording(0, &recording), -1);
    EXPECT_EQ(AudioDeviceDriver::CreateRecording(-5, &recording), -1);
    EXPECT_EQ(AudioDeviceDriver::CreateRecording(1 << 30, &recording), -1) << "beyond what a count holds";
    ASSERT_EQ(AudioDeviceDriver::CreateRecording(100, &recording), 0);
    const uint64_t unknown = recording + 1000;
    const int16_t* samples = nullptr;
    int count = -1;
    uint64_t sound = 0;
    EXPECT_EQ(AudioDeviceDriver::FindRecording(unknown, nullptr), -2);
    EXPECT_EQ(AudioDeviceDriver::FindRecording(recording, nullptr), 0);
    EXPECT_EQ(AudioDeviceDriver::StartRecording(unknown), -2);
    EXPECT_EQ(AudioDeviceDriver::StopRecording(unknown), -2);
    EXPECT_EQ(AudioDeviceDriver::GetRecordingData(unknown, &samples, &count), -2);
    EXPECT_EQ(AudioDeviceDriver::GetRecordingData(recording, nullptr, &count), -1);
    EXPECT_EQ(AudioDeviceDriver::GetRecordingData(recording, &samples, nullptr), -1);
    EXPECT_EQ(AudioDeviceDriver::PlayRecording(unknown, &sound), -2);
    EXPECT_EQ(AudioDeviceDriver::PlayRecording(recording, nullptr), -1);
    EXPECT_EQ(AudioDeviceDriver::DeleteRecording(unknown), -2);
    ASSERT_EQ(AudioDeviceDriver::GetRecordingData(recording, &samples, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(AudioDeviceDriver::StopRecording(recording), 0) << "stopping one that never ran";
}

// ------------------------------------------------------------ playback into the capture path

TEST_F(AudioSounds, ASoundPlayedIntoTheCapturePathReplacesTheMicrophoneAndEndsOnce)
{
    WriteRaw(captureFile, Tone(1000, kDeviceRate, 10 * kDeviceRate));
    Init();
    Select("kq_microphone", "");
    // 200 ms of a constant, easy to tell from the microphone's tone.
    const uint64_t sound = CreateSound(std::vector<int16_t>(1600, 1234));
    // Ten blocks of the microphone, then the callback waits while the sound is started.
    GatedSink sink(160 * 40, 10);
    ASSERT_EQ(AudioDeviceDriver::AddInputStream(&sink), 0);
    ASSERT_TRUE(sink.WaitUntilHolding());
    ASSERT_EQ(AudioDeviceDriver::StartPlaybackAsInput(sound, 2), 0);
    sink.Release();
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 0) << "no local monitor";
    ASSERT_TRUE(WaitFor([&] { return !EventsOf(kCallbackPlaybackFinished).empty(); }));
    ASSERT_TRUE(WaitFor([&] { return sink.Count() >= 160 * 40; }));
    AudioDeviceDriver::RemoveInputStream(sink.GetId());
    EXPECT_FALSE(AudioDeviceDriver::IsCapturePlaybackOn());

    const auto finished = EventsOf(kCallbackPlaybackFinished);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].args.at(0), std::to_string(sound));

    // The far end heard the microphone, then the whole sound, then the microphone again.
    const std::vector<int16_t> received = sink.Samples();
    const auto first = std::find(received.begin(), received.end(), int16_t{1234});
    ASSERT_NE(first, received.end());
    EXPECT_EQ(first - received.begin(), 1600) << "from the block after the sound was started";
    const auto afterSound = std::find_if(first, received.end(), [](int16_t s) { return s != 1234; });
    EXPECT_EQ(afterSound - first, 1600);
    EXPECT_NEAR(DominantFrequency(received.data() + 160, 1440, 8000), 1000.0, 20.0);
    ASSERT_GE(received.end() - afterSound, 1600);
    EXPECT_NEAR(DominantFrequency(&*afterSound + 160, 1440, 8000), 1000.0, 20.0);
}

TEST_F(AudioSounds, TheLocalMonitorPlaysTheStoredSoundWhileTheCopyGoesToTheFarEnd)
{
    UseAlsaConfigs({"no_devices.conf"});
    Init();
    const uint64_t sound = CreateSound(std::vector<int16_t>(8000, 1234), true);
    CaptureSink sink(8000, 1600);
    ASSERT_EQ(AudioDeviceDriver::AddInputStream(&sink), 0);
    ASSERT_EQ(AudioDeviceDriver::StartPlaybackAsInput(sound, AudioDeviceDriver::kPlaybackTable), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsCapturePlaybackOn());
    EXPECT_EQ(AudioDeviceDriver::GetCapturePlaybackId(), sound);
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 1) << "the monitor";
    ASSERT_TRUE(WaitFor([&] { return sink.Count() >= 1600; }));
    const std::vector<int16_t> received = sink.Samples();
    EXPECT_GT(std::count(received.begin(), received.end(), int16_t{1234}), 0);

    ASSERT_EQ(AudioDeviceDriver::StopPlaybackAsInput(), 0);
    EXPECT_FALSE(AudioDeviceDriver::IsCapturePlaybackOn());
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 0) << "the monitor stops too";
    // Started again with the same sound: the copy starts over, with no monitor this time.
    ASSERT_EQ(AudioDeviceDriver::StartPlaybackAsInput(sound, 5), 0);
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsCapturePlaybackOn());
    // Another sound replaces it.
    const uint64_t other = CreateSound(std::vector<int16_t>(800, 42));
    ASSERT_EQ(AudioDeviceDriver::StartPlaybackAsInput(other, 2), 0);
    EXPECT_EQ(AudioDeviceDriver::GetCapturePlaybackId(), other);
    EXPECT_EQ(AudioDeviceDriver::RemoveInputStream(sink.GetId()), 0);
    // Terminate (in TearDown) lets go of the copy and the sounds.
}

}  // namespace
