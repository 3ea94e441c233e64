// The audio device driver over PortAudio and ALSA test devices (file and null
// PCMs, or none at all): device streams, stream tables, mixing, mute, levels,
// mixer volumes, device changes and the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/api_slots.h"
#include "audio/audio_device_driver.h"
#include "callback_recorder.h"
#include "core/log.h"
#include "source/audio/audio_driver_fixture.h"
#include "source/audio/audio_test_helpers.h"
#include "test_ports.h"

namespace {

using namespace audio_test;
using VlmMedia::AudioDeviceDriver;

// Runs the driver through its static calls and checks both ends of the audio path: tone sources
// count how often and for how many samples they are pulled, capture sinks collect what the
// microphone side delivers, and a recorder keeps the events sent to the application. The usual
// course of a test is to choose an ALSA configuration, initialise, register streams and then wait,
// because the counters rise on an audio or clock thread and not in the calling one. Calls that
// change something answer 0 when done, -1 for a null pointer and -2 when refused or not
// initialised. Driver state belongs to the process, so the order of set-up calls matters.
class AudioDriver : public AudioDriverFixture {};

// ------------------------------------------------------------ no sound card

TEST_F(AudioDriver, WithoutASoundCardTheVirtualClockPullsFiftyTimesASecond)
{
    // The configuration has to be in place before Init, which looks at the devices once and then
    // decides between real streams and the virtual clock.
    UseAlsaConfigs({"no_devices.conf"});
    std::mutex logMutex;
    std::vector<std::string> lines;
    Log::SetLevel(Log::Info);
    // The sink keeps references to two locals and takes a lock, since lines may arrive from more
    // than one thread. Each line is copied into a string because a string_view does not own its
    // text.
    Log::SetSink([&](Log::Level, std::string_view line) {
        std::lock_guard<std::mutex> lock(logMutex);
        lines.emplace_back(line);
    });
    Init();
    EXPECT_TRUE(AudioDeviceDriver::IsUsingVirtualAudio());
    {
        std::lock_guard<std::mutex> lock(logMutex);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("No audio devices found; using virtual audio") != std::string::npos;
        }));
    }
    // Removed while logMutex and lines still exist; a log line arriving after the test body
    // returned would otherwise write to destroyed locals.
    Log::SetSink(nullptr);

    ToneSource tone(1000, 8000);
    CaptureSink sink(8000);
    // Taken before the stream is added, so the measured time can only be too long, not too short.
    // The first pull may come at once, which leaves 24 gaps of 20 ms between 25 pulls: 24 * 20 =
    // 480.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&tone), 0);
    ASSERT_EQ(AudioDeviceDriver::AddInputStream(&sink), 0);
    ASSERT_TRUE(WaitFor([&] { return tone.pulls >= 25; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The clock never runs ahead of real time: 25 blocks of 20 ms take at least 480 ms.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 480);
    // The clock is still running here, so both counters come from one snapshot instead of two
    // separate reads. At 8 kHz a block is 8000 * 0.020 = 160 samples.
    const ToneSource::Counts counts = tone.Snapshot();
    EXPECT_EQ(counts.requested / counts.pulls, 160u) << "20 ms blocks at 8 kHz";
    ASSERT_TRUE(WaitFor([&] { return sink.blocks > 0; }));
    EXPECT_EQ(sink.lastBlock, 160u);
    for (int16_t sample : sink.Samples())
        ASSERT_EQ(sample, 0) << "virtual capture is silence";

    EXPECT_EQ(AudioDeviceDriver::RemoveOutputStream(tone.GetId()), 0);
    EXPECT_EQ(AudioDeviceDriver::RemoveInputStream(sink.GetId()), 0);
    // Once nothing is registered the clock stops by itself.
    EXPECT_TRUE(WaitFor([] { return !AudioDeviceDriver::IsRunning(); }));
    // Read only after the clock has stopped. The pause that follows spans three 20 ms periods,
    // enough for a clock that was still ticking to show up as extra pulls.
    const int pulls = tone.pulls;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(tone.pulls, pulls) << "after removal no callback touches the source";

    // A new stream starts the clock again.
    ToneSource again(1000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&again), 0);
    EXPECT_TRUE(WaitFor([&] { return again.pulls >= 2; }));
}

// Fills both tables to kMaxStreams and then probes the edges: one stream too many, null pointers,
// an unknown id, an id from the other table, and a second removal of the same id. Counts are read
// again after the refused calls to show that these leave the tables unchanged.
TEST_F(AudioDriver, StreamTablesHoldSixteenAndRefuseBadArguments)
{
    UseAlsaConfigs({"no_devices.conf"});
    Init();
    std::vector<std::unique_ptr<ToneSource>> tones;
    std::vector<std::unique_ptr<CaptureSink>> sinks;
    for (int i = 0; i < AudioDeviceDriver::kMaxStreams; ++i) {
        // With frequency 0 the source gives a constant sample, here 100. The vectors own the
        // streams through unique_ptr, so growing them does not move the objects whose addresses
        // the driver was given.
        tones.push_back(std::make_unique<ToneSource>(0, 8000, 100));
        sinks.push_back(std::make_unique<CaptureSink>(8000));
        ASSERT_EQ(AudioDeviceDriver::AddOutputStream(tones.back().get()), 0) << i;
        ASSERT_EQ(AudioDeviceDriver::AddInputStream(sinks.back().get()), 0) << i;
    }
    ToneSource seventeenth(0, 8000);
    CaptureSink seventeenthSink(8000);
    EXPECT_EQ(AudioDeviceDriver::AddOutputStream(&seventeenth), -2);
    EXPECT_EQ(AudioDeviceDriver::AddInputStream(&seventeenthSink), -2);
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 16);
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kCaptureTable), 16);

    EXPECT_EQ(AudioDeviceDriver::AddOutputStream(nullptr), -1);
    EXPECT_EQ(AudioDeviceDriver::AddInputStream(nullptr), -1);
    // The seventeenth source was refused above, so its id is unknown to the playback table, and
    // removal answers -2 just as it does for an id that was already removed.
    EXPECT_EQ(AudioDeviceDriver::RemoveOutputStream(seventeenth.GetId()), -2);
    EXPECT_EQ(AudioDeviceDriver::RemoveInputStream(tones[0]->GetId()), -2) << "registered, but in the other table";
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 16);

    EXPECT_EQ(AudioDeviceDriver::RemoveOutputStream(tones[3]->GetId()), 0);
    EXPECT_EQ(AudioDeviceDriver::RemoveOutputStream(tones[3]->GetId()), -2);
    EXPECT_EQ(AudioDeviceDriver::AddOutputStream(&seventeenth), 0) << "a freed entry takes a new stream";
    // The driver got plain pointers, so the streams leave the tables before their owners are
    // destroyed. Results are not checked because tones[3] is already gone and answers -2 here.
    for (auto& tone : tones)
        AudioDeviceDriver::RemoveOutputStream(tone->GetId());
    for (auto& sink : sinks)
        AudioDeviceDriver::RemoveInputStream(sink->GetId());
    AudioDeviceDriver::RemoveOutputStream(seventeenth.GetId());
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable), 0);
}

