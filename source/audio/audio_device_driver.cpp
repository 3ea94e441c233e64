// The audio device driver: device streams, stream tables, the per-buffer mix and the virtual clock.
#include "audio/audio_device_driver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "audio/alsa_mixer.h"
#include "audio/audio_level_accumulator.h"
#include "audio/audio_thread.h"
#include "audio/media_stream_container.h"
#include "audio/media_stream_source.h"
#include "audio/playback_finished_event.h"
#include "audio/sound_library_messages.h"
#include "audio/clock_followers.h"
#include "audio/virtual_audio.h"
#include "core/log.h"
#include "core/time_utils.h"
#include "dsp/device_rate_converter.h"
#include "dsp/echo_canceller.h"
#include "dsp/skew_compensator.h"

namespace VlmMedia {

namespace {

// Suggested latency of every device stream: short enough for a call, long
// enough that ALSA devices do not underrun on a loaded desktop.
constexpr double kDefaultLatency = 0.05;
// The echo canceller is built for this latency until the devices report theirs.
constexpr double kInitialEchoLatency = 0.05;
// Latencies below this count as "not reported".
constexpr double kLatencyFloor = 1e-5;
// Every device buffer carries 20 ms of audio.
constexpr int kBuffersPerSecond = 50;
// The largest block a callback handles, in samples: 200 ms at 48 kHz.
constexpr uint32_t kMaxBlock = 9600;
// Levels reach the GUI at most this often.
constexpr uint64_t kLevelIntervalMs = 120;
// The level of a capture path nobody listens to.
constexpr double kNoCaptureDb = -1000.0;
// The level posted when a device stream stops.
constexpr double kStoppedDb = -99.0;
// Drift below this many samples is left alone: stretching costs more than it helps.
constexpr double kDriftThreshold = 60.0;
// The shortest run a drift correction inserts or removes.
constexpr int kMinimumStretch = 20;
// Device names are compared on this many characters when devices are found again.
constexpr size_t kDeviceNameLength = 127;
// The rungs of the rate ladder that need a converter to the mixing rate.
struct Rung {
    // Device rate in samples per second.
    int rate;
    // Samples in one 20 ms device buffer at that rate: 48000 / 50 = 960 and 44100 / 50 = 882.
    int frames;
};
// Tried in this order by CreateStreams, which stops at the first rate at which the devices open.
constexpr Rung kConvertedRungs[] = {{48000, 960}, {44100, 882}};

// Which tables each device stream carries, by stream layout: capture stream,
// playback stream, ringing stream. Layout 255 means none recorded.
constexpr uint8_t kNoLayout = 255;
// Row numbers into Layout::carries. They name device streams and are not table numbers.
constexpr int kCaptureCarrier = 0, kPlaybackCarrier = 1, kRingingCarrier = 2;
struct Layout {
    // True when the device stream in the first index mixes or feeds the table in the second. In
    // each layout below a table has exactly one carrier, which IsStreamStopped relies on when it
    // stops at the first match.
    bool carries[3][AudioDeviceDriver::kTableCount];  // [device stream][table]
};
// Tables: playback, ringing, capture.
constexpr Layout kLayouts[4] = {
    // 0: one duplex stream carries everything.
    {{{true, true, true}, {false, false, false}, {false, false, false}}},
    // 1: capture stream; playback stream with the ringing table.
    {{{false, false, true}, {true, true, false}, {false, false, false}}},
    // 2: duplex stream with playback and capture; ringing stream.
    {{{true, false, true}, {false, false, false}, {false, true, false}}},
    // 3: capture, playback and ringing streams.
    {{{false, false, true}, {true, false, false}, {false, true, false}}},
};

// The figure a level of zero converts to, so a stopped direction is reported just like one that
// carries silence.
double SilenceDb()
{
    return AudioLevelAccumulator::ToDecibels(0.0);
}

// All state of the driver. Where both are needed, the device lock is taken before the table lock.
// The callbacks take the table, speaker, playback and queue locks but not the device lock:
// stopping a device stream waits for its callback while the device lock is held, so a callback
// waiting for that lock would never end. For the same reason no stream may be stopped with the
// table lock held.
struct DriverState {
    // Device lock (outer). Guards everything below up to the table lock.
    std::recursive_mutex deviceMutex;
    // Called by CreateStreams, with the device lock held, once an input or output mixer has been
    // opened.
    std::function<void()> mixersOpened;
    // PortAudio device indexes, -1 until the library is open. They hold only while the library
    // runs, which is why Reopen finds the devices again by name.
    int selectedInput = -1;
    int selectedOutput = -1;
    int selectedRinging = -1;
    // Channel layout with which OpenStream last succeeded. The callback reads it to know whether
    // to convert between mono and stereo.
    bool inMono = true;
    bool outMono = true;
    // Kept apart from outMono, and atomic, because the ringing callback reads it on its own device
    // stream.
    std::atomic<bool> ringMono{false};
    // Index into kLayouts, or kNoLayout while no device streams are open, which includes running
    // on the virtual clock.
    uint8_t streamLayout = kNoLayout;
    // Rate the devices run at. It can differ from mixingRate, in which case resample converts
    // between the two.
    int actualSampleRate = 8000;
    // Samples per device buffer, counted at the device rate.
    int samplesPerFrame = 128;
    PaStream* inStream = nullptr;
    PaStream* outStream = nullptr;
    PaStream* ringStream = nullptr;
    // One mixer per open device stream. A duplex stream has only the input one, so the volume
    // calls fall back from one mixer to the other.
    std::unique_ptr<AudioMixer> inMixer;
    std::unique_ptr<AudioMixer> outMixer;
    std::unique_ptr<AudioMixer> ringMixer;
    AudioMixerFactory mixerFactory;
    bool initialized = false;
    // The sound library lists the devices as it starts, which takes long:
    // it starts when something first needs a device.
    bool libraryOpen = false;
    // True from a successful CreateStreams until CloseStreams, with real devices and with the
    // virtual clock alike.
    bool created = false;
    // The boost last asked for. It is kept even without a mixer, so that Reopen can apply it
    // again.
    int boostSetting = 0;
    std::unique_ptr<AudioThread> audioThread;
    std::unique_ptr<VirtualAudio> virtualAudio;
    // Null when the devices run at the mixing rate and no conversion is needed.
    std::unique_ptr<DeviceRateConverter> resample;
    std::unique_ptr<EchoCanceller> echoCanceller;
    bool echoEnabled = false;
    // The speaker history has one writer and one reader; emptying it touches
    // both sides, so the playback half's writes and the capture half's
    // flush take this briefly.
    std::mutex echoSpeakerMutex;
    // While this is set, CreateStreams passes over 48 kHz. It is cleared there when the devices do
    // not open at 44.1 kHz.
    CallManagerExtEcInitFn extInit = nullptr;
    CallManagerExtEcVersionFn extVersion = nullptr;
    CallManagerExtEcBlockFn extSpeaker = nullptr;
    CallManagerExtEcBlockFn extMic = nullptr;
    CallManagerExtEcCloseFn extClose = nullptr;

    // Read by the callbacks without a lock.
    std::atomic<int> mixingRate{0};
    // Started flags, one per direction. The start calls set them before the stream runs, and both
    // the stop calls and a callback that finds no streams left clear them.
    std::atomic<bool> inStarted{false};
    std::atomic<bool> outStarted{false};
    std::atomic<bool> ringStarted{false};
    std::atomic<bool> running{false};
    // True while ringing has a device stream of its own. The main callback then leaves the ringing
    // table alone, so a ring is not mixed twice.
    std::atomic<bool> auxStream{false};
    std::atomic<bool> inMuted{false};
    std::atomic<bool> outMuted{false};
    std::atomic<bool> ringMuted{false};
    std::atomic<bool> extEcInitialized{false};
    std::atomic<bool> skewEnabled{false};
    // Resets that the capture half performs itself before its next block,
    // so the state it owns is never changed under it.
    std::atomic<bool> skewResetRequested{false};
    std::atomic<bool> echoResetRequested{false};
    // Tick of the last level report. A callback claims the next slot by exchanging this value, so
    // two device streams do not both report.
    std::atomic<uint64_t> lastNotificationTime{0};
    // Where the callbacks read the time; null: the tick count.
    std::atomic<AudioDeviceDriver::CallbackClock> callbackClock{nullptr};
    // Capture streams that took the last captured block; the levels posted
    // by a playback-only device stream use it for the input level.
    std::atomic<int> lastAccepted{0};
    AudioLevelAccumulator inAcc;
    AudioLevelAccumulator outAcc;
    SkewCompensator inputSkew{8000};  // used by the capture half only

    // Table lock (inner).
    std::recursive_mutex streamsMutex;
    // Owning pointers, one row of kMaxStreams entries per table. The used entries sit at the front
    // of their row and the rest are null, so every removal has to close the gap.
    std::array<MediaStreamContainer*, AudioDeviceDriver::kTableCount * AudioDeviceDriver::kMaxStreams> streams{};
    std::array<uint8_t, AudioDeviceDriver::kTableCount> streamsCount{};
    // One pull buffer per table entry, used under the table lock. Left
    // uninitialised: a stream's playout fills the part it is given before
    // anything reads it, so only the pages of the streams that play become
    // resident, not 300 KB at start.
    std::array<std::array<int16_t, kMaxBlock>, AudioDeviceDriver::kMaxStreams> pull;

    // Playing a stored sound into the capture path instead of the microphone.
    std::mutex playbackMutex;
    std::atomic<bool> playbackOn{false};
    // Outlives the end of its sound: playing to the end only clears playbackOn, and the container
    // stays until it is replaced or the driver terminates.
    MediaStreamContainer* playback = nullptr;  // guarded by playbackMutex
    // Id reported when the stored sound ends. All ones means that no sound is set.
    uint64_t playbackOrigId = ~uint64_t{0};

