// The section "audio": its keys, the devices it selects in the real engine on the ALSA test devices, the
// ring and ringback it plays as calls ring in and out, and what those sounds put on the devices.
#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_device_driver.h"
#include "audio_engine_fixture.h"
#include "foundation/audio_options.h"
#include "foundation/level_range.h"
#include "foundation/localisation.h"
#include "foundation/sound_queue.h"
#include "settings_fixture.h"

namespace {

using audio_test::FindDevice;
using audio_test::ReadRaw;
using audio_test::WaitFor;
using V = std::vector<std::string>;

// Stand-ins for the phone model's calls: the section only compares their addresses.
CCall* Call(int which)
{
    static char calls[4];
    return reinterpret_cast<CCall*>(&calls[which]);
}

// The three device messages of the language file, served from memory as the skin would.
const char* kLanguage = R"(<literals used_language="english">
  <texts>
    <error_input_device_cannot_set>The input device '%1' cannot be selected.</error_input_device_cannot_set>
    <error_output_device_cannot_set>The output device '%1' cannot be selected.</error_output_device_cannot_set>
    <error_ring_device_cannot_set>The ringing device '%1' cannot be selected.</error_ring_device_cannot_set>
  </texts>
</literals>)";

// Loads the language above for the test's life; afterwards no language is loaded.
class LanguageGuard {
public:
    // The opener has to be in place before LoadLanguage, which reads the text through it.
    LanguageGuard()
    {
        Serve(kLanguage);
        EXPECT_TRUE(LoadLanguage("english")) << ToUtf8(GetLanguageError());
    }
    // The opener is removed last because the load that drops the language still needs it.
    ~LanguageGuard()
    {
        Serve("<not_literals/>");  // a rejected file leaves no language
        LoadLanguage("english");
        SetSkinFileOpener(nullptr);
    }

private:
    // The opener ignores the requested name and returns the same text for any file. It holds its
    // own copy of the text, so it can be called after Serve has returned.
    static void Serve(std::string text)
    {
        SetSkinFileOpener([text](const wxString&) -> std::unique_ptr<wxInputStream> {
            // wxMemoryInputStream reads from the caller's buffer without copying it, so the bytes
            // must live as long as the stream.
            auto* bytes = new std::string(text);
            // The base class is constructed before any member, so a string held by value would not
            // exist yet when the base needs its data. The string is allocated first instead, and
            // the stream deletes it.
            struct Owned : wxMemoryInputStream {
                explicit Owned(std::string* data) : wxMemoryInputStream(data->data(), data->size()), held(data) {}
                ~Owned() override { delete held; }
                std::string* held;
            };
            return std::make_unique<Owned>(bytes);
        });
    }
};

// A settings file holding only the section, under the root "options" as in Config.xml.
class AudioFile : public CPersistent {
public:
    // Only a reference is kept, so the options must outlive this object. The tests use it as a
    // temporary for a single load or save.
    explicit AudioFile(CAudioOptions& options) : m_options(options) {}
    void Exchange(CPropertyBag& bag, bool save) override { m_options.ExchangeChild(bag, "audio", save); }

private:
    CAudioOptions& m_options;
};

// Loads `xml` (an "audio" element) into `options` through the settings file code.
void Load(CAudioOptions& options, const TempDir& dir, const std::string& xml)
{
    // Each call overwrites the same Config.xml, so a later load in the same test sees only the new
    // element.
    const std::string path = dir.File("Config.xml");
    WriteText(path, "<options>" + xml + "</options>");
    AudioFile(options).ExchangeFile(path, "options", false);
}

// ------------------------------------------------------------ keys

class AudioKeys : public SettingsTest {};