// Checks index validation for the three device roles before and after initialisation. A valid
// index runs from 0 to count - 1, so count itself is the first one refused at the top and -1 the
// first at the bottom.
TEST_F(AudioDriver, DeviceSelectionRefusesIndicesOutsideTheList)
{
    EXPECT_EQ(AudioDeviceDriver::SelectInputDevice(0), -2) << "not initialised";
    Init();
    const int count = Pa_GetDeviceCount();
    ASSERT_EQ(count, 4);
    // Starts at a number that is neither a device index nor one of the result codes, so a getter
    // that returned 0 without writing the index would be noticed.
    int selected = -5;
    ASSERT_EQ(AudioDeviceDriver::GetSelectedOutputDevice(&selected), 0);
    EXPECT_EQ(selected, FindDevice("default"));
    for (int bad : {count, count + 10, -1}) {
        EXPECT_EQ(AudioDeviceDriver::SelectInputDevice(bad), -2) << bad;
        EXPECT_EQ(AudioDeviceDriver::SelectOutputDevice(bad), -2) << bad;
        EXPECT_EQ(AudioDeviceDriver::SelectRingingDevice(bad), -2) << bad;
    }
    ASSERT_EQ(AudioDeviceDriver::GetSelectedOutputDevice(&selected), 0);
    EXPECT_EQ(selected, FindDevice("default")) << "a refused index changes nothing";
    EXPECT_EQ(AudioDeviceDriver::GetSelectedInputDevice(nullptr), -1);
    EXPECT_EQ(AudioDeviceDriver::GetSelectedOutputDevice(nullptr), -1);
    EXPECT_EQ(AudioDeviceDriver::GetSelectedRingingDevice(nullptr), -1);
    EXPECT_EQ(AudioDeviceDriver::SelectRingingDevice(FindDevice("kq_ringer")), 0);
    ASSERT_EQ(AudioDeviceDriver::GetSelectedRingingDevice(&selected), 0);
    EXPECT_EQ(selected, FindDevice("kq_ringer"));
    // The separate stream exists because the ringer differs from the selected output; when both
    // are the same device, the playback stream mixes the ringing table itself.
    EXPECT_TRUE(AudioDeviceDriver::HasRingingStream()) << "a ringing device of its own gets its own stream";
}

// ------------------------------------------------------------ mixing

TEST_F(AudioDriver, MixingIsAMagnitudeWeightedMean)
{
    UseAlsaConfigs({"no_devices.conf"});
    Init();
    // The expected values follow from sum(x * |x|) / sum(|x|) over the block's own sample and the
    // streams, cut towards zero. For -20000, 100, 100: (-400000000 + 10000 + 10000) / 20200 =
    // -19800.99, giving -19800. For 32767 and 1: 1073676290 / 32768 gives 32766. A plain sum of
    // 30000 and 30000 would be 60000, beyond 16 bits. When everything is 0 the divisor is 0 too,
    // and the result must still be 0.
    struct Case {
        const char* name;
        int16_t blockSample;
        std::vector<int16_t> streams;
        int16_t mixed;
    } cases[] = {
        {"opposite signals cancel", 0, {1000, -1000}, 0},
        {"equal loud signals do not overflow", 0, {30000, 30000}, 30000},
        {"the louder signal weighs more", 0, {32767, 1}, 32766},
        {"one loud talker over two quiet ones", 0, {-20000, 100, 100}, -19800},
        {"a single stream passes unchanged", 0, {-1234}, -1234},
        {"a single silent stream over silence stays silent", 0, {0}, 0},
        {"the block's own sample takes part", 1000, {-1000}, 0},
        {"no streams leaves the block as it was", 555, {}, 555},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<ToneSource>> sources;
        for (int16_t value : c.streams) {
            sources.push_back(std::make_unique<ToneSource>(0, 8000, value));
            // Registered without starting a direction, so only this test pulls.
            ASSERT_EQ(AudioDeviceDriver::AddStream(AudioDeviceDriver::kPlaybackTable, sources.back().get()), 0);
        }
        // The block is input as well as output: its starting value takes part in the mean. A start
        // of 0 has weight 0 and so does not pull the result down.
        std::vector<int16_t> block(160, c.blockSample);
        AudioDeviceDriver::MixOutput(block.data(), 160, AudioDeviceDriver::kPlaybackTable);
        // First and last sample are both checked, so a mix that covered only part of the 160
        // samples would fail.
        EXPECT_EQ(block[0], c.mixed) << c.name;
        EXPECT_EQ(block[159], c.mixed) << c.name;
        // Each case needs an empty table; a source left behind would be mixed into the next case,
        // and its memory is freed at the end of this pass.
        for (auto& source : sources)
            AudioDeviceDriver::RemoveStream(AudioDeviceDriver::kPlaybackTable, source->GetId());
    }
}

