// The GUI's sounds: the tones they are built from, their life as engine sounds, and the queue that
// plays them into a call one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio_engine_fixture.h"
#include "foundation/sound_object.h"
#include "foundation/sound_queue.h"
#include "settings_fixture.h"

namespace {

using V = std::vector<std::string>;

std::vector<int16_t> Samples(const CSoundObject& sound)
{
    return std::vector<int16_t>(sound.GetSamples(), sound.GetSamples() + sound.GetSampleCount());
}

TEST(SoundTones, DualTonesSoundAtHalfTheirGivenFrequencies)
{
    struct Row {
        int type;
        double seconds;
        size_t count;
        std::pair<int, int> peaks;  // {0, 0}: one tone only
    } rows[] = {
        {0, 1.2, 9600, {440, 480}},
        {1, 1.0, 8000, {220, 240}},
        {2, 0.5, 4000, {0, 0}},
    };
    for (const Row& row : rows) {
        CSoundObject tone(ToneType{row.type}, 8000, 2, row.seconds);
        ASSERT_EQ(tone.GetSampleCount(), row.count) << row.type;
        EXPECT_EQ(tone.GetBytesPerSample(), 2u);
        const std::vector<int16_t> samples = Samples(tone);
        EXPECT_EQ(samples[0], 0) << row.type;
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
        EXPECT_GE(*low, -26212) << row.type << ": two components of 13106 at most";
        EXPECT_LE(*high, 26212) << row.type;
        EXPECT_GT(*high, 25000) << row.type << ": the components meet at their crests";
        if (row.peaks.first) {
            EXPECT_EQ(TwoPeaks(samples.data(), samples.size(), 8000), row.peaks) << row.type;
        } else {
            EXPECT_NEAR(audio_test::DominantFrequency(samples.data(), samples.size(), 8000), 440, 1);
        }
    }
}

TEST(SoundTones, KeyTonesMixTheTwoGroupsOfTheirKey)
{
    struct Row {
        int key;
        std::pair<int, int> peaks;
    } rows[] = {
        {0, {941, 1336}}, {1, {697, 1209}}, {5, {770, 1336}}, {9, {852, 1477}},
        {10, {941, 1209}}, {11, {941, 1477}}, {12, {697, 1633}}, {15, {941, 1633}},
    };
    for (const Row& row : rows) {
        CSoundObject tone(KeyIndex{row.key}, 8000, 2, 0.3);
        ASSERT_EQ(tone.GetSampleCount(), 2400u) << row.key;
        const std::vector<int16_t> samples = Samples(tone);
        EXPECT_EQ(samples[0], 0);
        // The high group is the louder one.
        EXPECT_GT(audio_test::PowerAt(samples.data(), samples.size(), row.peaks.second, 8000),
                  audio_test::PowerAt(samples.data(), samples.size(), row.peaks.first, 8000))
            << row.key;
        const auto peaks = TwoPeaks(samples.data(), samples.size(), 8000);
        EXPECT_NEAR(peaks.first, row.peaks.first, 3) << row.key;
        EXPECT_NEAR(peaks.second, row.peaks.second, 3) << row.key;
    }
}

TEST(SoundTones, TheSixteenKeyTonesAtOnceAreTheSameAsOneByOne)
{
    for (unsigned bytesPerSample : {2u, 1u}) {
        const std::vector<std::unique_ptr<CSoundObject>> all = CSoundObject::MakeKeyTones(8000, bytesPerSample, 0.3);
        ASSERT_EQ(all.size(), 16u);
        for (int key = 0; key < 16; ++key) {
            CSoundObject one(KeyIndex{key}, 8000, bytesPerSample, 0.3);
            ASSERT_EQ(all[key]->GetSampleCount(), one.GetSampleCount());
            ASSERT_EQ(all[key]->GetBytesPerSample(), one.GetBytesPerSample());
            EXPECT_EQ(std::memcmp(all[key]->GetBytes(), one.GetBytes(), one.GetSampleCount() * bytesPerSample), 0)
                << "key " << key << ", " << bytesPerSample << " bytes";
        }
    }
}

TEST(SoundTones, OneByteKeyTonesCentreOn127AndUnknownTonesAreEmpty)
{
    CSoundObject bytes(KeyIndex{11}, 8000, 1, 0.3);
    ASSERT_EQ(bytes.GetSampleCount(), 2400u);
    EXPECT_EQ(bytes.GetBytesPerSample(), 1u);
    EXPECT_EQ(bytes.GetSamples(), nullptr);
    const uint8_t* data = bytes.GetBytes();
    EXPECT_EQ(data[0], 127) << "silence";
    EXPECT_LE(*std::max_element(data, data + 2400), 254);
    EXPECT_GE(*std::min_element(data, data + 2400), 0);

    for (CSoundObject* empty : {new CSoundObject(ToneType{3}, 8000, 2, 1.0), new CSoundObject(ToneType{-1}, 8000, 2, 1.0),
                                new CSoundObject(KeyIndex{16}, 8000, 2, 0.3), new CSoundObject(ToneType{0}, 8000, 2, 0)}) {
        EXPECT_EQ(empty->GetSampleCount(), 0u);
        delete empty;
    }
}

// ------------------------------------------------------------ engine sounds and the queue

class Sounds : public SettingsWithEngineDouble {
protected:
    void TearDown() override
    {
        EXPECT_EQ(GetSoundQueueLength(), 0u) << "every test leaves the queue empty";
        SettingsWithEngineDouble::TearDown();
    }
    static std::unique_ptr<CSoundObject> Registered(int key)
    {
        auto sound = std::make_unique<CSoundObject>(KeyIndex{key}, 8000, 2, 0.3);
        sound->Open(8000, false, 0);
        return sound;
    }
};

TEST_F(Sounds, RegisteredPlayedStoppedAndDeletedThroughTheirSlots)
{
    {
        CSoundObject ring(ToneType{0}, 8000, 2, 1.2);
        ring.Open(8000, true, 5000);
        EXPECT_EQ(ring.GetId(), EngineTableDouble::kFirstSoundHandle);
        EXPECT_TRUE(ring.IsLooping());
        ring.Play(kSoundTableRinging);
        ring.Stop();
        ring.Play(kSoundTablePlayback);
        ring.Stop();
    }
    EXPECT_EQ(Slots(), (V{"CreateSound(19200, 2, 8000, 1, 5000)", "PlaySound(500, 1)", "StopSound(500, 1)",
                          "PlaySound(500, 0)", "StopSound(500, 0)", "StopSound(500, 0)", "DeleteSound(500)"}))
        << "stopped where it last played; stopped and deleted with the object";

    EngineTableDouble::Instance().ClearCalls();
    {
        CSoundObject never(ToneType{0}, 8000, 2, 1.2);
        never.Close();
        never.Play(kSoundTablePlayback);
        CSoundObject empty(ToneType{9}, 8000, 2, 1.2);
        empty.Open(8000, false, 0);
        EXPECT_EQ(empty.GetId(), CM_NO_HANDLE);
    }
    EXPECT_EQ(Slots(), V{"PlaySound(-1, 0)"}) << "an unregistered sound deletes nothing; an empty one registers nothing";

    EngineTableDouble::Instance().ClearCalls();
    EngineTableDouble::Instance().SetResult("CreateSound", -2);
    CSoundObject refused(ToneType{1}, 8000, 2, 1.0);
    refused.Open(8000, true, 3000);
    EXPECT_EQ(refused.GetId(), CM_NO_HANDLE);
}

TEST_F(Sounds, TheQueuePlaysOneSoundAfterAnother)
{
    auto one = Registered(1);
    auto two = Registered(2);
    EngineTableDouble::Instance().ClearCalls();
    QueueSound(one.get());
    QueueSound(two.get());
    QueueSound(one.get());
    EXPECT_EQ(Slots(), V{"StartPlaybackAsInput(500, 0)"}) << "only the first starts, heard on the speaker too";
    OnSoundQueueFinished(500);
    OnSoundQueueFinished(500);
    EXPECT_EQ(Slots(), (V{"StartPlaybackAsInput(500, 0)", "StartPlaybackAsInput(501, 0)"}))
        << "the second end report of the first sound comes too late to move anything";
    OnSoundQueueFinished(501);
    OnSoundQueueFinished(500);
    EXPECT_EQ(Slots().size(), 3u) << "the first sound again, then nothing";
    OnSoundQueueFinished(500);
    EXPECT_EQ(Slots().size(), 3u) << "a report with the queue empty does nothing";
}

TEST_F(Sounds, ASoundLeavesTheQueueWhenItGoes)
{
    auto one = Registered(1);
    auto two = Registered(2);
    auto three = Registered(3);
    QueueSound(one.get());
    QueueSound(two.get());
    QueueSound(three.get());
    EngineTableDouble::Instance().ClearCalls();
    two.reset();
    EXPECT_EQ(GetSoundQueueLength(), 2u);
    EXPECT_EQ(Slots(), (V{"StopSound(501, 0)", "DeleteSound(501)"})) << "a waiting sound just leaves";
    EngineTableDouble::Instance().ClearCalls();
    one.reset();
    EXPECT_EQ(Slots(), (V{"StartPlaybackAsInput(502, 0)", "StopSound(500, 0)", "DeleteSound(500)"}))
        << "the playing one: the next takes its place";
    OnSoundQueueFinished(500);
    EXPECT_EQ(GetSoundQueueLength(), 1u) << "the end of the one that went moves nothing";
    EngineTableDouble::Instance().ClearCalls();
    three.reset();
    EXPECT_EQ(Slots(), (V{"StopPlaybackAsInput()", "StopSound(502, 0)", "DeleteSound(502)"}))
        << "the last one: the microphone comes back";
}

TEST_F(Sounds, ASoundTheEngineWillNotStartDoesNotHoldUpTheQueue)
{
    CSoundObject unregistered(KeyIndex{1}, 8000, 2, 0.3);
    auto two = Registered(2);
    EngineTableDouble::Instance().ClearCalls();
    EngineTableDouble::Instance().SetResult("StartPlaybackAsInput", -2);
    QueueSound(&unregistered);
    EXPECT_EQ(GetSoundQueueLength(), 0u) << "no end report would ever come for it";
    EngineTableDouble::Instance().SetResult("StartPlaybackAsInput", 0);
    QueueSound(&unregistered);
    QueueSound(two.get());
    EXPECT_EQ(Slots(), (V{"StartPlaybackAsInput(-1, 0)", "StartPlaybackAsInput(-1, 0)"}));
    EngineTableDouble::Instance().SetResult("StartPlaybackAsInput", -2);
    OnSoundQueueFinished(CM_NO_HANDLE);
    EXPECT_EQ(GetSoundQueueLength(), 0u) << "the next one refused too: dropped";
    EngineTableDouble::Instance().SetResult("StartPlaybackAsInput", 0);
}

}  // namespace