    // The event queue; callbacks post under queueMutex so a replacement never pulls it from under them.
    std::mutex queueMutex;
    std::unique_ptr<ApplEventQueue> applQueue;
};

// Never destroyed: threads that outlive main must not find it gone.
DriverState& S()
{
    // Written without parentheses on purpose: "new DriverState()" would zero the whole object
    // first and so touch the pages of the pull buffers. The static local makes the first call
    // thread-safe.
    static DriverState* state = new DriverState;
    return *state;
}

// Returns a reference so that callers can replace the pointer. Neither index is checked, and the
// table lock must be held by the caller. Table 1, index 2 is element kMaxStreams + 2.
MediaStreamContainer*& Entry(int table, int index)
{
    return S().streams[static_cast<size_t>(table * AudioDeviceDriver::kMaxStreams + index)];
}

// Reads the three counts under one lock, so the answer is not pieced together from different
// moments.
bool AllTablesEmpty()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    return s.streamsCount[0] == 0 && s.streamsCount[1] == 0 && s.streamsCount[2] == 0;
}

// A table counts as in use for starting when its device stream carries a
// stream; with the virtual clock, when it holds any.
bool TableInUse(int table)
{
    DriverState& s = S();
    if (s.streamLayout == kNoLayout) {
        std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
        return s.streamsCount[static_cast<size_t>(table)] > 0;
    }
    // The question is put to the device stream and not to the table alone. On a duplex stream a
    // single playback stream makes the capture table count as in use too, since both run on the
    // same device stream.
    return !AudioDeviceDriver::IsStreamStopped(table);
}

bool BuiltInEchoCancellerInUse()
{
    DriverState& s = S();
    // The two cancellers exclude each other: once the external one has initialised, the built-in
    // one gets neither speaker nor microphone blocks.
    return !s.extEcInitialized.load() && s.echoCanceller != nullptr;
}

AudioMixerFactory& MixerFactory()
{
    // Filled on first use, so setting an empty factory brings the ALSA one back. Call it with the
    // device lock held.
    DriverState& s = S();
    if (!s.mixerFactory)
        s.mixerFactory = [](int index) { return AlsaMixer::OpenForDevice(index); };
    return s.mixerFactory;
}

// Starts the sound library once the driver is initialised; the default
// devices become the selection then. True when it runs.
bool OpenLibrary()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    // Keeps Pa_Initialize to one call per opening, which the single Pa_Terminate in Terminate and
    // Reopen matches.
    if (s.libraryOpen)
        return true;
    if (!s.initialized)
        return false;
    SoundLibraryMessages::Install();
    if (Pa_Initialize() != paNoError) {
        KQ_ERR("The sound library does not start");
        return false;
    }
    s.libraryOpen = true;
    // This overwrites any earlier selection. Callers that store or read a selection must therefore
    // open the library first. Ringing starts out on the playback device, so no separate ringing
    // stream is opened by default.
    s.selectedInput = Pa_GetDefaultInputDevice();
    s.selectedOutput = Pa_GetDefaultOutputDevice();
    s.selectedRinging = s.selectedOutput;
    return true;
}

bool ValidDevice(int index)
{
    // The count is a negative error code while the library is not running, and every index is then
    // refused.
    const int count = Pa_GetDeviceCount();
    return index >= 0 && index < count;
}

std::string DeviceName(int index)
{
    if (!ValidDevice(index))
        return {};
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info || !info->name)
        return {};
    // Cut to the length that Reopen also uses, so that both sides of its comparison are shortened
    // alike.
    return std::string(info->name).substr(0, kDeviceNameLength);
}

bool ConverterFits(int mixingRate, int deviceRate)
{
    // The converter handles the 8 kHz mix only; asking it costs building its filter stages.
    if (mixingRate != static_cast<int>(DeviceRateConverter::kMixingRate))
        return false;
    DeviceRateConverter probe(static_cast<unsigned>(mixingRate), static_cast<unsigned>(deviceRate));
    return probe.IsReady();
}

// A stream whose callback completed by itself is not stopped yet; it must be
// before it can start again.
int StartPaStream(PaStream* stream)
{
    if (Pa_IsStreamStopped(stream) == 0)
        Pa_StopStream(stream);
    const PaError error = Pa_StartStream(stream);
    // A stream that is already running counts as started, and in StopPaStream one that is already
    // stopped counts as stopped. Callers can therefore repeat either call.
    return error == paNoError || error == paStreamIsNotStopped ? 0 : -2;
}

int StopPaStream(PaStream* stream)
{
    const PaError error = Pa_StopStream(stream);
    return error == paNoError || error == paStreamIsStopped ? 0 : -2;
}

// Takes the pointer by reference and clears it, so closing twice does nothing. Aborting drops the
// queued buffers where a stop would first play them out.
void CloseStream(PaStream*& stream)
{
    if (!stream)
        return;
    Pa_AbortStream(stream);
    Pa_CloseStream(stream);
    stream = nullptr;
}

// Posts the levels with the playback level zeroed.
void PostSilentPlayback()
{
    DriverState& s = S();
    s.outAcc.Reset();
    AudioDeviceDriver::PostLevels(SilenceDb(), AudioLevelAccumulator::ToDecibels(s.inAcc.Level()));
}

// Called after a device stream has stopped. Directions can share that stream, so with all tables
// empty the other flags are cleared along with the caller's own. If any table still holds a
// stream, nothing changes.
void ClearAllStartedWhenIdle()
{
    DriverState& s = S();
    if (AllTablesEmpty()) {
        s.inStarted = false;
        s.outStarted = false;
        s.ringStarted = false;
        s.running = false;
    }
}

// The virtual clock serves every direction; it stops when none is left.
void StopVirtualClockWhenIdle()
{
    // The caller must clear the flag of its own direction first, or the clock is still seen as
    // needed and goes on running.
    DriverState& s = S();
    if (s.virtualAudio && !s.inStarted && !s.outStarted && !s.ringStarted) {
        s.virtualAudio->Stop();
        s.running = false;
    }
}

// Audio thread: the device callbacks asked to stop capture and playback.
void StopCaptureAndPlaybackOnRequest()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    // The request is checked again under the device lock. A start in the meantime clears it, and
    // without this check the freshly started stream would be stopped.
    if (!s.audioThread || !s.audioThread->IsStopInOutRequested())
        return;
    if (s.inStream)
        Pa_StopStream(s.inStream);
    if (s.outStream)
        Pa_StopStream(s.outStream);
    if (s.virtualAudio)
        s.virtualAudio->Stop();
    // Cleared after the stops, since a callback that was still running until then may have raised
    // the request once more.
    s.audioThread->ClearStopInOut();
    AudioDeviceDriver::PostLevels(kStoppedDb, kStoppedDb);
}

// The counterpart for a separate ringing stream. It touches neither the capture and playback
// streams nor the virtual clock.
void StopRingingOnRequest()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (!s.audioThread || !s.audioThread->IsStopRingingRequested())
        return;
    if (s.ringStream)
        Pa_StopStream(s.ringStream);
    s.audioThread->ClearStopRinging();
    AudioDeviceDriver::PostLevels(kStoppedDb, kStoppedDb);
}

// Opens the selected devices as one duplex stream or as a capture and playback pair, and leaves no
// half-open pair behind. The caller must have set samplesPerFrame to suit the rate, because the
// buffer size is taken from it.
int OpenStream(bool duplex, bool inMono, bool outMono, int rate)
{
    DriverState& s = S();
    if (rate == 0)
        rate = s.mixingRate;
    // Both devices must exist. With only a microphone or only a speaker this fails at each rate,
    // and CreateStreams ends with the virtual clock.
    if (!ValidDevice(s.selectedInput) || !ValidDevice(s.selectedOutput))
        return -1;
    PaStreamParameters in{s.selectedInput, inMono ? 1 : 2, paInt16, kDefaultLatency, nullptr};
    PaStreamParameters out{s.selectedOutput, outMono ? 1 : 2, paInt16, kDefaultLatency, nullptr};
    const auto frames = static_cast<unsigned long>(s.samplesPerFrame);
    // Turns off the library's own clipping and dithering of samples.
    constexpr PaStreamFlags flags = paClipOff | paDitherOff;
    if (duplex) {
        if (Pa_OpenStream(&s.inStream, &in, &out, rate, frames, flags, &AudioDeviceDriver::OutputCallback, nullptr) !=
            paNoError) {
            s.inStream = nullptr;
            return -1;
        }
    } else {
        // Both halves of the pair use the same callback. It tells them apart by which buffer
        // pointer is null.
        if (Pa_OpenStream(&s.inStream, &in, nullptr, rate, frames, flags, &AudioDeviceDriver::OutputCallback,
                          nullptr) != paNoError) {
            s.inStream = nullptr;
            return -1;
        }
        if (Pa_OpenStream(&s.outStream, nullptr, &out, rate, frames, flags, &AudioDeviceDriver::OutputCallback,
                          nullptr) != paNoError) {
            s.outStream = nullptr;
            // Capture without playback is not kept, so the caller's next attempt starts from two
            // null pointers.
            Pa_CloseStream(s.inStream);
            s.inStream = nullptr;
            return -1;
        }
    }
    // Recorded only after success. The streams are open but not yet started, so no callback reads
    // the old values.
    s.inMono = inMono;
    s.outMono = outMono;

    const PaStreamInfo* info = Pa_GetStreamInfo(s.inStream);
    // Missing stream details are not a failure: the audio works, and the echo canceller simply
    // keeps the latencies it has.
    if (!info) {
        KQ_DEBUG("OpenStream: unable to obtain InStream info");
        return 0;
    }
    const double inputLatency = info->inputLatency;
    double outputLatency = info->outputLatency;
    if (info->sampleRate != rate)
        KQ_DEBUG("OpenStream: input stream sample rate (" << info->sampleRate << ") differs the requested one (" << rate
                                                           << ")");
    // With a pair, the capture stream's details say nothing useful about playback, so the output
    // latency comes from the playback stream.
    if (s.outStream) {
        const PaStreamInfo* outInfo = Pa_GetStreamInfo(s.outStream);
        if (!outInfo) {
            KQ_DEBUG("OpenStream: unable to obtain OutStream info");
            outputLatency = 0.0;
        } else {
            outputLatency = outInfo->outputLatency;
            if (outInfo->sampleRate != rate)
                KQ_DEBUG("OpenStream: output stream sample rate (" << outInfo->sampleRate
                                                                   << ") differs the requested one (" << rate << ")");
        }
    }
    // The canceller is updated only when both latencies are real. An unreported one comes through
    // as about zero and would displace a usable estimate.
    if (inputLatency > kLatencyFloor && outputLatency > kLatencyFloor && s.echoCanceller) {
        KQ_DEBUG("Updating actual latency, input: " << inputLatency << " output: " << outputLatency);
        s.echoCanceller->SetInputLatency(inputLatency);
        s.echoCanceller->SetOutputLatency(outputLatency);
    }
    return 0;
}