// Three states are compared: as constructed, after a load, and as saved. The defaults, such as
// volume 50 and echo cancellation on, come from loading a file without those keys and not from the
// constructor.
TEST_F(AudioKeys, DefaultsOnLoadAndEveryKeyWrittenInOrder)
{
    CAudioOptions options;
    EXPECT_FALSE(options.useEchoCancellation) << "construction values are false, 0 and empty";
    EXPECT_EQ(options.inputVolume.Get(), 0);
    EXPECT_FALSE(options.GetRingWhileTalking());

    // Both switches are turned on so that finding them off below shows the load resetting them.
    options.SetSpeakerMode(true);
    options.SetMuted(true);
    // The one key here is not among the section's own, so each known key is missing and takes its
    // default.
    Load(options, dir, "<audio><ring_device>hw:1</ring_device></audio>");
    EXPECT_TRUE(options.IsChanged());
    EXPECT_EQ(options.inputDevice.Get(), "");
    EXPECT_FALSE(options.useMicBoost);
    EXPECT_TRUE(options.useEchoCancellation);
    EXPECT_FALSE(options.useAudioEnhancement);
    EXPECT_EQ(options.inputVolume.Get(), 50);
    EXPECT_EQ(options.outputVolume.Get(), 50);
    EXPECT_FALSE(options.disableDtmfSounds);
    EXPECT_FALSE(options.IsSpeakerMode()) << "hands-free ends with every load";
    EXPECT_FALSE(options.IsMuted());
    EXPECT_TRUE(options.GetRingWhileTalking());

    // A non-ASCII name checks that the text is written to the file as UTF-8.
    options.outputDevice = wxString::FromUTF8("Lautsprecher \xc3\xa4");
    options.outputVolume = 70;
    options.SetSpeakerMode(true);
    const std::string path = dir.File("Config.xml");
    AudioFile(options).ExchangeFile(path, "options", true);
    EXPECT_TRUE(options.IsSpeakerMode()) << "a save leaves hands-free alone";
    // The whole file is compared, so adding, renaming or reordering a key of the section changes
    // this text. Empty values and values equal to their defaults are written too.
    EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options>\n <audio>\n"
                              "  <input_device></input_device>\n"
                              "  <output_device>Lautsprecher \xc3\xa4</output_device>\n"
                              "  <ringing_device></ringing_device>\n"
                              "  <speaker_device></speaker_device>\n"
                              "  <use_mic_boost>0</use_mic_boost>\n"
                              "  <use_echo_cancellation>1</use_echo_cancellation>\n"
                              "  <use_audio_enhancement>0</use_audio_enhancement>\n"
                              "  <ring_tone_file></ring_tone_file>\n"
                              "  <input_volume>50</input_volume>\n"
                              "  <output_volume>70</output_volume>\n"
                              "  <disable_dtmf_sounds>0</disable_dtmf_sounds>\n"
                              "  <ring_device>hw:1</ring_device>\n"
                              " </audio>\n</options>\n")
        << "a key this program does not know is kept after its own";
}

// The range is the highest level minus the lowest, and the last value is the newest level's
// distance above the lowest. For -20, -30, -10 that is -10 - (-30) = 20 for both; with -25 as the
// newest level the range is 10 and the last value 5.
TEST_F(AudioKeys, TheLevelRangeTracker)
{
    struct Row {
        const char* name;
        // Levels at or below -100 must leave both results alone: had -100 counted after -20, the
        // range would be 80. In the last row a plain minimum and maximum of 0 and -10 would give
        // 10, but the expected range is 0.
        std::vector<double> levels;  // NAN resets
        double range;
        double last;
    } rows[] = {
        {"fresh", {}, 0, 0},
        {"first level starts the range", {-20}, 0, 0},
        {"-20, -30, -10", {-20, -30, -10}, 20, 20},
        {"a level between", {-20, -30, -25}, 10, 5},
        {"silence is ignored", {-20, -30, -10, -120}, 20, 20},
        {"-100 is silence too", {-20, -100}, 0, 0},
        {"after a reset the next level is the first", {-20, -30, NAN, -50}, 0, 0},
        {"a minimum of 0 makes the next level the first", {0, -10}, 0, 0},
    };
    for (const Row& row : rows) {
        CLevelRange range;
        // A NaN is not equal even to itself, so the marker has to be recognised with isnan.
        for (double level : row.levels)
            std::isnan(level) ? range.Reset() : range.Add(level);
        EXPECT_EQ(range.GetRange(), row.range) << row.name;
        EXPECT_EQ(range.GetLast(), row.last) << row.name;
    }
}

// ------------------------------------------------------------ sounds on the stand-in engine

class AudioSoundsOnStandIn : public SettingsWithEngineDouble {
protected:
    // The ring is the first sound InitSounds registers, the ringback the second, then the key tones.
    static constexpr EngineHandle kRing = EngineTableDouble::kFirstSoundHandle;
    // These sums rely on the double numbering sounds one after another in the order of
    // registration. With the first handle at 500 the ringback is 501 and key k is 502 + k, so a
    // changed order in InitSounds breaks them.
    static constexpr EngineHandle kRingback = kRing + 1;
    static constexpr EngineHandle kKeyTone0 = kRing + 2;