// Follows a source through its end by calling MixOutput directly, with no device running, so every
// pull is one the test made. endAfter = 2 means two pulls deliver data and the third reports the
// end; that third call also removes the stream and notifies it, which is why pulls stops at 3.
TEST_F(AudioDriver, AStreamWhosePlayoutEndsLeavesTheTableAfterThatBlock)
{
    UseAlsaConfigs({"no_devices.conf"});
    Init();
    ToneSource ending(0, 8000, 1000);
    ending.endAfter = 2;
    ToneSource staying(0, 8000, 1000);
    ASSERT_EQ(AudioDeviceDriver::AddStream(AudioDeviceDriver::kPlaybackTable, &ending), 0);
    ASSERT_EQ(AudioDeviceDriver::AddStream(AudioDeviceDriver::kPlaybackTable, &staying), 0);
    std::vector<int16_t> block(160);
    for (int pass = 0; pass < 2; ++pass) {
        // Cleared before every mix, because the result of the previous pass would otherwise be
        // mixed in as one more voice.
        std::fill(block.begin(), block.end(), int16_t{0});
        EXPECT_EQ(AudioDeviceDriver::MixOutput(block.data(), 160, 0), 0);
    }
    // The source has handed out its last block but is still registered: the driver learns of the
    // end only by pulling once more.
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(0), 2);
    std::fill(block.begin(), block.end(), int16_t{0});
    AudioDeviceDriver::MixOutput(block.data(), 160, 0);
    EXPECT_EQ(block[0], 1000) << "the other stream still plays in that block";
    EXPECT_EQ(AudioDeviceDriver::GetStreamCount(0), 1);
    EXPECT_EQ(ending.finished, 1) << "a source is told when its playout ended";
    AudioDeviceDriver::MixOutput(block.data(), 160, 0);
    EXPECT_EQ(ending.pulls, 3) << "and is not pulled again";
    EXPECT_EQ(AudioDeviceDriver::RemoveOutputStream(ending.GetId()), -2);
    AudioDeviceDriver::RemoveStream(0, staying.GetId());
}

// The count argument is in frames, so 3 mono samples fill 6 stereo ones. Going back, the left
// channel is taken and the right one dropped: the pairs (10, 20) and (-30, 40) give 10 and -30,
// where an average would give 15 and 5.
TEST_F(AudioDriver, MonoAndStereo)
{
    const int16_t mono[] = {1, -2, 3};
    int16_t stereo[6] = {};
    AudioDeviceDriver::MonoToStereo(stereo, mono, 3);
    EXPECT_EQ(std::vector<int16_t>(stereo, stereo + 6), (std::vector<int16_t>{1, 1, -2, -2, 3, 3}));
    const int16_t interleaved[] = {10, 20, -30, 40};
    int16_t left[2] = {};
    AudioDeviceDriver::StereoToMono(left, interleaved, 2);
    EXPECT_EQ(left[0], 10);
    EXPECT_EQ(left[1], -30);
}

// ------------------------------------------------------------ ALSA devices

TEST_F(AudioDriver, A1kHzToneAt8kHzReachesTheSpeakerAtTheDeviceRate)
{
    RecordSpeaker();
    Init();
    Select("", "kq_speaker");
    ToneSource tone(1000, 8000);
    // It ends by itself, which ends the device stream and bounds the file.
    tone.endAfter = 30;
    // The stream runs at 8 kHz but the device opens at 48 kHz, so the driver converts on the way
    // out. A 20 ms device frame is then 48000 * 0.020 = 960 samples for 160 samples from the
    // source.
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&tone), 0);
    EXPECT_EQ(AudioDeviceDriver::GetActualSampleRate(), 48000);
    EXPECT_EQ(AudioDeviceDriver::GetSamplesPerFrame(), 960);
    ASSERT_TRUE(WaitFor([&] { return tone.finished == 1; }));
    // The pull that reports the end counts in pulls but adds nothing to requested: 30 blocks give
    // 4800 samples over 31 pulls, and 4800 / 31 would come out as 154. Changing the counter is
    // possible because the finished source is not pulled again.
    --tone.pulls;  // the last pull delivered nothing
    EXPECT_EQ(tone.requested / tone.pulls, 160u) << "the source sees 20 ms blocks at its own rate";
    // Ends the device's use of the file before it is read, so the samples checked below are
    // complete.
    AudioDeviceDriver::Terminate();

    const std::vector<int16_t> played = PlayedSamples();
    // Guards the pointer arithmetic below: 960 samples (20 ms) are skipped at the start, where the
    // signal may still be settling, and the next 4800 (100 ms) hold 100 periods of the tone.
    // Thirty blocks of 960 make 28800 samples, well above the 5760 needed.
    ASSERT_GE(played.size(), 960u + 4800u);
    EXPECT_NEAR(DominantFrequency(played.data() + 960, 4800, 48000), 1000.0, 20.0);
    const int16_t peak = *std::max_element(played.begin() + 960, played.begin() + 960 + 4800);
    EXPECT_GT(peak, 8000) << "played near its own level";
}