int OpenRingStream()
{
    DriverState& s = S();
    if (!ValidDevice(s.selectedRinging))
        return -2;
    // Uses the channel layout found for the playback device, so OpenStream must have succeeded
    // before this runs.
    PaStreamParameters out{s.selectedRinging, s.outMono ? 1 : 2, paInt16, kDefaultLatency, nullptr};
    const auto frames = static_cast<unsigned long>(s.samplesPerFrame);
    constexpr PaStreamFlags flags = paClipOff | paDitherOff;
    // The ringing device runs at the mixing rate: its table needs no conversion.
    const double rate = s.mixingRate;
    PaError error =
        Pa_OpenStream(&s.ringStream, nullptr, &out, rate, frames, flags, &AudioDeviceDriver::RingingCallback, nullptr);
    if (error != paNoError && error != paDeviceUnavailable && ValidDevice(s.selectedInput)) {
        // Some devices open only together with their capture side.
        PaStreamParameters in{s.selectedInput, s.inMono ? 1 : 2, paInt16, kDefaultLatency, nullptr};
        error = Pa_OpenStream(&s.ringStream, &in, &out, rate, frames, flags, &AudioDeviceDriver::RingingCallback,
                              nullptr);
    }
    if (error != paNoError) {
        s.ringStream = nullptr;
        return -2;
    }
    // The ringing callback takes its layout from here, and the stream has not started yet.
    s.ringMono = s.outMono;
    return 0;
}

// Brings the capture mixer to a known state each time the streams are created. It also switches
// the boost off, so Reopen has to set the wanted boost again afterwards.
void SelectMicrophone(AudioMixer& mixer)
{
    if (!mixer.SelectInputSourceByName("microphone")) {
        // The lowest source of that name wins; the first source is never the microphone.
        for (int i = mixer.GetInputSourceCount() - 1; i >= 1; --i) {
            std::string name = mixer.GetInputSourceName(i);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (name == "microphone")
                mixer.SetCurrentInputSource(i);
        }
    }
    mixer.SetMicrophoneBoost(false);
    // A capture volume left near zero by another program would make every call silent.
    if (mixer.GetInputVolume() < 0.5)
        mixer.SetInputVolume(0.6);
}

// Picks the start call for a table number. Anything but capture and ringing counts as playback,
// here and in DirectionStarted.
int StartDirection(int table)
{
    switch (table) {
    case AudioDeviceDriver::kCaptureTable: return AudioDeviceDriver::StartInput();
    case AudioDeviceDriver::kRingingTable: return AudioDeviceDriver::StartRinging();
    default: return AudioDeviceDriver::StartOutput();
    }
}

bool DirectionStarted(int table)
{
    DriverState& s = S();
    switch (table) {
    case AudioDeviceDriver::kCaptureTable: return s.inStarted;
    case AudioDeviceDriver::kRingingTable: return s.ringStarted;
    default: return s.outStarted;
    }
}

// Goes through every slot, used or not, and does not tell the sources that playout has finished.
// MixOutput and RemoveStream can do that.
void DeleteAllContainers()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    for (MediaStreamContainer*& container : s.streams) {
        delete container;
        container = nullptr;
    }
    s.streamsCount.fill(0);
}

}  // namespace

// ---------------------------------------------------------------- life cycle

int AudioDeviceDriver::Initialize(int sampleRate)
{
    // A second start begins from scratch; the audio thread of the first one
    // must be joined without the device lock held.
    if (IsInitialized())
        Terminate();
    // From here the device lock is held, so no other call sees a half-built driver.
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    s.mixingRate = sampleRate;
    // The sound library and the devices open when first needed (a stream,
    // a device question, a start with devices).
    s.initialized = true;
    s.libraryOpen = false;
    DeleteAllContainers();
    s.selectedInput = -1;
    s.selectedOutput = -1;
    s.selectedRinging = -1;
    KQ_DEBUG("Using latency of " << kDefaultLatency << " seconds");

    s.echoCanceller.reset(new (std::nothrow) EchoCanceller(s.samplesPerFrame, static_cast<unsigned>(sampleRate),
                                                           kInitialEchoLatency, kInitialEchoLatency));
    // Running without a canceller is accepted. The echoEnabled setting outlives the canceller, so
    // a choice made before this call or kept across Terminate takes effect here.
    if (!s.echoCanceller)
        KQ_DEBUG("Failed to initialize echo canceller");
    else
        s.echoCanceller->SetEnabled(s.echoEnabled);
    s.inputSkew.Reset(sampleRate);
    // Started last, because its handlers work on the state set up above.
    s.audioThread = std::make_unique<AudioThread>(&StopCaptureAndPlaybackOnRequest, &StopRingingOnRequest);
    s.audioThread->Run();
    return 0;
}

int AudioDeviceDriver::Terminate()
{
    DriverState& s = S();
    // Filled under the lock and used after it, so that the thread can be joined once the device
    // lock is free.
    std::unique_ptr<AudioThread> audioThread;
    bool wasInitialized;
    {
        std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
        wasInitialized = s.initialized;
        // Nothing was ever set up. A driver whose Reopen failed is no longer initialised but still
        // has its audio thread, so it passes this test and is taken down, although the result is
        // -2.
        if (!wasInitialized && !s.audioThread && !s.created)
            return -2;
        // The device streams go before everything else: their callbacks use the containers, the
        // canceller and the converter that are destroyed below.
        if (s.created) {
            if (s.running)
                Stop();
            CloseStreams();
        }
        if (s.libraryOpen)
            Pa_Terminate();
        s.libraryOpen = false;
        s.initialized = false;
        DeleteAllContainers();
        {
            // The stored sound has its own lock, as it is no table entry and DeleteAllContainers
            // does not reach it.
            std::lock_guard<std::mutex> playback(s.playbackMutex);
            s.playbackOn = false;
            delete s.playback;
            s.playback = nullptr;
            s.playbackOrigId = ~uint64_t{0};
        }
        s.echoCanceller.reset();
        s.virtualAudio.reset();
        s.resample.reset();
        s.inStarted = s.outStarted = s.ringStarted = s.running = false;
        s.extEcInitialized = false;
        audioThread = std::move(s.audioThread);
    }
    // Its handlers take the device lock: join it without holding that.
    if (audioThread)
        audioThread->Shutdown();
    // Their locks come before the device lock; no table refers to them any more.
    ClearSoundsAndRecordings();
    DeleteApplicationQueue();
    return wasInitialized ? 0 : -2;
}

int AudioDeviceDriver::CreateStreams()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    // Callers need not check first: a second call leaves the open streams as they are.
    if (s.created)
        return 0;
    if (!OpenLibrary())
        return -2;
    const int mixing = s.mixingRate;
    bool opened = false;
    // First choice is a common device rate with conversion, then the mixing rate itself, then the
    // virtual clock. With a 16 kHz mix both rungs are skipped, because the converter serves 8 kHz
    // only, and the devices are opened at 16 kHz.
    for (const Rung& rung : kConvertedRungs) {
        // An external canceller needs the device at 44.1 kHz; 48 kHz is never tried for it.
        if (s.extInit && rung.rate == 48000)
            continue;
        // A device rate is usable only when the mix can be converted to it.
        if (rung.rate != mixing && !ConverterFits(mixing, rung.rate))
            continue;
        // Both values are set before each attempt, as OpenStream reads the buffer size from the
        // state.
        s.actualSampleRate = rung.rate;
        s.samplesPerFrame = rung.frames;
        // Mono on both sides is tried first and stereo on both sides second. The second attempt
        // runs only if the first one left nothing open.
        if (OpenStream(false, true, true, rung.rate) == 0 || OpenStream(false, false, false, rung.rate) == 0) {
            opened = true;
            break;
        }
    }
    if (!opened) {
        // The external canceller depends on the 44.1 kHz rung that has just failed, so it is given
        // up before the devices open at another rate.
        if (s.extInit) {
            KQ_DEBUG("Cannot initialize audio driver at 44.1 kHz");
            s.extInit = nullptr;
            s.extEcInitialized = false;
        }
        s.actualSampleRate = mixing;
        // One 20 ms buffer at the mixing rate: 8000 / 50 = 160 samples, 16000 / 50 = 320.
        s.samplesPerFrame = mixing / kBuffersPerSecond;
        opened = OpenStream(false, true, true, mixing) == 0 || OpenStream(false, false, false, mixing) == 0;
    }
    if (!opened) {
        s.actualSampleRate = mixing;
        s.samplesPerFrame = mixing / kBuffersPerSecond;
        // Without devices a clock calls the same callback, so streams are still consumed and
        // finished at the usual pace. It runs at the mixing rate in mono, so no converter is made
        // below.
        s.virtualAudio.reset(new (std::nothrow) VirtualAudio(true, true, s.samplesPerFrame,
                                                             &AudioDeviceDriver::OutputCallback, nullptr, mixing));
        if (!s.virtualAudio)
            return -2;
        s.virtualAudio->SetFollowers(&VirtualClockFollowers());
        KQ_INFO("No audio devices found; using virtual audio");
        s.inMono = true;
        s.outMono = true;
    }

    // A converter from an earlier opening may be for other rates, and OutputCallback uses
    // whichever one is set. It is therefore dropped even when no new one is needed.
    s.resample.reset();
    if (s.actualSampleRate != mixing) {
        auto converter =
            std::make_unique<DeviceRateConverter>(static_cast<unsigned>(mixing), static_cast<unsigned>(s.actualSampleRate));
        if (converter->IsReady())
            s.resample = std::move(converter);
    }

    if (s.inStream)
        s.inMixer = MixerFactory()(s.selectedInput);
    if (s.outStream)
        s.outMixer = MixerFactory()(s.selectedOutput);

    s.auxStream = false;
    if (!s.virtualAudio && s.selectedRinging != s.selectedOutput) {
        // Undone just below if the ringing device does not open. Ringing is then mixed into the
        // playback stream.
        s.auxStream = true;
        if (OpenRingStream() == 0)
            s.ringMixer = MixerFactory()(s.selectedRinging);
        else
            s.auxStream = false;
    }

    // The virtual clock has no capture stream, so the layout stays kNoLayout and TableInUse goes
    // by the stream counts.
    if (s.inStream) {
        if (s.outStream && s.ringStream)
            s.streamLayout = 3;
        else if (s.outStream)
            s.streamLayout = 1;
        else if (s.ringStream)
            s.streamLayout = 2;
        else
            s.streamLayout = 0;
    }

    if (s.inMixer)
        SelectMicrophone(*s.inMixer);
    // Set before the listener runs, so that a listener calling back into the driver finds the
    // streams created. The device lock is recursive, which lets it do so from this thread.
    s.created = true;
    if (s.mixersOpened && (s.inMixer || s.outMixer))
        s.mixersOpened();
    return 0;
}