// ------------------------------------------------------------ the queue on the real engine

class SoundQueueOnEngine : public AudioEngineTest {};

// The engine reports the end of a queued key tone through its playback-finished
// event; the queue then starts the next one, which is heard on the speaker too.
TEST_F(SoundQueueOnEngine, TheEndOfAQueuedToneStartsTheNext)
{
    RecordDevices();
    StartEngine();
    ASSERT_EQ(SetInputDevice(FindAudioDeviceIndex("kq_microphone", 0)), 0);
    ASSERT_EQ(SetOutputDevice(FindAudioDeviceIndex("kq_speaker", 1)), 0);
    CSoundObject one(KeyIndex{1}, 8000, 2, 0.3);
    CSoundObject hash(KeyIndex{11}, 8000, 2, 0.3);
    one.Open(8000, false, 0);
    hash.Open(8000, false, 0);
    ASSERT_NE(one.GetId(), CM_NO_HANDLE);
    static std::vector<EngineHandle> finished;
    finished.clear();
    SetSoundQueueFinishedHandler([](EngineHandle sound) {
        finished.push_back(sound);
        OnSoundQueueFinished(sound);
    });
    // A recording keeps the capture path running, as a call does.
    EngineHandle recording = CM_NO_HANDLE;
    ASSERT_EQ(EngineApi().CreateRecording(5000, &recording), 0);
    ASSERT_EQ(EngineApi().StartRecording(recording), 0);
    QueueSound(&one);
    QueueSound(&hash);
    EXPECT_EQ(GetSoundQueueLength(), 2u);
    ASSERT_TRUE(RunEventLoopUntil([&] { return GetSoundQueueLength() == 0; }, std::chrono::seconds(30)))
        << "the ends came through the event pump";
    SetSoundQueueFinishedHandler(nullptr);
    EXPECT_EQ(EngineApi().StopRecording(recording), 0);
    EXPECT_EQ(EngineApi().DeleteRecording(recording), 0);
    EXPECT_EQ(finished, (std::vector<EngineHandle>{one.GetId(), hash.GetId()}));
    ASSERT_EQ(StopLibrary(), 0);

    constexpr int kSpeakerRate = 48000;  // the test devices' rate at an 8 kHz mix
    const std::vector<int16_t> played = audio_test::ReadRaw(speakerFile);
    // What the speaker heard, 20 ms at a time: key 1 (697 + 1209 Hz) or "#" (941 + 1477 Hz).
    // The test devices run as fast as they are fed and each at its own pace, so the speaker's
    // copy of a tone may be cut, or even missing, where the capture path finished it first (the
    // queue's order is the ends above); what did sound came in the queue's order.
    const size_t block = kSpeakerRate / 50;
    std::string heard;
    for (size_t at = 0; at + block <= played.size(); at += block) {
        const int16_t* samples = played.data() + at;
        if (audio_test::SoundRuns(std::vector<int16_t>(samples, samples + block), kSpeakerRate).empty())
            continue;
        const auto power = [&](double frequency) {
            return audio_test::PowerAt(samples, block, frequency, kSpeakerRate);
        };
        heard += power(697) + power(1209) > power(941) + power(1477) ? '1' : '#';
    }
    ASSERT_FALSE(heard.empty()) << "the queue is heard on the speaker too";
    const size_t firstHash = heard.find('#');
    if (firstHash != std::string::npos)
        EXPECT_EQ(heard.find('1', firstHash), std::string::npos) << "key 1, then only \"#\": " << heard;
    EXPECT_LE(heard.size(), 34u) << "no more than the two tones: " << heard;
}