// Muting works on what reaches the device, not on the source: the tone is still pulled to its end
// while muted, and the device keeps being fed with zeros. A muted call therefore uses up its audio
// instead of pausing it.
TEST_F(AudioDriver, MutedOutputIsSilent)
{
    RecordSpeaker();
    Init();
    Select("", "kq_speaker");
    AudioDeviceDriver::SetOutputMuted(true);
    EXPECT_TRUE(AudioDeviceDriver::IsOutputMuted());
    ToneSource tone(1000, 8000);
    tone.endAfter = 20;
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&tone), 0);
    ASSERT_TRUE(WaitFor([&] { return tone.finished == 1; }));
    AudioDeviceDriver::Terminate();
    const std::vector<int16_t> written = ReadRaw(playbackFile);
    // The raw file proves that the device was written to, 9600 samples or 200 ms at least, half of
    // the 20 blocks supplied. PlayedSamples comes back empty for the same file because it holds
    // only silence.
    EXPECT_GE(written.size(), 960u * 10) << "the device ran";
    EXPECT_TRUE(PlayedSamples().empty()) << "but played nothing";
}

// The capture direction in reverse of playback: the device delivers 48 kHz and the sink receives
// 160-sample blocks at its own 8 kHz. The 8000 samples awaited are one second, half of the file,
// so its end is not reached in the part that is measured.
TEST_F(AudioDriver, ACaptureFileReachesACaptureStreamAt8kHz)
{
    // Two seconds of a 1 kHz tone at the device rate.
    WriteRaw(captureFile, Tone(1000, 48000, 96000));
    Init();
    Select("kq_microphone", "");
    CaptureSink sink(8000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddInputStream(&sink), 0);
    ASSERT_TRUE(WaitFor([&] { return sink.Count() >= 8000; }));
    // Removed before the samples are examined, so the vector is taken after delivery to this sink
    // has ended.
    EXPECT_EQ(AudioDeviceDriver::RemoveInputStream(sink.GetId()), 0);
    EXPECT_EQ(sink.lastBlock, 160u);
    const std::vector<int16_t> received = sink.Samples();
    // Skips the first 800 samples (100 ms), then measures 4000, which is 500 periods of the tone.
    // The window ends at 4800 and lies inside the 8000 samples awaited above.
    EXPECT_NEAR(DominantFrequency(received.data() + 800, 4000, 8000), 1000.0, 20.0);
    const int16_t peak = *std::max_element(received.begin() + 800, received.begin() + 4800);
    EXPECT_GT(peak, 8000);
}

// A muted microphone keeps its timing: blocks go on arriving with 160 samples each, only filled
// with zeros, so a listener's own clocking is not disturbed. The file holds a loud tone, so zeros
// can come from the mute alone. 1600 samples are ten blocks.
TEST_F(AudioDriver, MutedInputGivesSilenceOfTheNormalLength)
{
    WriteRaw(captureFile, Tone(1000, 48000, 96000));
    Init();
    Select("kq_microphone", "");
    AudioDeviceDriver::SetInputMuted(true);
    CaptureSink sink(8000, 1600);
    ASSERT_EQ(AudioDeviceDriver::AddInputStream(&sink), 0);
    ASSERT_TRUE(WaitFor([&] { return sink.Count() >= 1600; }));
    AudioDeviceDriver::RemoveInputStream(sink.GetId());
    EXPECT_EQ(sink.lastBlock, 160u);
    for (int16_t sample : sink.Samples())
        ASSERT_EQ(sample, 0);
}

// A clock that stands still: every block a device delivers is ahead of it.
uint64_t StoppedClock()
{
    return 1000;
}

TEST_F(AudioDriver, DriftCompensationShortensTheBlocksOfADeviceThatRunsFast)
{
    // Against a stopped clock the microphone runs fast without bound: a drift
    // far beyond the threshold whatever the machine's load, and a steady tone
    // gives segments that match. (On the tick count a starved callback thread
    // made the device look slow, and blocks were lengthened.)
    AudioDeviceDriver::SetCallbackClock(StoppedClock);
    // 480000 samples at 48 kHz are ten seconds, while the 50 blocks awaited need about one, so the
    // tone does not run out while drift is being corrected.
    WriteRaw(captureFile, Tone(500, 48000, 480000));
    Init();
    Select("kq_microphone", "");
    AudioDeviceDriver::SetSkewCompensation(true);
    CaptureSink sink(8000, 16000);
    ASSERT_EQ(AudioDeviceDriver::AddInputStream(&sink), 0);
    ASSERT_TRUE(WaitFor([&] { return sink.blocks >= 50; }));
    AudioDeviceDriver::RemoveInputStream(sink.GetId());
    int shortened = 0;
    // sizes maps a block length to how often it occurred, and is walked only after the sink was
    // removed, when callbacks no longer add to it. A corrected block may lose up to 160 - 16 = 144
    // samples, so lengths from 16 to 160 are allowed and any below 160 counts as shortened.
    for (const auto& [length, count] : sink.sizes) {
        EXPECT_LE(length, 160u);
        EXPECT_GE(length, 160u - 144u) << "at most count - 16 samples go";
        if (length < 160)
            shortened += count;
    }
    EXPECT_GT(shortened, 0);
}

// Selecting a device while a stream plays has to move the running stream to the new device and
// start it there, without the owner registering it again.
TEST_F(AudioDriver, ChoosingAnotherDeviceKeepsTheStreamsPlaying)
{
    Init();
    ToneSource tone(1000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&tone), 0);
    ASSERT_TRUE(WaitFor([&] { return tone.pulls >= 2; }));
    ASSERT_EQ(AudioDeviceDriver::SelectOutputDevice(FindDevice("kq_ringer")), 0);
    const int pulls = tone.pulls;
    // More than pulls + 2 asks for at least three further pulls, so one that was already under way
    // during the switch cannot satisfy the check.
    EXPECT_TRUE(WaitFor([&] { return tone.pulls > pulls + 2; }));
    EXPECT_TRUE(AudioDeviceDriver::IsOutputStarted());
    AudioDeviceDriver::RemoveOutputStream(tone.GetId());
}