// Leaves the stream tables and the started flags alone, so a following start can resume the same
// streams. Callers stop a running driver first.
int AudioDeviceDriver::CloseStreams()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (!s.created)
        return 0;
    s.inMixer.reset();
    s.outMixer.reset();
    s.ringMixer.reset();
    CloseStream(s.inStream);
    CloseStream(s.outStream);
    CloseStream(s.ringStream);
    s.virtualAudio.reset();
    // Without open streams the layout describes nothing, and TableInUse must fall back to the
    // counts.
    s.streamLayout = kNoLayout;
    s.created = false;
    return 0;
}

// Starts each direction whose device stream has something to carry. With empty tables the devices
// stay closed unless openIdleDevices asks for them.
int AudioDeviceDriver::Start(bool openIdleDevices)
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (s.running)
        return 0;
    if (!s.initialized)
        return -2;
    if (!s.created && (openIdleDevices || !AllTablesEmpty())) {
        if (int result = CreateStreams(); result != 0)
            return result;
    }
    // The external canceller is initialised before any stream starts, so the callbacks settle on
    // one canceller from the first block.
    if (s.extInit)
        s.extEcInitialized = s.extInit() != 0;

    // Capture goes first, because on a duplex stream it starts playback as well.
    if (TableInUse(kCaptureTable) && (s.inStream || s.virtualAudio)) {
        if (StartInput() != 0)
            return -2;
        s.running = true;
    }
    if (TableInUse(kPlaybackTable)) {
        int result = 0;
        if (s.outStream || s.virtualAudio) {
            result = StartOutput();
        } else if (s.inStream) {
            // A duplex stream serves playback through the capture stream. If capture already
            // started it above, this call does nothing, and just the playback flag is left to set.
            result = StartInput();
            s.outStarted = true;
        }
        if (result != 0)
            return -2;
        s.running = true;
    }
    if (TableInUse(kRingingTable)) {
        if (StartRinging() != 0)
            return -2;
        s.running = true;
        s.ringStarted = true;
    }
    return 0;
}

int AudioDeviceDriver::Stop()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (!s.initialized || !s.created || !s.running)
        return 0;
    if (s.extEcInitialized && s.extClose)
        s.extClose();
    // Cleared before the streams stop, so the state already says "not running" while the
    // directions are taken down.
    s.extEcInitialized = false;
    s.running = false;
    if (StopInput() != 0 || StopOutput() != 0 || StopRinging() != 0)
        return -2;
    return 0;
}

int AudioDeviceDriver::Restart()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (!s.initialized)
        return 0;
    // Streams may be registered while nothing runs yet; they start again too.
    const bool restart = s.running || !AllTablesEmpty();
    // The wish to restart was worked out above, because Stop clears the running flag.
    if (s.running)
        Stop();
    CloseStreams();
    CreateStreams();
    if (restart)
        Start();
    return 0;
}

int AudioDeviceDriver::Reopen()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (!s.initialized)
        return 0;
    // Restarting the library renumbers the devices, for instance after one was plugged in, so the
    // selection is carried over by name.
    const std::string inName = DeviceName(s.selectedInput);
    const std::string outName = DeviceName(s.selectedOutput);
    const std::string ringName = DeviceName(s.selectedRinging);
    const bool wasRunning = s.running || !AllTablesEmpty();

    if (s.running)
        Stop();
    CloseStreams();
    if (s.libraryOpen)
        Pa_Terminate();
    s.libraryOpen = false;
    SoundLibraryMessages::Install();
    if (Pa_Initialize() != paNoError) {
        // Without the library nothing can be opened, so the driver counts as uninitialised, and
        // later starts and selections are refused.
        s.initialized = false;
        KQ_ERR("Reopen: the sound library does not start again");
        return -2;
    }
    s.libraryOpen = true;
    // The defaults remain in force for a device that has disappeared or had no name.
    s.selectedInput = Pa_GetDefaultInputDevice();
    s.selectedOutput = Pa_GetDefaultOutputDevice();
    s.selectedRinging = s.selectedOutput;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || !info->name)
            continue;
        const std::string name = std::string(info->name).substr(0, kDeviceNameLength);
        // The channel check matters because one name can be listed for capture and for playback.
        // If several devices share a name, the last one wins.
        if (info->maxInputChannels > 0 && !inName.empty() && name == inName)
            s.selectedInput = i;
        if (info->maxOutputChannels > 0 && !outName.empty() && name == outName)
            s.selectedOutput = i;
        if (info->maxOutputChannels > 0 && !ringName.empty() && name == ringName)
            s.selectedRinging = i;
    }
    KQ_DEBUG("Reopen: capture " << s.selectedInput << ", playback " << s.selectedOutput << ", ringing "
                                << s.selectedRinging);
    CreateStreams();
    // CreateStreams has just switched the boost off through SelectMicrophone, so the remembered
    // setting is applied after it.
    SetBoost(s.boostSetting != 0);
    if (wasRunning)
        Start();
    return 0;
}

void AudioDeviceDriver::SetApplicationQueue(CallManagerCallbacks* callbacks)
{
    if (!callbacks)
        return;
    DriverState& s = S();
    std::unique_ptr<ApplEventQueue> old;
    {
        std::lock_guard<std::mutex> lock(s.queueMutex);
        // Swapped under the queue lock, so a poster sees either the old queue or the new one.
        old = std::exchange(s.applQueue, std::make_unique<ApplEventQueue>(callbacks));
    }
    // Runs outside the lock, since a pending event may post again and the queue lock is not
    // recursive. What waited in the old queue is settled before that queue is destroyed.
    if (old)
        old->RunCustomEvents();
}

// The pointer is borrowed: it lasts until the queue is replaced or deleted, and the lock covers
// only the reading of it.
ApplEventQueue* AudioDeviceDriver::GetApplicationQueue()
{
    DriverState& s = S();
    std::lock_guard<std::mutex> lock(s.queueMutex);
    return s.applQueue.get();
}

void AudioDeviceDriver::DeleteApplicationQueue()
{
    DriverState& s = S();
    std::unique_ptr<ApplEventQueue> queue;
    {
        // Once it is out of the state no poster reaches it: what was posted
        // before is settled below, what comes after is refused.
        std::lock_guard<std::mutex> lock(s.queueMutex);
        queue = std::move(s.applQueue);
    }
    // Outside the lock: a completion may post again (and be refused).
    if (queue)
        queue->RunCustomEvents();
}

// Takes ownership in every case. With a queue the event goes there, and without one it is deleted
// here, so a caller must not use it afterwards even when the result is false.
bool AudioDeviceDriver::PostEvent(vlm::IEvent* event)
{
    if (!event)
        return false;
    DriverState& s = S();
    std::lock_guard<std::mutex> lock(s.queueMutex);
    if (s.applQueue) {
        s.applQueue->PostEvent(event);
        return true;
    }
    delete event;
    return false;
}

// ---------------------------------------------------------------- devices

namespace {
// Takes the selection as a reference to the field in the state, so one function serves all three
// directions. An invalid index leaves the old choice and the running streams untouched.
int Select(int& selection, int index)
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    // The library must be open before the assignment below, because opening it resets all three
    // selections to the defaults.
    if (!s.initialized || !OpenLibrary())
        return -2;
    const int count = Pa_GetDeviceCount();
    if (count <= 0 || index < 0 || index >= count)
        return -2;
    selection = index;
    // Reopens the devices so that the new choice takes effect at once. Streams that are registered
    // carry on there.
    AudioDeviceDriver::Restart();
    return 0;
}

// The reference matters here: the value is read after OpenLibrary, which may just have replaced
// it. It stays -1 if the library does not open.
int GetSelected(const int& selection, int* index)
{
    if (!index)
        return -1;
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    // Until the library runs the selection is the default it will find.
    OpenLibrary();
    *index = selection;
    return 0;
}
}  // namespace

int AudioDeviceDriver::SelectInputDevice(int index)
{
    return Select(S().selectedInput, index);
}