    // "ring" / "ringback" for each sound whose last play or stop was a play.
    std::vector<std::string> Playing()
    {
        // The handle's text is the key, so each later call for a sound replaces the earlier one.
        // The map is sorted, which puts 500 before 501 and makes the order of the result fixed.
        std::map<std::string, std::string> last;
        for (const SlotCall& call : EngineTableDouble::Instance().Calls())
            if (call.slot == "PlaySound" || call.slot == "StopSound")
                last[call.args[0]] = call.slot == "PlaySound" ? call.Text() : "";
        // An empty entry stands for a stop, so only sounds still playing are returned, each as the
        // full text of its PlaySound call, device argument included.
        std::vector<std::string> playing;
        for (const auto& [sound, play] : last)
            if (!play.empty())
                playing.push_back(play);
        return playing;
    }
};

TEST_F(AudioSoundsOnStandIn, InitSoundsRegistersTheRingTheRingbackAndSixteenKeyTones)
{
    CAudioOptions options;
    options.InitSounds();
    // The first three arguments give the length: 19200 / 2 / 8000 = 1.2 seconds for the ring, 1.0
    // for the ringback and 0.3 for a key tone. The last is the pause in milliseconds before a
    // repeat, so the ring starts again every 1.2 + 5 = 6.2 seconds and the ringback every 1 + 3 =
    // 4.
    V expected{"CreateSound(19200, 2, 8000, 1, 5000)", "CreateSound(16000, 2, 8000, 1, 3000)"};
    for (int key = 0; key < 16; ++key)
        expected.push_back("CreateSound(4800, 2, 8000, 0, 0)");
    EXPECT_EQ(Slots(), expected);
    EXPECT_EQ(options.GetRingSound().GetId(), kRing);
    EXPECT_EQ(options.GetRingbackSound().GetId(), kRingback);
    // Key 15 is the last one, and one past it gives null, so a caller with an unchecked key has to
    // test the pointer.
    EXPECT_EQ(options.GetKeyTone(15)->GetId(), kKeyTone0 + 15);
    EXPECT_EQ(options.GetKeyTone(16), nullptr);
}