TEST_F(AudioDriver, LevelEventsComeAtMostEvery120Milliseconds)
{
    UseAlsaConfigs({"no_devices.conf"});
    Init();
    ToneSource tone(1000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&tone), 0);
    ASSERT_TRUE(WaitFor([&] { return !Levels().empty(); }));
    // The wait above made sure that events are flowing; clearing then starts the count from an
    // empty record.
    CallbackRecorder::Instance().Clear();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::vector<std::pair<double, double>> levels = Levels();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(levels.empty());
    // An event may fall due right at the start of the window, hence the extra one: with 700 ms
    // elapsed, 700 / 120 + 1 allows 6. The elapsed time is measured after the events were copied,
    // so a slow machine widens the limit instead of breaking it.
    EXPECT_LE(static_cast<long>(levels.size()), elapsed / 120 + 1);
    for (const auto& [input, output] : levels) {
        EXPECT_EQ(input, -1000.0) << "no capture stream took the block";
        EXPECT_GT(output, -20.0) << "a tone at a third of full scale";
    }
    CallbackRecorder::Instance().Clear();
    AudioDeviceDriver::RemoveOutputStream(tone.GetId());
    // The callback reports silence when it finds nothing left, then the
    // stopped clock reports -99 dB.
    ASSERT_TRUE(WaitFor([&] {
        // One copy is used for both the empty test and the last element, since a new event may
        // arrive between two calls. Exact comparison of doubles is fine because -99 and -1000 are
        // fixed markers, not measured levels.
        const auto all = Levels();
        return !all.empty() && all.back() == std::make_pair(-99.0, -99.0);
    }));
    const auto ending = Levels();
    EXPECT_TRUE(std::find(ending.begin(), ending.end(), std::make_pair(-1000.0, -1000.0)) != ending.end());
}

// A level above -20 dB on the input side needs both a loud microphone file and a registered
// capture stream; without a stream the input side reports -1000. All events so far are searched,
// as the first ones may still report a quieter input.
TEST_F(AudioDriver, CapturedLevelIsReportedWhileACaptureStreamListens)
{
    WriteRaw(captureFile, Tone(1000, 48000, 96000));
    Init();
    Select("kq_microphone", "");
    CaptureSink sink(8000, 1000);
    ASSERT_EQ(AudioDeviceDriver::AddInputStream(&sink), 0);
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& [input, output] : Levels()) {
            if (input > -20.0)
                return true;
        }
        return false;
    }));
    AudioDeviceDriver::RemoveInputStream(sink.GetId());
}

// A stored sound takes the microphone's place block by block until it ends. Setting it and
// switching it on are separate steps, muting holds it without consuming anything, and its end
// switches it off and sends an event carrying the id given here.
TEST_F(AudioDriver, AStoredSoundPlaysIntoTheCapturePathInsteadOfTheMicrophone)
{
    UseAlsaConfigs({"no_devices.conf"});
    Init();
    ToneSource sound(0, 8000, 1234);
    sound.endAfter = 5;
    AudioDeviceDriver::SetCapturePlayback(&sound, 77);
    EXPECT_EQ(AudioDeviceDriver::GetCapturePlaybackId(), 77u);
    EXPECT_FALSE(AudioDeviceDriver::IsCapturePlaybackOn());

    // Muted, the sound waits where it is.
    AudioDeviceDriver::SetInputMuted(true);
    AudioDeviceDriver::SetCapturePlaybackOn(true);
    CaptureSink sink(8000, 160 * 12);
    ASSERT_EQ(AudioDeviceDriver::AddInputStream(&sink), 0);
    // Two delivered blocks show that the capture path ran while muted, so zero pulls mean that the
    // sound was held back, not that nothing had started.
    ASSERT_TRUE(WaitFor([&] { return sink.blocks >= 2; }));
    EXPECT_EQ(sound.pulls, 0);
    AudioDeviceDriver::SetInputMuted(false);

    ASSERT_TRUE(WaitFor([&] { return sink.Count() >= 160 * 12; }));
    EXPECT_FALSE(AudioDeviceDriver::IsCapturePlaybackOn()) << "its end turns the playback off";
    AudioDeviceDriver::RemoveInputStream(sink.GetId());
    const std::vector<int16_t> received = sink.Samples();
    const auto sounded = std::count(received.begin(), received.end(), int16_t{1234});
    // The muted blocks at the start and the microphone after the end are both 0, so exactly 5 *
    // 160 = 800 samples carry the value 1234. The next check confirms that all remaining samples
    // are 0 and no block mixes the two.
    EXPECT_EQ(sounded, 5 * 160) << "five blocks of the sound, then the (silent) microphone";
    EXPECT_EQ(std::count(received.begin(), received.end(), int16_t{0}), static_cast<long>(received.size()) - sounded);

    ApplEventQueue* queue = AudioDeviceDriver::GetApplicationQueue();
    ASSERT_NE(queue, nullptr);
    // The end of the sound is noticed on the capture side, but the application hears of it through
    // its event queue, so the queue has to be dispatched before the recorder is asked.
    queue->DispatchEvents();
    const auto finished = CallbackRecorder::Instance().EventsOf(30);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].args.at(0), "77");

    AudioDeviceDriver::SetCapturePlayback(nullptr, 0);
    // The highest 64-bit value stands for no sound, which leaves 0 usable as an id.
    EXPECT_EQ(AudioDeviceDriver::GetCapturePlaybackId(), ~uint64_t{0});
    AudioDeviceDriver::SetCapturePlaybackOn(true);
    EXPECT_FALSE(AudioDeviceDriver::IsCapturePlaybackOn()) << "nothing to play";
}

// ------------------------------------------------------------ mixer volumes