int AudioDeviceDriver::SelectOutputDevice(int index)
{
    return Select(S().selectedOutput, index);
}

int AudioDeviceDriver::SelectRingingDevice(int index)
{
    return Select(S().selectedRinging, index);
}

int AudioDeviceDriver::GetSelectedInputDevice(int* index)
{
    return GetSelected(S().selectedInput, index);
}

int AudioDeviceDriver::GetSelectedOutputDevice(int* index)
{
    return GetSelected(S().selectedOutput, index);
}

int AudioDeviceDriver::GetSelectedRingingDevice(int* index)
{
    return GetSelected(S().selectedRinging, index);
}

bool AudioDeviceDriver::OpenSoundLibrary()
{
    return OpenLibrary();
}

int AudioDeviceDriver::GetDefaultInputDevice()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    return s.initialized && OpenLibrary() ? Pa_GetDefaultInputDevice() : -1;
}

int AudioDeviceDriver::GetDefaultOutputDevice()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    return s.initialized && OpenLibrary() ? Pa_GetDefaultOutputDevice() : -1;
}

// ---------------------------------------------------------------- streams

int AudioDeviceDriver::AddStream(int table, MediaStreamSource* source)
{
    // Returns -1 for arguments that can never work and -2 when the table is full or the devices
    // cannot be opened.
    if (!source)
        return -1;
    if (table < 0 || table >= kTableCount)
        return -1;
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    {
        // Checked before anything else, so a full table changes neither rate nor devices. The slot
        // is still free further down: adding needs the device lock, which is held, and the
        // callbacks only remove.
        std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
        if (s.streamsCount[static_cast<size_t>(table)] >= kMaxStreams)
            return -2;
    }
    bool restart = false;
    // The mixing rate can rise here but not fall. With an 8000 Hz mix, a 16000 Hz source reopens
    // the devices for 16000 Hz, while a later 8000 Hz source joins that mix through its container.
    if (source->GetSampleRate() > s.mixingRate) {
        KQ_DEBUG("AddStream: mixing rate " << s.mixingRate << " -> " << source->GetSampleRate());
        // The devices reopen for the faster mix; nothing may run meanwhile.
        if (s.created) {
            restart = s.running;
            if (s.running)
                Stop();
            CloseStreams();
        }
        // Changed after the streams are closed, because the callback works out its block sizes
        // from this value.
        s.mixingRate = source->GetSampleRate();
        s.skewResetRequested = true;
        UpdateStreamRates();
        // The stored sound is not in the tables, so UpdateStreamRates misses it and it is adjusted
        // here.
        std::lock_guard<std::mutex> playback(s.playbackMutex);
        if (s.playback)
            s.playback->SetRateIfChanged(static_cast<uint32_t>(s.mixingRate.load()));
    }
    {
        std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
        auto& count = s.streamsCount[static_cast<size_t>(table)];
        // Entry and count change under one lock, so a callback sees the new stream either
        // completely or not at all.
        Entry(table, count) = new MediaStreamContainer(source, static_cast<uint32_t>(s.mixingRate.load()));
        ++count;
    }
    if (!s.created) {
        if (int result = CreateStreams(); result != 0)
            return result;
    }
    // Every direction that ran before a rate change runs again.
    if (restart)
        return Start();
    return 0;
}

// Removes every entry whose source has this id and returns 0 if there was at least one, otherwise
// -2. It stops no device: RemoveStreamAndStopIdle does that once the table lock has been released.
int AudioDeviceDriver::RemoveStream(int table, uint64_t id, bool finishSource)
{
    if (table < 0 || table >= kTableCount)
        return -2;
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    auto& count = s.streamsCount[static_cast<size_t>(table)];
    int result = -2;
    for (int k = 0; k < count;) {
        MediaStreamContainer* container = Entry(table, k);
        if (!container || !container->Source() || container->Source()->GetId() != id) {
            ++k;
            continue;
        }
        // The source hears of its end while its container still exists, and with the table lock
        // held.
        if (finishSource)
            container->Source()->OnPlayoutFinished();
        delete container;
        // Closes the gap and keeps the order: removing the second of three entries moves the third
        // into its place. The index k is not advanced, so the entry that moved up is examined as
        // well.
        for (int j = k; j + 1 < count; ++j)
            Entry(table, j) = Entry(table, j + 1);
        Entry(table, count - 1) = nullptr;
        --count;
        result = 0;
    }
    // Ringing without its own stream has nothing to stop, so its flag simply goes out with its
    // last entry.
    if (!s.auxStream && s.streamsCount[kRingingTable] == 0)
        s.ringStarted = false;
    return result;
}

namespace {
int AddAndStart(int table, MediaStreamSource* source)
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    const int result = AudioDeviceDriver::AddStream(table, source);
    if (result != 0)
        return result;
    // Asked after AddStream, which may have restarted the directions for a faster mix. A direction
    // that already runs picks the new stream up with its next buffer.
    if (!DirectionStarted(table))
        return StartDirection(table);
    return 0;
}

}  // namespace

int AudioDeviceDriver::RemoveStreamAndStopIdle(int table, uint64_t id, bool finishSource)
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (RemoveStream(table, id, finishSource) != 0)
        return -2;
    // Looks at all tables on the same device stream. Removing the last capture stream from a
    // duplex stream leaves it running while playback has entries. On the virtual clock this
    // returns here too, and the callback winds things down when it finds the tables empty.
    if (!IsStreamStopped(table))
        return 0;
    int result;
    switch (table) {
    case kCaptureTable: result = StopInput(); break;
    case kRingingTable: result = StopRinging(); break;
    default: result = StopOutput(); break;
    }
    s.inAcc.Reset();
    s.outAcc.Reset();
    PostLevels(kStoppedDb, kStoppedDb);
    if (table == kPlaybackTable)
        s.outStarted = false;
    return result;
}

bool AudioDeviceDriver::HasStream(int table, uint64_t id)
{
    if (table < 0 || table >= kTableCount)
        return false;
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    for (int k = 0; k < s.streamsCount[static_cast<size_t>(table)]; ++k) {
        const MediaStreamContainer* container = Entry(table, k);
        if (container && container->Source() && container->Source()->GetId() == id)
            return true;
    }
    return false;
}

int AudioDeviceDriver::AddOutputStream(MediaStreamSource* source)
{
    return AddAndStart(kPlaybackTable, source);
}

int AudioDeviceDriver::AddInputStream(MediaStreamSource* source)
{
    return AddAndStart(kCaptureTable, source);
}

int AudioDeviceDriver::RemoveOutputStream(uint64_t id)
{
    return RemoveStreamAndStopIdle(kPlaybackTable, id, false);
}

int AudioDeviceDriver::RemoveInputStream(uint64_t id)
{
    return RemoveStreamAndStopIdle(kCaptureTable, id, false);
}

void AudioDeviceDriver::UpdateStreamRates()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    for (MediaStreamContainer* container : s.streams) {
        if (container)
            container->SetRateIfChanged(static_cast<uint32_t>(s.mixingRate.load()));
    }
}

// Starts the capture stream, or the virtual clock when there are no devices. On a duplex stream
// this also runs playback, so StartOutput and StartRinging come here too. Repeated calls do
// nothing.
int AudioDeviceDriver::StartInput()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (!s.initialized || !s.created)
        return -2;
    if (!s.inStarted) {
        if (!s.inStream && (s.outStream || !s.virtualAudio))
            return -2;
        // A fresh capture run: echo history, drift estimate and level start over.
        s.echoResetRequested = true;
        s.skewResetRequested = true;
        s.inAcc.Reset();
        // A stop request left over from the previous run would make the audio thread stop the
        // stream that is about to start.
        if (s.audioThread)
            s.audioThread->ClearStopInOut();
        // Started before the stream runs: a callback that finds nothing to do
        // at once clears it again, and that must not be undone here.
        const bool wasRunning = s.running;
        s.inStarted = true;
        s.running = true;
        if (s.inStream) {
            if (StartPaStream(s.inStream) != 0) {
                s.inStarted = false;
                s.running = wasRunning;
                return -2;
            }
        } else {
            s.virtualAudio->Start();
        }
    }
    return 0;
}

// Playback runs on the first of these that exists: its own stream, the duplex stream through
// StartInput, or the virtual clock.
int AudioDeviceDriver::StartOutput()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (!s.initialized || !s.created)
        return -2;
    if (!s.outStarted) {
        if (!s.outStream && !s.inStream && !s.virtualAudio)
            return -2;
        // The level starts from zero, so the first report of this run does not include the
        // previous one.
        s.outAcc.Reset();
        const bool wasRunning = s.running;
        s.outStarted = true;
        s.running = true;
        int result = 0;
        if (s.outStream) {
            if (s.audioThread)
                s.audioThread->ClearStopInOut();
            result = StartPaStream(s.outStream);
        } else if (!s.inStream) {
            if (s.audioThread)
                s.audioThread->ClearStopInOut();
            s.virtualAudio->Start();
        } else {
            result = StartInput();
        }
        if (result != 0) {
            // Undoes the flags set before the attempt, so a later call tries again and does not
            // take playback for running.
            s.outStarted = false;
            s.running = wasRunning;
            return result;
        }
    }
    return 0;
}

int AudioDeviceDriver::StartRinging()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (!s.initialized || !s.created)
        return -2;
    if (!s.ringStarted) {
        if (!s.ringStream && !s.outStream && !s.inStream && !s.virtualAudio)
            return -2;
        const bool wasRunning = s.running;
        s.ringStarted = true;
        s.running = true;
        int result = 0;
        if (s.ringStream) {
            // Only the ringing request is cleared: a pending stop of capture and playback concerns
            // other streams.
            if (s.audioThread)
                s.audioThread->ClearStopRinging();
            result = StartPaStream(s.ringStream);
        } else if (s.outStream || s.virtualAudio) {
            // The playback device (or the virtual clock) mixes the ringing table.
            result = StartOutput();
        } else {
            // A duplex stream without a playback stream mixes the ringing table, so starting
            // capture is what makes it ring.
            result = StartInput();
        }
        if (result != 0) {
            s.ringStarted = false;
            s.running = wasRunning;
            return result;
        }
    }
    return 0;
}