// Each row applies its steps in order and checks only what is left playing at the end. A ringing
// call takes precedence over a ringback, and a current call silences the ring only while
// ring-while-talking is off.
TEST_F(AudioSoundsOnStandIn, WhatRingsAfterEachChange)
{
    using Step = std::function<void(CAudioOptions&)>;
    // These helpers return steps that run later, in the loop, so each step captures the call
    // number by value.
    auto ringIn = [](int c) { return Step([c](CAudioOptions& o) { o.AddRingingCall(Call(c)); }); };
    auto ringInEnds = [](int c) { return Step([c](CAudioOptions& o) { o.RemoveRingingCall(Call(c)); }); };
    auto ringOut = [](int c) { return Step([c](CAudioOptions& o) { o.AddRingbackCall(Call(c)); }); };
    auto ringOutEnds = [](int c) { return Step([c](CAudioOptions& o) { o.RemoveRingbackCall(Call(c)); }); };
    // A negative number stands for having no current call.
    auto current = [](int c) { return Step([c](CAudioOptions& o) { o.SetCurrentCall(c < 0 ? nullptr : Call(c)); }); };
    // A load turns ring-while-talking on, so in a row this step has to come before the one that
    // turns it off.
    const Step loaded = [this](CAudioOptions& o) { Load(o, dir, "<audio/>"); };
    const Step noRingWhileTalking = [](CAudioOptions& o) { o.SetRingWhileTalking(false); };
    const std::string ring = "PlaySound(500, 1)";      // the ringing device
    const std::string ringback = "PlaySound(501, 0)";  // the playback device
    // The two "talking" rows with no switch step differ only in the load: without it the flag
    // still has its construction value, false, and the ring stays silent. The row where the call
    // becomes current last keeps ringing, because SetCurrentCall by itself does not decide again
    // what plays.
    struct Row {
        const char* name;
        std::vector<Step> steps;
        V playing;
    } rows[] = {
        {"nothing rings", {loaded}, {}},
        {"a call rings in", {loaded, ringIn(0)}, {ring}},
        {"a call rings out", {loaded, ringOut(0)}, {ringback}},
        {"in and out: only the ring", {loaded, ringOut(1), ringIn(0)}, {ring}},
        {"two ring in, one is answered: the ring goes on", {loaded, ringIn(0), ringIn(1), ringInEnds(0)}, {ring}},
        {"the last one ringing in goes while one rings out: the ringback starts",
         {loaded, ringIn(0), ringIn(1), ringOut(2), ringInEnds(0), ringInEnds(1)},
         {ringback}},
        {"the call rung out is answered", {loaded, ringOut(0), ringOutEnds(0)}, {}},
        {"talking, never loaded: no ring while talking", {current(3), ringIn(0)}, {}},
        {"talking, loaded: rings while talking", {loaded, current(3), ringIn(0)}, {ring}},
        {"talking with ring-while-talking off", {loaded, noRingWhileTalking, current(3), ringIn(0)}, {}},
        {"the current call only counts at the next change",
         {loaded, noRingWhileTalking, ringIn(0), current(3)},
         {ring}},
        {"talking with the switch off stops the ringback too when a call rings in",
         {loaded, noRingWhileTalking, current(3), ringOut(1), ringIn(0)},
         {}},
    };
    for (const Row& row : rows) {
        CAudioOptions options;
        // The sounds have to be registered before the first step, since playing needs their
        // handles.
        options.InitSounds();
        EngineTableDouble::Instance().ClearCalls();
        for (const Step& step : row.steps)
            step(options);
        EXPECT_EQ(Playing(), row.playing) << row.name;
        // Every row expects the handles 500 and 501, so the double starts over, and is initialised
        // again, before the next row registers its sounds.
        EngineTableDouble::Instance().Reset();
        ASSERT_EQ(EngineApi().InitializeLibrary(nullptr, 5060, 4569), 0);
    }
}

// The sounds are reconsidered only when a list of calls really changes, so a repeated notification
// does not start the ring again from its beginning.
TEST_F(AudioSoundsOnStandIn, RepeatedAddsAndRemovesOfAbsentCallsChangeNothing)
{
    CAudioOptions options;
    Load(options, dir, "<audio/>");
    options.InitSounds();
    options.AddRingingCall(Call(0));
    // The play caused by the first add is dropped from the record, so whatever appears below comes
    // from the calls that should do nothing.
    EngineTableDouble::Instance().ClearCalls();
    options.AddRingingCall(Call(0));
    options.RemoveRingingCall(Call(1));
    options.RemoveRingbackCall(Call(0));
    options.SetCurrentCall(Call(2));
    EXPECT_EQ(Slots(), V{}) << "no list changed, so no sound was touched";
    options.RemoveRingingCall(Call(0));
    // With both lists empty nothing may sound, so both are stopped, even the ringback that was not
    // playing.
    EXPECT_EQ(Slots(), (V{"StopSound(500, 1)", "StopSound(501, 0)"}));
}

// Playing and queueing follow different rules: a played tone cuts off the one before it, while
// queued tones wait their turn and go in as call input.
TEST_F(AudioSoundsOnStandIn, KeyTonesPlayOneAtATimeAndQueueIntoTheCall)
{
    CAudioOptions options;
    options.InitSounds();
    EngineTableDouble::Instance().ClearCalls();
    // Key 5 has the handle 502 + 5 = 507 and key 11 has 513, which gives the stop of 507 between
    // the two plays.
    options.PlayDtmfTone(5);
    options.PlayDtmfTone(11);
    options.PlayDtmfTone(16);
    options.PlayDtmfTone(-1);
    EXPECT_EQ(Slots(), (V{"PlaySound(507, 0)", "StopSound(507, 0)", "PlaySound(513, 0)"}))
        << "the tone before stops; keys outside 0 to 15 are ignored";

    EngineTableDouble::Instance().ClearCalls();
    // Keys 1 and 2 have the handles 503 and 504. Key 99 is dropped, so the length below is 2, and
    // that count includes the tone now playing.
    options.QueueDtmfTone(1);
    options.QueueDtmfTone(2);
    options.QueueDtmfTone(99);
    EXPECT_EQ(Slots(), V{"StartPlaybackAsInput(503, 0)"}) << "the second waits for the end of the first";
    EXPECT_EQ(GetSoundQueueLength(), 2u);
    // The test itself reports the end of a sound here. The notice removes the finished tone and
    // starts the next, so the queue moves on only when it arrives.
    OnSoundQueueFinished(503);
    EXPECT_EQ(Slots(), (V{"StartPlaybackAsInput(503, 0)", "StartPlaybackAsInput(504, 0)"}));
    OnSoundQueueFinished(504);
    EXPECT_EQ(GetSoundQueueLength(), 0u);
}