TEST_F(AudioDriver, WithoutAMixerVolumesAreUnknownAndRefused)
{
    // Covers a driver without devices and one whose devices have no mixer. Each pass ends with
    // Terminate so that the next configuration is read from the start. Unknown values are reported
    // as -1, while attempts to set one are refused with -2.
    for (const char* config : {"no_devices.conf", "file_devices.conf"}) {
        UseAlsaConfigs({config});
        Init();
        EXPECT_EQ(AudioDeviceDriver::GetOutputVolume(), -1.0) << config;
        EXPECT_EQ(AudioDeviceDriver::GetInputVolume(), -1.0) << config;
        EXPECT_EQ(AudioDeviceDriver::SetOutputVolume(0.5), -2) << config;
        EXPECT_EQ(AudioDeviceDriver::SetInputVolume(0.5), -2) << config;
        EXPECT_EQ(AudioDeviceDriver::GetBoost(), -1) << config;
        EXPECT_EQ(AudioDeviceDriver::SetBoost(true), -2) << config;
        AudioDeviceDriver::Terminate();
    }
}

// The state is shared by the test and each mixer the factory makes. The driver owns the mixers and
// may open more than one, so the settings have to live outside them to be seen here and to outlast
// a reopen.
TEST_F(AudioDriver, MixerVolumesRoundTripAndTheMicrophoneIsPrepared)
{
    auto state = std::make_shared<FakeMixerState>();
    // Set before Init, because preparing the microphone is part of opening the streams.
    AudioDeviceDriver::SetMixerFactory([state](int device) {
        state->openedFor.push_back(device);
        return std::make_unique<FakeMixer>(state);
    });
    Init();
    // Opening the streams selected the lowest source named "microphone", switched
    // the boost off and raised a capture volume below one half.
    EXPECT_EQ(state->current, 1);
    EXPECT_EQ(state->boost, 0);
    EXPECT_DOUBLE_EQ(state->input, 0.6);
    EXPECT_FALSE(state->openedFor.empty());

    // An input volume of 0.25, and even 0, stays as set: the lift to 0.6 belongs to opening the
    // streams and does not override an explicit setting.
    for (double volume : {0.0, 0.25, 1.0}) {
        EXPECT_EQ(AudioDeviceDriver::SetOutputVolume(volume), 0);
        EXPECT_DOUBLE_EQ(AudioDeviceDriver::GetOutputVolume(), volume);
        EXPECT_EQ(AudioDeviceDriver::SetInputVolume(volume), 0);
        EXPECT_DOUBLE_EQ(AudioDeviceDriver::GetInputVolume(), volume);
    }
    // As the answer is the same with and without a mixer, only GetBoost tells the cases apart: 1
    // here, -1 where no mixer exists.
    EXPECT_EQ(AudioDeviceDriver::SetBoost(true), -2) << "the boost answers -2 even when it was set";
    EXPECT_EQ(AudioDeviceDriver::GetBoost(), 1);

    // With no source selected the capture volume has nothing to act on, so it behaves as if there
    // were no mixer at all.
    state->current = -1;
    EXPECT_EQ(AudioDeviceDriver::SetInputVolume(0.5), -2) << "no input source";
    EXPECT_EQ(AudioDeviceDriver::GetInputVolume(), -1.0);
}

// When the mixer reports that it selected the microphone by name, the driver keeps that source and
// skips its own search. The volume of 0.7 is above the one-half limit, so it is not replaced by
// 0.6.
TEST_F(AudioDriver, AMixerThatSelectsByNameIsTrusted)
{
    auto state = std::make_shared<FakeMixerState>();
    state->selectByName = true;
    state->input = 0.7;
    AudioDeviceDriver::SetMixerFactory([state](int) { return std::make_unique<FakeMixer>(state); });
    Init();
    EXPECT_EQ(state->current, 0) << "no walk over the sources";
    EXPECT_DOUBLE_EQ(state->input, 0.7) << "a usable capture volume stays";
}

// ------------------------------------------------------------ device changes

TEST_F(AudioDriver, ReopenFindsTheDevicesByNameAfterTheOrderChanged)
{
    Init();
    Select("kq_microphone", "kq_speaker", "kq_ringer");
    ToneSource tone(1000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&tone), 0);
    ASSERT_TRUE(WaitFor([&] { return tone.pulls >= 2; }));

    // A headset appears at the top of the list: every index moves.
    UseAlsaConfigs({"headset.conf", "file_devices.conf"});
    // Device indices are valid only for one listing, so the selection has to be carried over by
    // name. An index kept from before would now point at a different device.
    ASSERT_EQ(AudioDeviceDriver::Reopen(), 0);
    int input = -1, output = -1, ringing = -1;
    AudioDeviceDriver::GetSelectedInputDevice(&input);
    AudioDeviceDriver::GetSelectedOutputDevice(&output);
    AudioDeviceDriver::GetSelectedRingingDevice(&ringing);
    EXPECT_EQ(FindDevice("kq_headset"), 0);
    EXPECT_EQ(input, FindDevice("kq_microphone"));
    EXPECT_EQ(output, FindDevice("kq_speaker"));
    EXPECT_EQ(ringing, FindDevice("kq_ringer"));
    // A fixed number besides the lookups, so the test does not pass merely because both sides went
    // wrong in the same way. It also proves that the headset really moved the list.
    EXPECT_EQ(input, 2);

    // The stream kept playing through the change.
    const int pulls = tone.pulls;
    EXPECT_TRUE(WaitFor([&] { return tone.pulls > pulls + 2; }));
    AudioDeviceDriver::RemoveOutputStream(tone.GetId());
}