int AudioDeviceDriver::StopInput()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (!s.initialized || !s.created)
        return -2;
    int result = 0;
    if (s.inStarted) {
        if (s.inStream) {
            result = StopPaStream(s.inStream);
            // A stream that refuses to stop keeps its flag, so the state still says it runs and
            // the stop can be repeated.
            if (result == 0) {
                s.inStarted = false;
                ClearAllStartedWhenIdle();
            }
        } else if (s.virtualAudio) {
            // Cleared before the check, which stops the clock only when all three flags are down.
            s.inStarted = false;
            StopVirtualClockWhenIdle();
        } else {
            result = -2;
        }
    }
    s.inAcc.Reset();
    s.lastAccepted = 0;
    // The playback level is passed on as it stands, and only the input level drops to silence.
    PostLevels(AudioLevelAccumulator::ToDecibels(s.outAcc.Level()), SilenceDb());
    return result;
}

int AudioDeviceDriver::StopOutput()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (!s.initialized || !s.created)
        return -2;
    if (s.outStarted) {
        if (s.outStream) {
            if (StopPaStream(s.outStream) != 0)
                return -2;
        } else if (s.inStream) {
            // On a duplex stream playback cannot stop alone, so capture stops with it.
            if (int result = StopInput(); result != 0)
                return result;
        } else if (s.virtualAudio) {
            s.outStarted = false;
            StopVirtualClockWhenIdle();
        } else {
            return -2;
        }
    }
    s.outStarted = false;
    PostSilentPlayback();
    ClearAllStartedWhenIdle();
    return 0;
}

int AudioDeviceDriver::StopRinging()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (!s.initialized || !s.created)
        return -2;
    if (s.ringStarted) {
        if (s.ringStream) {
            if (StopPaStream(s.ringStream) != 0)
                return -2;
            PostSilentPlayback();
        } else if (s.outStream) {
            // Ringing that shares a device stream takes that whole stream down, playback included.
            // RemoveStreamAndStopIdle therefore calls this only after IsStreamStopped has found
            // every table on the stream empty.
            if (int result = StopOutput(); result != 0)
                return result;
        } else if (s.inStream) {
            if (int result = StopInput(); result != 0)
                return result;
        } else if (s.virtualAudio) {
            s.ringStarted = false;
            StopVirtualClockWhenIdle();
        } else {
            return -2;
        }
    }
    s.ringStarted = false;
    ClearAllStartedWhenIdle();
    return 0;
}