TEST_F(AudioSoundsOnStandIn, ApplyPushesTheSwitchesOnceAndNeverTheVolumes)
{
    CAudioOptions options;
    // The switches are given values other than their defaults, and "yes" is accepted as true just
    // as 1 is.
    Load(options, dir,
         "<audio><use_mic_boost>1</use_mic_boost><use_echo_cancellation>0</use_echo_cancellation>"
         "<use_audio_enhancement>yes</use_audio_enhancement><input_volume>10</input_volume></audio>");
    options.Apply(false);
    EXPECT_EQ(Slots({"EnableMicBoost", "EnableEchoCancellation", "EnableAudioEnhancement"}),
              (V{"EnableMicBoost(1)", "EnableEchoCancellation(0)", "EnableAudioEnhancement(1)"}));
    EXPECT_EQ(lines.back(), "3 Audio options applied.");
    // Apply clears the changed flag, which is why the same call a moment later sends nothing to
    // the engine until it is forced.
    EXPECT_FALSE(options.IsChanged());
    EngineTableDouble::Instance().ClearCalls();
    options.Apply(false);
    EXPECT_EQ(Slots(), V{}) << "unchanged";
    options.Apply(true);
    EXPECT_EQ(Slots({"EnableMicBoost"}).size(), 1u) << "forced";
}

// ------------------------------------------------------------ the real engine

class AudioOnEngine : public AudioEngineTest {};