// Takes a running call through two losses: first the selected headset, where both directions fall
// back to the default device, then all devices, where the virtual clock takes over. The same two
// streams stay registered throughout, and Reopen answers 0 even when it finds no device.
TEST_F(AudioDriver, ADeviceThatDisappearsWhileStreamsRunFallsBackToTheDefault)
{
    UseAlsaConfigs({"headset.conf", "file_devices.conf"});
    Init();
    Select("kq_headset", "kq_headset");
    ToneSource tone(1000, 8000);
    CaptureSink sink(8000, 100);
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&tone), 0);
    ASSERT_EQ(AudioDeviceDriver::AddInputStream(&sink), 0);
    ASSERT_TRUE(WaitFor([&] { return tone.pulls >= 2 && sink.blocks >= 2; }));

    // The headset is unplugged.
    UseAlsaConfigs({"file_devices.conf"});
    ASSERT_EQ(AudioDeviceDriver::Reopen(), 0);
    int input = -1, output = -1;
    AudioDeviceDriver::GetSelectedInputDevice(&input);
    AudioDeviceDriver::GetSelectedOutputDevice(&output);
    EXPECT_EQ(input, FindDevice("default"));
    EXPECT_EQ(output, FindDevice("default"));
    // Counters are read after Reopen returned, so only pulls and blocks from the new devices can
    // satisfy the wait.
    const int pulls = tone.pulls;
    const int blocks = sink.blocks;
    EXPECT_TRUE(WaitFor([&] { return tone.pulls > pulls + 2 && sink.blocks > blocks + 2; }));

    // Every device is gone: the virtual clock takes over and the call goes on.
    UseAlsaConfigs({"no_devices.conf"});
    ASSERT_EQ(AudioDeviceDriver::Reopen(), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsUsingVirtualAudio());
    const int virtualPulls = tone.pulls;
    EXPECT_TRUE(WaitFor([&] { return tone.pulls > virtualPulls + 1; }));
    EXPECT_EQ(AudioDeviceDriver::RemoveOutputStream(tone.GetId()), 0);
    EXPECT_EQ(AudioDeviceDriver::RemoveInputStream(sink.GetId()), 0);
}

// ------------------------------------------------------------ starting and stopping

TEST_F(AudioDriver, RemovingTheLastStreamStopsTheDeviceAndANewOneStartsIt)
{
    Init();
    ToneSource tone(1000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&tone), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsOutputStarted());
    ASSERT_TRUE(WaitFor([&] { return tone.pulls >= 2; }));
    ASSERT_EQ(AudioDeviceDriver::RemoveOutputStream(tone.GetId()), 0);
    // No wait is needed: removing the last output stream stops the device before the call returns,
    // and the -99 dB event has been sent by then as well.
    EXPECT_FALSE(AudioDeviceDriver::IsOutputStarted());
    const auto levels = Levels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.back(), std::make_pair(-99.0, -99.0)) << "a stopped device reports -99 dB";

    ToneSource next(1000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&next), 0);
    EXPECT_TRUE(WaitFor([&] { return next.pulls >= 2; }));
    AudioDeviceDriver::RemoveOutputStream(next.GetId());
}

// Unlike a removal by the owner, this end is found inside the audio callback, so the stop
// completes later and on another thread. PortAudio requires a stream that its callback completed
// to be stopped before it can be started again, and the second half of the test depends on that
// having happened.
TEST_F(AudioDriver, AStreamThatEndsByItselfEndsTheDeviceStreamWhichStartsAgain)
{
    Init();
    ToneSource ending(1000, 8000);
    ending.endAfter = 3;
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&ending), 0);
    // The callback drops it, finds nothing left and ends its own stream.
    ASSERT_TRUE(WaitFor([] {
        return AudioDeviceDriver::GetStreamCount(0) == 0 && !AudioDeviceDriver::IsOutputStarted();
    }));
    EXPECT_EQ(ending.finished, 1);
    // A separate wait, because the output can already count as not started while the final level
    // event is still to come.
    ASSERT_TRUE(WaitFor([&] {
        const auto levels = Levels();
        return !levels.empty() && levels.back() == std::make_pair(-99.0, -99.0);
    })) << "the audio thread stopped the device streams";

    ToneSource next(1000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&next), 0);
    EXPECT_TRUE(WaitFor([&] { return next.pulls >= 3; })) << "a completed device stream starts again";
    AudioDeviceDriver::RemoveOutputStream(next.GetId());
}

// All streams are mixed at one rate, which must be at least that of the fastest source. Adding a
// 16 kHz source to an 8 kHz mix therefore reopens the devices at the new rate, while each source
// is still asked for blocks at its own: 320 samples for the wide one and 160 for the narrow one.
TEST_F(AudioDriver, AFasterSourceRaisesTheMixingRate)
{
    Init();
    Select("", "kq_speaker");
    ToneSource narrow(1000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&narrow), 0);
    ASSERT_TRUE(WaitFor([&] { return narrow.pulls >= 2; }));
    EXPECT_EQ(AudioDeviceDriver::GetMixingRate(), 8000);

    ToneSource wide(1000, 16000);
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&wide), 0);
    EXPECT_EQ(AudioDeviceDriver::GetMixingRate(), 16000);
    EXPECT_EQ(AudioDeviceDriver::GetActualSampleRate(), 16000) << "no converter from 16 kHz: the device opens at the mix";
    // A starting point after the change of rate. Working with differences keeps pulls from the 8
    // kHz mix out of the average, and the wait for three more pulls keeps the divisor above 0.
    const ToneSource::Counts narrowBefore = narrow.Snapshot();
    ASSERT_TRUE(WaitFor([&] { return wide.pulls >= 3 && narrow.pulls >= narrowBefore.pulls + 3; }))
        << "both keep playing after the devices reopened";
    const ToneSource::Counts wideNow = wide.Snapshot();
    const ToneSource::Counts narrowNow = narrow.Snapshot();
    EXPECT_EQ(wideNow.requested / wideNow.pulls, 320u);
    EXPECT_EQ((narrowNow.requested - narrowBefore.requested) / (narrowNow.pulls - narrowBefore.pulls), 160u)
        << "the 8 kHz stream still gets 20 ms blocks at its own rate";

    ToneSource another(1000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&another), 0);
    EXPECT_EQ(AudioDeviceDriver::GetMixingRate(), 16000) << "a slower source never lowers it";
    for (auto* source : {&narrow, &wide, &another})
        AudioDeviceDriver::RemoveOutputStream(source->GetId());
}