// Says whether the device stream that carries a table has nothing left to carry. It looks at the
// registered streams and not at the state of the device.
bool AudioDeviceDriver::IsStreamStopped(int table)
{
    if (table < 0 || table >= kTableCount)
        return false;
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    const uint8_t layout = s.streamLayout;
    // Without device streams the answer is false. RemoveStreamAndStopIdle then stops nothing, and
    // TableInUse avoids this case by checking for kNoLayout itself.
    if (layout >= std::size(kLayouts))
        return false;
    const Layout& l = kLayouts[layout];
    for (int carrier : {kCaptureCarrier, kPlaybackCarrier, kRingingCarrier}) {
        if (!l.carries[carrier][table])
            continue;
        // In layout 1 the playback stream carries playback and ringing, so for an empty ringing
        // table the result is still false while the playback table holds a stream.
        for (int t = 0; t < kTableCount; ++t) {
            if (l.carries[carrier][t] && s.streamsCount[static_cast<size_t>(t)] > 0)
                return false;
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- callbacks

int AudioDeviceDriver::OutputCallback(const void* input, void* output, unsigned long frames,
                                      const PaStreamCallbackTimeInfo* /*timeInfo*/, PaStreamCallbackFlags /*flags*/,
                                      void* /*userData*/)
{
    // One callback serves the duplex stream, both halves of a pair and the virtual clock: a
    // non-null output runs the playback half and a non-null input the capture half. On a pair the
    // halves may run at the same time, so what they share is atomic or locked.
    DriverState& s = S();
    const AudioDeviceDriver::CallbackClock clock = s.callbackClock.load(std::memory_order_relaxed);
    const uint64_t now = clock ? clock() : TimeUtils::TickCount();
    const auto n = static_cast<uint32_t>(frames);
    DeviceRateConverter* converter = s.resample.get();
    const int mixing = s.mixingRate;
    uint32_t m = n;
    // Here n counts samples at the device rate and m the same time span at the mixing rate: 960 at
    // 48000 Hz with an 8000 Hz mix gives 960 * 8000 / 48000 = 160. The product is formed in 64
    // bits so it cannot overflow.
    if (converter && s.actualSampleRate > 0)
        m = static_cast<uint32_t>(static_cast<uint64_t>(n) * static_cast<uint64_t>(mixing) /
                                  static_cast<uint64_t>(s.actualSampleRate));
    // A device buffer beyond what the working blocks hold plays silence.
    const bool fits = n <= kMaxBlock && m <= kMaxBlock;

    if (output) {
        int16_t* out = static_cast<int16_t*>(output);
        const uint32_t channels = s.outMono ? 1 : 2;
        if (!fits) {
            std::memset(out, 0, static_cast<size_t>(n) * channels * sizeof(int16_t));
        } else {
            int16_t block[kMaxBlock];
            // MixOutput treats what is already in the block as one more voice, so the block must
            // start as silence.
            std::fill(block, block + m, int16_t{0});
            MixOutput(block, m, kPlaybackTable);
            // Mixed on top of the playback result, which then counts as a single voice against the
            // ringing streams.
            if (!s.auxStream)
                MixOutput(block, m, kRingingTable);
            // Muting comes after the mix, so muted streams keep advancing and still end on time.
            if (s.outMuted) {
                std::fill(block, block + m, int16_t{0});
                s.outAcc.Reset();
            } else {
                s.outAcc.Accumulate(block, m);
            }
            // The canceller gets the block after muting and before conversion, so its reference
            // matches what the speaker plays, at the rate of the microphone blocks it is compared
            // with.
            if (BuiltInEchoCancellerInUse()) {
                std::lock_guard<std::mutex> speaker(s.echoSpeakerMutex);
                s.echoCanceller->PutSpeaker(block, static_cast<int>(m));
            }
            int16_t deviceBlock[kMaxBlock];
            const int16_t* toDevice = block;
            if (n != m) {
                toDevice = deviceBlock;
                // Anything other than exactly n converted samples is replaced by silence. A short
                // result would leave part of the device block uninitialised.
                if (!converter || converter->ToDevice(block, static_cast<int>(m), deviceBlock, kMaxBlock) !=
                                      static_cast<int>(n))
                    std::fill(deviceBlock, deviceBlock + n, int16_t{0});
            }
            if (channels == 1)
                std::memcpy(out, toDevice, static_cast<size_t>(n) * sizeof(int16_t));
            else
                MonoToStereo(out, toDevice, n);
        }
    }

    int accepted = 0;
    if (input && fits) {
        // The exchange reads and clears the request in one step, so a request raised in between is
        // kept for the next block.
        if (s.skewResetRequested.exchange(false))
            s.inputSkew.Reset(mixing);
        if (s.echoResetRequested.exchange(false) && s.echoCanceller) {
            // The playback half may be writing speaker blocks on its own stream, and it takes the
            // same lock.
            std::lock_guard<std::mutex> speaker(s.echoSpeakerMutex);
            s.echoCanceller->Reset();
            s.echoCanceller->FlushSpeakerHistory();
        }
        // Room for the block and what a stretch may add after it.
        int16_t capture[2 * kMaxBlock];
        bool fromPlayback = false;
        // While muted, the listeners get silence, and neither the microphone nor the stored sound
        // is read, so the sound waits at its position.
        if (s.inMuted) {
            std::fill(capture, capture + m, int16_t{0});
        } else {
            // The flag is read first without the lock, so blocks without a stored sound cost no
            // locking. It is read again under the lock because the sound may have been switched
            // off in between.
            if (s.playbackOn) {
                std::lock_guard<std::mutex> playback(s.playbackMutex);
                if (s.playbackOn && s.playback) {
                    // A non-zero result means that the sound has ended. The event is posted, the
                    // flag goes down so it is posted once, and this block is filled from the
                    // microphone below.
                    if (s.playback->Playout(capture, m) == 0) {
                        fromPlayback = true;
                    } else {
                        std::lock_guard<std::mutex> queue(s.queueMutex);
                        if (s.applQueue)
                            s.applQueue->PostEvent(new vlm::CPlaybackFinished(s.playbackOrigId));
                        s.playbackOn = false;
                    }
                }
            }
            if (!fromPlayback) {
                const auto* in = static_cast<const int16_t*>(input);
                // At the mixing rate the device's samples go straight into the capture block.
                int16_t mono[kMaxBlock];
                int16_t* const deviceMono = n != m ? mono : capture;
                if (s.inMono)
                    std::memcpy(deviceMono, in, static_cast<size_t>(n) * sizeof(int16_t));
                else
                    StereoToMono(deviceMono, in, n);
                // As on the playback side, a conversion that does not give exactly m samples
                // becomes silence.
                if (n != m &&
                    (!converter || converter->FromDevice(mono, static_cast<int>(n), capture, kMaxBlock) !=
                                       static_cast<int>(m)))
                    std::fill(capture, capture + m, int16_t{0});
                // Runs after the conversion to the mixing rate, the rate at which the speaker
                // blocks were stored.
                if (BuiltInEchoCancellerInUse())
                    s.echoCanceller->ProcessMic(capture, static_cast<int>(m));
            }
        }
        s.inAcc.Accumulate(capture, m);

        // Fed on every block, even with compensation off or the input muted, so that the sample
        // count stays in step with the clock.
        s.inputSkew.Update(m, now);
        int stretched = 0;
        const double correction = s.inputSkew.DriftCorrection();
        // The estimate is signed: a correction of -75 means 75 samples too many, so excess and
        // size are 75, and the shortest run handed to Stretch is min(75, 20) = 20. A correction of
        // -40 is below the threshold and nothing happens.
        if (s.skewEnabled && std::fabs(correction) >= kDriftThreshold) {
            // The smoothed number of samples the device delivered beyond what the clock expects.
            const int excess = static_cast<int>(-correction);
            const int size = std::abs(excess);
            stretched = s.inputSkew.Stretch(capture, static_cast<int>(m), std::min(size, kMinimumStretch), size, excess);
            if (stretched != 0) {
                // Tells the estimator how many samples were put in or taken out, so the same drift
                // is not corrected again on the next block.
                s.inputSkew.AddCountedSamples(stretched);
                // Added samples are fetched and placed right behind the block. With m = 160, a
                // result of 20 hands on 180 samples, while -20 hands on 140.
                if (stretched > 0)
                    stretched = s.inputSkew.ReadOverflow(capture + m, stretched);
            }
        }
        accepted = DistributeInput(capture, static_cast<uint32_t>(static_cast<int>(m) + stretched));
        s.lastAccepted = accepted;
    } else if (!input) {
        // A playback-only device stream reports what the capture stream last saw.
        accepted = s.lastAccepted;
    }

    // Both halves may run at once on two device streams: one of them claims each slot.
    // A tick that wrapped around counts as due.
    uint64_t last = s.lastNotificationTime.load();
    // With a last report at 1000, the next is due at 1120. If the other stream claims the slot
    // first, the exchange fails and this callback posts nothing.
    if ((now >= last + kLevelIntervalMs || now < last) && s.lastNotificationTime.compare_exchange_strong(last, now)) {
        const double inDb = accepted > 0 ? AudioLevelAccumulator::ToDecibels(s.inAcc.Level()) : kNoCaptureDb;
        PostLevels(AudioLevelAccumulator::ToDecibels(s.outAcc.Level()), inDb);
    }

    // The decision to end is made under the table lock, so no stream can be added between the
    // count and the flags.
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    const bool aux = s.auxStream;
    // The ringing table counts only when it is mixed here. With a separate ringing stream, ringing
    // may go on after this stream ends.
    if (s.streamsCount[kPlaybackTable] > 0 || s.streamsCount[kCaptureTable] > 0 ||
        (!aux && s.streamsCount[kRingingTable] > 0))
        return paContinue;
    // The flags are cleared here, so the next stream that is added sees its direction as stopped
    // and starts it again.
    s.inStarted = false;
    s.outStarted = false;
    if (!aux) {
        s.ringStarted = false;
        s.running = false;
    } else if (!s.ringStarted) {
        // With a separate ringing stream the driver as a whole has stopped only if ringing has
        // stopped too.
        s.running = false;
    }
    s.inAcc.Reset();
    s.outAcc.Reset();
    PostLevels(SilenceDb(), SilenceDb());
    // PortAudio does not allow a stream to be stopped from its own callback, so the audio thread
    // is asked to do it.
    if (s.audioThread)
        s.audioThread->RequestStopInOut();
    return paComplete;
}

int AudioDeviceDriver::RingingCallback(const void* /*input*/, void* output, unsigned long frames,
                                       const PaStreamCallbackTimeInfo* /*timeInfo*/, PaStreamCallbackFlags /*flags*/,
                                       void* /*userData*/)
{
    // Serves the separate ringing device. It mixes one table at the mixing rate, so it needs
    // neither converter nor echo canceller, and it ignores the input that some devices need in
    // order to open.
    DriverState& s = S();
    const auto n = static_cast<uint32_t>(frames);
    if (output) {
        int16_t* out = static_cast<int16_t*>(output);
        const bool mono = s.ringMono;
        const uint32_t channels = mono ? 1 : 2;
        if (s.ringMuted || n > kMaxBlock) {
            // Silence is written without calling MixOutput, so muted ringing streams do not
            // advance. The playback half does this differently: there, muted streams go on.
            std::memset(out, 0, static_cast<size_t>(n) * channels * sizeof(int16_t));
        } else if (mono) {
            std::fill(out, out + n, int16_t{0});
            MixOutput(out, n, kRingingTable);
        } else {
            int16_t block[kMaxBlock];
            std::fill(block, block + n, int16_t{0});
            MixOutput(block, n, kRingingTable);
            MonoToStereo(out, block, n);
        }
    }
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    // The counterpart of the end of OutputCallback. The ringing request is separate, so that
    // playback on another device is not stopped with it.
    if (s.streamsCount[kRingingTable] > 0)
        return paContinue;
    s.ringStarted = false;
    if (s.streamsCount[kPlaybackTable] == 0 && s.streamsCount[kCaptureTable] == 0)
        s.running = false;
    if (s.audioThread)
        s.audioThread->RequestStopRinging();
    return paComplete;
}

int AudioDeviceDriver::MixOutput(int16_t* block, uint32_t count, int table)
{
    // Only the playback and ringing tables can be mixed. The capture table has the highest number
    // and is refused here.
    if (!block || count == 0 || table < 0 || table > kRingingTable)
        return 0;
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    const int entries = s.streamsCount[static_cast<size_t>(table)];
    if (entries == 0)
        return 0;
    // The pull buffers hold kMaxBlock samples each, so nothing longer may be asked of a stream.
    count = std::min(count, kMaxBlock);
    int result = 0;
    bool finished[kMaxStreams] = {};
    // A weighted mean by magnitude: never leaves the 16-bit range, and the
    // loudest talker stays clear over quieter streams. One stream over
    // silence (a call) is its own mean, sample for sample: it plays straight
    // into the block.
    if (entries == 1 && std::all_of(block, block + count, [](int16_t sample) { return sample == 0; })) {
        // On this path the samples skip the pull buffer. The block was silent, so a stream that
        // writes nothing leaves silence behind.
        if (MediaStreamContainer* container = Entry(table, 0)) {
            result = container->Playout(block, count);
            finished[0] = result != 0;
        }
    } else {
        for (int k = 0; k < entries; ++k) {
            int16_t* pull = s.pull[static_cast<size_t>(k)].data();
            MediaStreamContainer* container = Entry(table, k);
            if (!container) {
                // The pull buffers keep old samples from earlier blocks, so an empty slot must be
                // zeroed or it would be heard.
                std::fill(pull, pull + count, int16_t{0});
                continue;
            }
            result = container->Playout(pull, count);
            // Only marked here. Whatever the last pull delivered is still mixed, and the entry is
            // removed after the loop.
            if (result != 0)
                finished[k] = true;
        }
        for (uint32_t j = 0; j < count; ++j) {
            // Each voice is weighted by its own magnitude. Silence with 100 and 300 gives (100 *
            // 100 + 300 * 300) / (100 + 300) = 250, and 300 with -100 gives (90000 - 10000) / 400
            // = 200. One squared sample can reach 2^30, so the sums need 64 bits.
            int64_t numerator = static_cast<int64_t>(block[j]) * std::abs(static_cast<int64_t>(block[j]));
            int64_t denominator = std::abs(static_cast<int64_t>(block[j]));
            for (int k = 0; k < entries; ++k) {
                const int64_t sample = s.pull[static_cast<size_t>(k)][j];
                numerator += sample * std::abs(sample);
                denominator += std::abs(sample);
            }
            // The denominator is zero only when every voice is zero at this position, and the mix
            // is then zero as well.
            block[j] = denominator == 0 ? int16_t{0} : static_cast<int16_t>(numerator / denominator);
        }
    }
    bool removed = false;
    for (int k = 0; k < entries; ++k) {
        if (!finished[k])
            continue;
        MediaStreamContainer*& container = Entry(table, k);
        if (container) {
            // The source hears of its end before its container is deleted, with the table lock
            // held.
            if (container->Source())
                container->Source()->OnPlayoutFinished();
            delete container;
            container = nullptr;
            removed = true;
        }
    }
    if (removed) {
        // Moves the remaining entries to the front in their old order: a row of first, null, third
        // becomes first, third, null. AddStream relies on this, since it writes at the index given
        // by the count.
        int packed = 0;
        for (int k = 0; k < entries; ++k) {
            if (Entry(table, k))
                Entry(table, packed++) = Entry(table, k);
        }
        for (int k = packed; k < entries; ++k)
            Entry(table, k) = nullptr;
        s.streamsCount[static_cast<size_t>(table)] = static_cast<uint8_t>(packed);
    }
    return result;
}

// Offers the same captured block to every capture stream and counts those that took it.
// OutputCallback reports a real input level only when the count is above zero.
int AudioDeviceDriver::DistributeInput(const int16_t* block, uint32_t count)
{
    if (!block)
        return 0;
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    int accepted = 0;
    for (int k = 0; k < s.streamsCount[kCaptureTable]; ++k) {
        MediaStreamContainer* container = Entry(kCaptureTable, k);
        if (container && container->Capture(block, count) == 0)
            ++accepted;
    }
    return accepted;
}

void AudioDeviceDriver::MonoToStereo(int16_t* out, const int16_t* in, uint32_t frames)
{
    // Backwards, so that `out` may start where `in` does.
    for (uint32_t i = frames; i-- > 0;) {
        // In place, a forward loop would destroy its input: for 5, 7 the first step writes 5 to
        // position 1 and the 7 is lost. Going backwards writes 7 to positions 3 and 2 first, which
        // gives 5, 5, 7, 7.
        const int16_t sample = in[i];
        out[2 * i] = sample;
        out[2 * i + 1] = sample;
    }
}

void AudioDeviceDriver::StereoToMono(int16_t* out, const int16_t* in, uint32_t frames)
{
    // Takes the first channel of each pair and does not average the two, so 5, 9, 6, 8 becomes 5,
    // 6.
    for (uint32_t i = 0; i < frames; ++i)
        out[i] = in[2 * i];
}

// Does nothing without an event queue. Callbacks call this while holding the table lock, so the
// queue lock comes after that one.
void AudioDeviceDriver::PostLevels(double outputDb, double inputDb)
{
    DriverState& s = S();
    std::lock_guard<std::mutex> lock(s.queueMutex);
    if (!s.applQueue)
        return;
    auto* record = new sMessageData_tag;
    record->type = EVENT_AUDIO_LEVELS;
    record->a1 = ~uint64_t{0};
    // The order in the record is input first and output second, the reverse of the parameters.
    record->a2 = cell::Double(inputDb);
    record->a3 = cell::Double(outputDb);
    s.applQueue->PostMessage(record);
}

// ---------------------------------------------------------------- playback into the capture path

void AudioDeviceDriver::SetCapturePlayback(MediaStreamSource* source, uint64_t soundId)
{
    DriverState& s = S();
    std::lock_guard<std::mutex> playback(s.playbackMutex);
    s.playbackOn = false;
    delete s.playback;
    s.playback = nullptr;
    s.playbackOrigId = ~uint64_t{0};
    if (!source)
        return;
    s.playback = new MediaStreamContainer(source, static_cast<uint32_t>(s.mixingRate.load()));
    s.playbackOrigId = soundId;
}

void AudioDeviceDriver::SetCapturePlaybackOn(bool on)
{
    DriverState& s = S();
    std::lock_guard<std::mutex> playback(s.playbackMutex);
    // Without a stored sound the flag stays off, so IsCapturePlaybackOn does not report a sound
    // that cannot play.
    s.playbackOn = on && s.playback != nullptr;
}

bool AudioDeviceDriver::IsCapturePlaybackOn()
{
    return S().playbackOn;
}

uint64_t AudioDeviceDriver::GetCapturePlaybackId()
{
    DriverState& s = S();
    std::lock_guard<std::mutex> playback(s.playbackMutex);
    return s.playbackOrigId;
}

// ---------------------------------------------------------------- mute

void AudioDeviceDriver::SetInputMuted(bool on)
{
    // The mute flags are atomic and are read by the callbacks block by block, so a change needs no
    // lock and takes effect with a following buffer. They do not depend on the driver being
    // initialised.
    S().inMuted = on;
}

void AudioDeviceDriver::SetOutputMuted(bool on)
{
    S().outMuted = on;
}

void AudioDeviceDriver::SetRingMuted(bool on)
{
    S().ringMuted = on;
}

bool AudioDeviceDriver::IsInputMuted()
{
    return S().inMuted;
}

bool AudioDeviceDriver::IsOutputMuted()
{
    return S().outMuted;
}

bool AudioDeviceDriver::IsRingMuted()
{
    return S().ringMuted;
}

// ---------------------------------------------------------------- mixer

int AudioDeviceDriver::SetOutputVolume(double volume)
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    // A duplex stream has only the input mixer, and that card's master volume then serves
    // playback.
    AudioMixer* mixer = s.outMixer ? s.outMixer.get() : s.inMixer.get();
    if (!mixer)
        return -2;
    return mixer->SetMasterVolume(volume) ? 0 : -2;
}

double AudioDeviceDriver::GetOutputVolume()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    AudioMixer* mixer = s.outMixer ? s.outMixer.get() : s.inMixer.get();
    if (!mixer)
        return -1.0;
    return mixer->GetMasterVolume();
}

int AudioDeviceDriver::SetInputVolume(double volume)
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    // The preference is the other way round from the output volume: the capture device's mixer
    // first, the playback device's mixer as a substitute.
    AudioMixer* mixer = s.inMixer ? s.inMixer.get() : s.outMixer.get();
    // A mixer that cannot name a current source has no input whose volume could be set.
    if (!mixer || mixer->GetCurrentInputSource() < 0)
        return -2;
    return mixer->SetInputVolume(volume) ? 0 : -2;
}