TEST_F(AudioOnEngine, DevicesAreSelectedByNameOrFallBackToTheDefault)
{
    StartEngine();
    LanguageGuard language;
    // The volumes belong to the main window and the wizard: Apply must not reach them.
    static int volumeCalls;
    // A static keeps its value if the test is run again in the same process, so it is set to zero
    // here.
    volumeCalls = 0;
    EngineApi().SetInputVolume = [](double) -> long { return ++volumeCalls, 0; };
    EngineApi().SetOutputVolume = [](double) -> long { return ++volumeCalls, 0; };

    // The engine's defaults are read before any row selects a device, to have them for comparison.
    const int defaultInput = EngineApi().GetAudioDefaultInput();
    const int defaultOutput = EngineApi().GetAudioDefaultOutput();
    // All rows share one running engine, so a selection from one row is still there when the next
    // begins. The row with the absent microphone follows one that selected kq_microphone, so it
    // also shows that Apply goes back to the default.
    struct Row {
        const char* name;
        std::string xml;
        bool handsFree;
        V selected;     // input, output, ringing as logged
        V engine;       // the devices the engine has, by name ("" for its defaults)
        V messages;     // level 0
    } rows[] = {
        {"a fresh configuration runs on the defaults",
         "<audio/>",
         false,
         {"default", "default", "default"},
         {"", "", ""},
         {"0 The input device '' cannot be selected.", "0 The output device '' cannot be selected.",
          "0 The ringing device '' cannot be selected."}},
        {"every device by name",
         "<audio><input_device>kq_microphone</input_device><output_device>kq_speaker</output_device>"
         "<ringing_device>kq_ringer_file</ringing_device></audio>",
         false,
         {"kq_microphone", "kq_speaker", "kq_ringer_file"},
         {"kq_microphone", "kq_speaker", "kq_ringer_file"},
         {}},
        {"a device that is not there",
         "<audio><input_device>kq_nowhere</input_device><output_device>kq_speaker</output_device></audio>",
         false,
         {"default", "kq_speaker", "default"},
         {"", "kq_speaker", ""},
         {"0 The input device 'kq_nowhere' cannot be selected.", "0 The ringing device '' cannot be selected."}},
        {"hands-free plays on the speaker device",
         "<audio><output_device>kq_speaker</output_device><speaker_device>kq_ringer_file</speaker_device></audio>",
         true,
         {"default", "kq_ringer_file", "default"},
         {"", "kq_ringer_file", ""},
         {"0 The input device '' cannot be selected.", "0 The ringing device '' cannot be selected."}},
        {"hands-free without a speaker device takes the default playback device",
         "<audio><input_device>kq_microphone</input_device><output_device>kq_speaker</output_device>"
         "<ringing_device>kq_speaker</ringing_device></audio>",
         true,
         {"kq_microphone", "default", "kq_speaker"},
         {"kq_microphone", "", "kq_speaker"},
         {"0 The output device '' cannot be selected."}},
    };
    for (const Row& row : rows) {
        CAudioOptions options;
        Load(options, dir, row.xml);
        // This has to follow the load, which ends hands-free.
        options.SetSpeakerMode(row.handsFree);
        // Lines logged by the load are dropped, so the checks below see only those of Apply.
        lines.clear();
        // No force is needed: the load has left the section marked as changed.
        options.Apply(false);
        EXPECT_EQ(V({ToUtf8(options.GetSelectedInputDevice()), ToUtf8(options.GetSelectedOutputDevice()),
                     ToUtf8(options.GetSelectedRingingDevice())}),
                  row.selected)
            << row.name;
        // The lines must come in this order, input, output, ringing, and exactly once each.
        EXPECT_EQ(LinesStartingWith("3 Selected "),
                  (V{"3 Selected input audio device = " + row.selected[0],
                     "3 Selected output audio device = " + row.selected[1],
                     "3 Selected ringing audio device = " + row.selected[2]}))
            << row.name;
        EXPECT_EQ(LinesStartingWith("0 "), row.messages) << row.name;
        EXPECT_EQ(lines.back(), "3 Audio options applied.") << row.name;
        // An empty name means that the engine's own default is expected, which differs for input
        // and output; any other name is looked up among the engine's devices.
        auto wanted = [](const std::string& name, int fallback) { return name.empty() ? fallback : FindDevice(name); };
        EXPECT_EQ(EngineApi().GetSelectedInputDevice(), wanted(row.engine[0], defaultInput)) << row.name;
        EXPECT_EQ(EngineApi().GetSelectedOutputDevice(), wanted(row.engine[1], defaultOutput)) << row.name;
        EXPECT_EQ(EngineApi().GetSelectedRingingDevice(), wanted(row.engine[2], defaultOutput))
            << row.name << ": the ringing device falls back to the default playback device";
    }
    EXPECT_EQ(volumeCalls, 0);
}

TEST_F(AudioOnEngine, TheSwitchesReachTheDriver)
{
    StartEngine();
    CAudioOptions options;
    // The first half turns the switch on and the second turns it off, so a fixed state in the
    // driver could not satisfy both.
    Load(options, dir, "<audio><use_audio_enhancement>1</use_audio_enhancement></audio>");
    options.Apply(false);
    EXPECT_TRUE(VlmMedia::AudioDeviceDriver::IsSkewCompensationEnabled());
    options.useAudioEnhancement = false;
    // Applying by force makes the result independent of whether the direct assignment marked the
    // section as changed.
    options.Apply(true);
    EXPECT_FALSE(VlmMedia::AudioDeviceDriver::IsSkewCompensationEnabled());
}