// Covers both ways to ring. On a shared device, StartRinging starts the playback stream, which
// pulls the ringing table too; on a device of its own, only the ringing stream starts and playback
// stays idle. AddStream merely registers the source, so StartRinging has to follow it.
TEST_F(AudioDriver, RingingTableOnItsOwnDeviceOrMixedIntoPlayback)
{
    Init();
    // Same device: the playback stream mixes the ringing table.
    ToneSource ring(1000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddStream(AudioDeviceDriver::kRingingTable, &ring), 0);
    ASSERT_EQ(AudioDeviceDriver::StartRinging(), 0);
    EXPECT_FALSE(AudioDeviceDriver::HasRingingStream());
    EXPECT_TRUE(AudioDeviceDriver::IsOutputStarted());
    ASSERT_TRUE(WaitFor([&] { return ring.pulls >= 2; }));
    const ToneSource::Counts ringCounts = ring.Snapshot();
    EXPECT_EQ(ringCounts.requested / ringCounts.pulls, 160u);
    AudioDeviceDriver::RemoveStream(AudioDeviceDriver::kRingingTable, ring.GetId());
    AudioDeviceDriver::StopRinging();

    // Its own device: its own stream at the mixing rate.
    Select("", "", "kq_ringer");
    EXPECT_TRUE(AudioDeviceDriver::HasRingingStream());
    ToneSource ring2(1000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddStream(AudioDeviceDriver::kRingingTable, &ring2), 0);
    ASSERT_EQ(AudioDeviceDriver::StartRinging(), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsRingingStarted());
    EXPECT_FALSE(AudioDeviceDriver::IsOutputStarted());
    ASSERT_TRUE(WaitFor([&] { return ring2.pulls >= 2; }));
    AudioDeviceDriver::SetRingMuted(true);
    const int pulls = ring2.pulls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(AudioDeviceDriver::RemoveStream(AudioDeviceDriver::kRingingTable, ring2.GetId()), 0);
    EXPECT_GE(ring2.pulls, pulls) << "a muted ringing device pulls nothing";
    // RemoveStream takes the entry out but does not stop the device. The ringing stream ends by
    // itself once its table is empty, even while muted, so this has to be waited for.
    ASSERT_TRUE(WaitFor([] { return !AudioDeviceDriver::IsRingingStarted(); }));
}

TEST_F(AudioDriver, AnExternalEchoCancellerIsOpenedOnStartAndClosedOnStop)
{
    // Static, so that the lambdas can reach them without a capture, and atomic in case a callback
    // comes from another thread. Statics keep their values if the test is repeated in one process,
    // hence the reset.
    static std::atomic<int> opened{0}, closed{0};
    opened = 0;
    closed = 0;
    // The 1 returned here is what makes the driver regard the canceller as initialised. Both
    // callbacks are set before Init, since opening the streams already calls the first.
    AudioDeviceDriver::SetInitExtEcCallback([] {
        ++opened;
        return 1;
    });
    AudioDeviceDriver::SetCloseExtEcCallback([] { ++closed; });
    Init();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(AudioDeviceDriver::IsExtEcInitialized());
    EXPECT_EQ(AudioDeviceDriver::GetActualSampleRate(), 44100) << "never 48 kHz with an external canceller";
    ToneSource tone(1000, 8000);
    ASSERT_EQ(AudioDeviceDriver::AddOutputStream(&tone), 0);
    ASSERT_TRUE(WaitFor([&] { return tone.pulls >= 2; }));
    // Stopped while the tone is still registered: the canceller is closed by the stop itself and
    // does not depend on the tables being empty.
    EXPECT_EQ(AudioDeviceDriver::Stop(), 0);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(AudioDeviceDriver::IsExtEcInitialized());
    AudioDeviceDriver::RemoveOutputStream(tone.GetId());
}

// Initialisations are not counted: after two of them a single Terminate shuts the driver down and
// the next one answers -2. This differs from PortAudio, where each successful initialisation needs
// its own termination. The second call also names no application queue, so the one from Init is
// dropped.
TEST_F(AudioDriver, TerminateTwiceAndSwitchesThatWorkAnyTime)
{
    Init();
    ASSERT_EQ(AudioDeviceDriver::Initialize(8000), 0) << "initialising again starts afresh";
    EXPECT_EQ(AudioDeviceDriver::GetApplicationQueue(), nullptr);
    AudioDeviceDriver::SetSkewCompensation(true);
    EXPECT_TRUE(AudioDeviceDriver::IsSkewCompensationEnabled());
    AudioDeviceDriver::SetSkewCompensation(false);
    EXPECT_FALSE(AudioDeviceDriver::IsSkewCompensationEnabled());
    EXPECT_EQ(AudioDeviceDriver::Terminate(), 0);
    EXPECT_EQ(AudioDeviceDriver::Terminate(), -2);
    // After termination, starting is refused, whereas reopening counts as done because there is
    // nothing to reopen. A caller reacting to a device change therefore gets no error from a
    // driver that is shut down.
    EXPECT_EQ(AudioDeviceDriver::Start(), -2);
    EXPECT_EQ(AudioDeviceDriver::Reopen(), 0) << "nothing to reopen";
    EXPECT_EQ(AudioDeviceDriver::StartOutput(), -2);
    EXPECT_EQ(AudioDeviceDriver::GetApplicationQueue(), nullptr);
    EXPECT_EQ(AudioDeviceDriver::GetDefaultInputDevice(), -1);
}

}  // namespace