double AudioDeviceDriver::GetInputVolume()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    if (!s.inMixer || s.inMixer->GetCurrentInputSource() < 0)
        return -1.0;
    return s.inMixer->GetInputVolume();
}

int AudioDeviceDriver::SetBoost(bool on)
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    AudioMixer* mixer = s.inMixer ? s.inMixer.get() : s.outMixer.get();
    if (mixer)
        mixer->SetMicrophoneBoost(on);
    // Remembered even when there is no mixer to set, so that Reopen can apply it once devices are
    // available.
    s.boostSetting = on ? 1 : 0;
    return -2;
}

int AudioDeviceDriver::GetBoost()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    AudioMixer* mixer = s.inMixer ? s.inMixer.get() : s.outMixer.get();
    if (!mixer)
        return -1;
    return mixer->GetMicrophoneBoost();
}

void AudioDeviceDriver::SetMixerFactory(AudioMixerFactory factory)
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    // Takes effect when CreateStreams next opens mixers. Those already open stay in use until
    // then.
    s.mixerFactory = std::move(factory);
}

bool AudioDeviceDriver::HasMixers()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    return s.inMixer || s.outMixer;
}

void AudioDeviceDriver::SetMixersOpenedListener(std::function<void()> listener)
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    s.mixersOpened = std::move(listener);
}

void AudioDeviceDriver::SetCallbackClock(CallbackClock clock)
{
    S().callbackClock.store(clock, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- drift and echo

void AudioDeviceDriver::SetSkewCompensation(bool on)
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    // Only a change from off to on asks for a reset. The estimator also runs while compensation is
    // off, and the drift gathered in that time would otherwise be corrected all at once.
    if (on && !s.skewEnabled)
        s.skewResetRequested = true;
    s.skewEnabled = on;
}

bool AudioDeviceDriver::IsSkewCompensationEnabled()
{
    return S().skewEnabled;
}

void AudioDeviceDriver::SetEchoCancellerFlag(bool on)
{
    DriverState& s = S();
    // Both locks are taken in the usual order, device before tables.
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    // Kept apart from the canceller, which may not exist yet: Initialize gives the setting to the
    // one it builds.
    s.echoEnabled = on;
    if (s.echoCanceller)
        s.echoCanceller->SetEnabled(on);
}

namespace {
// The external echo canceller's callbacks are called as the devices open and
// close, which happens under the device lock: they change under it too.
template <typename Fn>
void SetExtEcCallback(Fn DriverState::*slot, Fn fn)
{
    // The slot is a pointer to a member of DriverState, so a single function stores each kind of
    // callback, and the template ensures that the function type fits the member.
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    s.*slot = fn;
}
}  // namespace

void AudioDeviceDriver::SetInitExtEcCallback(CallManagerExtEcInitFn fn)
{
    SetExtEcCallback(&DriverState::extInit, fn);
}

void AudioDeviceDriver::SetGetExtEcVersionCallback(CallManagerExtEcVersionFn fn)
{
    SetExtEcCallback(&DriverState::extVersion, fn);
}

void AudioDeviceDriver::SetExtEcSpeakerBlockCallback(CallManagerExtEcBlockFn fn)
{
    SetExtEcCallback(&DriverState::extSpeaker, fn);
}

void AudioDeviceDriver::SetExtEcMicBlockCallback(CallManagerExtEcBlockFn fn)
{
    SetExtEcCallback(&DriverState::extMic, fn);
}

void AudioDeviceDriver::SetCloseExtEcCallback(CallManagerExtEcCloseFn fn)
{
    SetExtEcCallback(&DriverState::extClose, fn);
}

bool AudioDeviceDriver::IsExtEcInitialized()
{
    return S().extEcInitialized;
}

// ---------------------------------------------------------------- state

bool AudioDeviceDriver::IsInitialized()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    return s.initialized;
}

bool AudioDeviceDriver::IsCreated()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    return s.created;
}

bool AudioDeviceDriver::IsRunning()
{
    return S().running;
}

bool AudioDeviceDriver::IsInputStarted()
{
    return S().inStarted;
}

bool AudioDeviceDriver::IsOutputStarted()
{
    return S().outStarted;
}

bool AudioDeviceDriver::IsRingingStarted()
{
    return S().ringStarted;
}

ClockFollowers& AudioDeviceDriver::VirtualClockFollowers()
{
    // One object for the life of the program. The virtual clock is created anew with the streams
    // and gets a pointer to it each time, so followers stay registered across a reopening.
    static ClockFollowers followers;
    return followers;
}

// Not a plain getter: on an initialised driver without streams it opens the library and the
// devices, which takes time and can start the use of a sound card.
bool AudioDeviceDriver::IsUsingVirtualAudio()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    // Only trying the devices tells.
    if (s.initialized && !s.created)
        CreateStreams();
    return s.virtualAudio != nullptr;
}

bool AudioDeviceDriver::HasRingingStream()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    return s.ringStream != nullptr;
}

int AudioDeviceDriver::GetStreamCount(int table)
{
    // An unknown table gives -1, which keeps it apart from an empty table's 0.
    if (table < 0 || table >= kTableCount)
        return -1;
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> tables(s.streamsMutex);
    return s.streamsCount[static_cast<size_t>(table)];
}

int AudioDeviceDriver::GetMixingRate()
{
    return S().mixingRate;
}

// The rate of the devices and not of the mix: 48000 here can go with a mixing rate of 8000. Until
// streams have been created it is just the starting value or the one left by an earlier opening.
int AudioDeviceDriver::GetActualSampleRate()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    return s.actualSampleRate;
}

// Counted at the device rate, so it goes with GetActualSampleRate and not with GetMixingRate.
int AudioDeviceDriver::GetSamplesPerFrame()
{
    DriverState& s = S();
    std::lock_guard<std::recursive_mutex> device(s.deviceMutex);
    return s.samplesPerFrame;
}

}  // namespace VlmMedia