// What each call sound puts on its device, read back from the device's file.
TEST_F(AudioOnEngine, RingRingbackAndKeyToneOnTheirDevices)
{
    using VlmMedia::AudioDeviceDriver;
    // The rates are needed to turn seconds into samples and bytes when the recorded files are
    // measured.
    constexpr int kSpeakerRate = 48000;  // the test devices' rate at an 8 kHz mix
    constexpr int kRingingRate = 8000;   // kq_ringer_file keeps the sounds' own rate
    // The period is the burst plus the pause set at registration, 1.2 + 5 = 6.2 for the ring, and
    // peaks holds the two frequencies in Hz expected in each burst.
    struct Row {
        const char* name;
        std::function<void(CAudioOptions&)> start;
        std::function<void(CAudioOptions&)> stop;  // null: it ends by itself
        bool onRingingDevice;
        double seconds;      // each burst
        double period;       // from one burst to the next; 0 for a sound that plays once
        std::pair<int, int> peaks;
    } rows[] = {
        {"the ring", [](CAudioOptions& o) { o.AddRingingCall(Call(0)); },
         [](CAudioOptions& o) { o.RemoveRingingCall(Call(0)); }, true, 1.2, 6.2, {440, 480}},
        {"the ringback", [](CAudioOptions& o) { o.AddRingbackCall(Call(0)); },
         [](CAudioOptions& o) { o.RemoveRingbackCall(Call(0)); }, false, 1.0, 4.0, {220, 240}},
        {"key tone 5", [](CAudioOptions& o) { o.PlayDtmfTone(5); }, nullptr, false, 0.3, 0, {770, 1336}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Recordings from the row before would be counted as this row's sound, and their size
        // would end the wait too early.
        std::filesystem::remove(speakerFile);
        std::filesystem::remove(ringingFile);
        // Recording is set up before the engine starts, and Apply then selects the named devices
        // before a sound is started on them.
        RecordDevices();
        StartEngine();
        CAudioOptions options;
        Load(options, dir,
             "<audio><output_device>kq_speaker</output_device><ringing_device>kq_ringer_file</ringing_device>"
             "</audio>");
        options.Apply(false);
        options.InitSounds();
        const std::string& file = row.onRingingDevice ? ringingFile : speakerFile;
        const int rate = row.onRingingDevice ? kRingingRate : kSpeakerRate;
        row.start(options);
        if (row.stop) {
            // Two whole periods and the third burst, then it stops.
            const auto bytes = static_cast<uintmax_t>((2 * row.period + row.seconds) * rate * 2);
            // The growing file serves as the clock, so the stop depends on what was really written
            // and not on a fixed delay. The long limit leaves room for more than 13 seconds of
            // ring.
            ASSERT_TRUE(WaitFor([&] { return FileSize(file) >= bytes; }, std::chrono::seconds(60)));
            row.stop(options);
        }
        // Both tables must be free of streams before the library stops. For the key tone, which
        // has no stop step, this is also the wait for its natural end.
        ASSERT_TRUE(WaitFor([] {
            return AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kPlaybackTable) == 0 &&
                   AudioDeviceDriver::GetStreamCount(AudioDeviceDriver::kRingingTable) == 0;
        }));
        ASSERT_EQ(StopLibrary(), 0);

        const std::vector<int16_t> played = ReadRaw(file);
        const auto runs = SoundRuns(played, rate);
        // Two bursts are enough to measure the period, so a third one cut short by the stop does
        // no harm.
        ASSERT_GE(runs.size(), row.stop ? 2u : 1u);
        if (!row.stop)
            EXPECT_EQ(runs.size(), 1u) << "once";
        // The length is in samples, 1.2 * 8000 = 9600 for the ring, and the window is 10 ms, 80
        // samples at that rate. Lengths and distances may differ by two windows, here 160 samples.
        const double burst = row.seconds * rate;
        const double window = rate / 100.0;
        for (size_t i = 0; i < (row.stop ? 2u : 1u); ++i) {
            EXPECT_NEAR(static_cast<double>(runs[i].second - runs[i].first), burst, 2 * window) << "burst " << i;
            // One window is left out at each end, so that the frequencies are measured inside the
            // tone and not across its edges. Of a 9600-sample ring, 9440 samples remain.
            const size_t from = runs[i].first + static_cast<size_t>(window);
            const size_t count = runs[i].second - runs[i].first - static_cast<size_t>(2 * window);
            const auto peaks = TwoPeaks(played.data() + from, count, rate);
            EXPECT_NEAR(peaks.first, row.peaks.first, 2) << "burst " << i;
            EXPECT_NEAR(peaks.second, row.peaks.second, 2) << "burst " << i;
        }
        if (row.stop) {
            // The distance runs from start to start, so it covers the burst and the pause: 6.2 *
            // 8000 = 49600 samples for the ring.
            EXPECT_NEAR(static_cast<double>(runs[1].first - runs[0].first), row.period * rate, 2 * window);
        }
        // The other file was recorded at the other device's rate, so file and rate are swapped
        // together.
        const std::string& other = row.onRingingDevice ? speakerFile : ringingFile;
        EXPECT_TRUE(SoundRuns(ReadRaw(other), row.onRingingDevice ? kSpeakerRate : kRingingRate).empty())
            << "nothing on the other device";
        // The next row starts an engine of its own, so this one is detached first.
        DetachEngine();
    }
}

}  // namespace
