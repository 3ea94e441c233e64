// The engine's single owner of the sound devices: device streams over
// PortAudio, the three tables of registered streams, the per-buffer mix,
// mute, levels, mixer volumes, drift compensation and the virtual clock.
#pragma once

#include <cstdint>
#include <functional>

#include <portaudio.h>

#include "audio/audio_mixer.h"
#include "core/appl_event_queue.h"
#include "core/engine_types.h"
#include "core/event.h"

namespace VlmMedia {

class ClockFollowers;
class MediaStreamSource;
class MediaStreamContainer;
class RecordMediaStreamSource;

// Everything is static: one driver per process.
//
// Threads: the engine table's callers (GUI thread), the SIP, IAX2, stream and
// conference threads register and remove streams; the sound library's
// callback threads (one per device stream) or the virtual clock run the
// callbacks; the audio thread stops device streams for the callbacks.
//
// Locks, outer first:
//   device lock  - the device streams, mixers, virtual clock, converter and
//                  the start/stop state. Held while streams open, start, stop
//                  or close, which waits for a running callback to return.
//   table lock   - the three stream tables and their counts. Taken by the
//                  callbacks for every buffer; never held while waiting for a
//                  device stream or for the device lock, so a callback can
//                  always finish.
// The sound and recording registries keep locks of their own, taken before
// the device lock (playback control, then sounds; recordings alone); the
// callbacks never take them.
// Callers must not hold a lock that their own source's device-side calls
// (GetPlayoutData, PutCaptureData) take while they register or remove it.
class AudioDeviceDriver {
public:
    enum Table { kPlaybackTable = 0, kRingingTable = 1, kCaptureTable = 2 };
    static constexpr int kTableCount = 3;
    // Streams one table holds at most.
    static constexpr int kMaxStreams = 16;

    AudioDeviceDriver() = delete;

    // Life cycle (engine start and stop entries).
    // Starts the audio thread. The sound library, which lists the devices as
    // it starts, opens when something first needs a device, and the default
    // devices are selected then. 0.
    static int Initialize(int sampleRate);
    // Closes everything; -2 when not initialised.
    static int Terminate();
    // Creates the device streams when needed and starts every direction in
    // use. Without `openIdleDevices` the devices stay closed while no stream
    // is registered (they open with the first one).
    static int Start(bool openIdleDevices = true);
    static int Stop();
    // After a device selection: closes and re-creates the streams (restarting when running). 0.
    static int Restart();
    // After a device was plugged or removed: restarts the sound library and
    // finds the selected devices again by name (defaults when gone).
    static int Reopen();
    static int CreateStreams();
    static int CloseStreams();

    // Replaces the event queue with a new one on `callbacks` (kept when null).
    static void SetApplicationQueue(CallManagerCallbacks* callbacks);
    static ApplEventQueue* GetApplicationQueue();
    // Called at shut-down (on the thread that drains the queue) once the
    // last events are no longer wanted: custom events still queued run,
    // every other record is freed.
    static void DeleteApplicationQueue();
    // Posts an event object to the queue (any thread), under the lock that
    // deletion takes; false (the event deleted) when there is no queue.
    static bool PostEvent(vlm::IEvent* event);

    // Devices: -2 unless initialised and `index` names a device; else the
    // index is kept and the streams re-created.
    static int SelectInputDevice(int index);
    static int SelectOutputDevice(int index);
    static int SelectRingingDevice(int index);
    // -1 for a null `index`, else 0 with the selection stored.
    static int GetSelectedInputDevice(int* index);
    static int GetSelectedOutputDevice(int* index);
    static int GetSelectedRingingDevice(int* index);
    // Starts the sound library when initialised; false when it does not run.
    static bool OpenSoundLibrary();
    // The sound library's defaults; -1 when there is none or it is not initialised.
    static int GetDefaultInputDevice();
    static int GetDefaultOutputDevice();

    // Streams. A source stays the caller's; from registration until removal
    // its container is called once per device buffer on a callback thread.
    // -1 for a null source, -2 for a full table (16) or a device failure.
    static int AddOutputStream(MediaStreamSource* source);
    static int AddInputStream(MediaStreamSource* source);
    // -2 when no stream has that id. After return no callback touches the source.
    static int RemoveOutputStream(uint64_t id);
    static int RemoveInputStream(uint64_t id);
    // Registers in any table (sounds use the ringing table), raising the
    // mixing rate for a faster source; does not start the direction.
    static int AddStream(int table, MediaStreamSource* source);
    // Removes every container of `id` from `table`; -2 when none. Calls the
    // source's OnPlayoutFinished first when `finishSource` is set.
    static int RemoveStream(int table, uint64_t id, bool finishSource = false);
    // RemoveStream, then, when the device stream carrying `table` has nothing
    // left, stops that direction and reports -99 dB. -2 when `id` is not there.
    static int RemoveStreamAndStopIdle(int table, uint64_t id, bool finishSource);
    static bool HasStream(int table, uint64_t id);
    static void UpdateStreamRates();
    static int StartInput();
    static int StartOutput();
    static int StartRinging();
    static int StopInput();
    static int StopOutput();
    static int StopRinging();
    // True when every table carried by the device stream of `table` is empty;
    // false while no device stream layout is recorded (virtual clock).
    static bool IsStreamStopped(int table);

    // Device callbacks (sound library form).
    static int OutputCallback(const void* input, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags, void* userData);
    static int RingingCallback(const void* input, void* output, unsigned long frames,
                               const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags, void* userData);
    // Mixes table 0 or 1 into `block` (which already holds samples); drops
    // streams whose pull ended. Returns the last pull's result.
    static int MixOutput(int16_t* block, uint32_t count, int table);
    // Hands a captured block to every capture stream; returns how many took it.
    static int DistributeInput(const int16_t* block, uint32_t count);
    static void MonoToStereo(int16_t* out, const int16_t* in, uint32_t frames);
    static void StereoToMono(int16_t* out, const int16_t* in, uint32_t frames);
    // Posts EVENT_AUDIO_LEVELS (input level first in the record).
    static void PostLevels(double outputDb, double inputDb);

    // Playing a stored sound into the capture path in place of the microphone.
    // The driver keeps `source` (the caller's; it must stay alive until it is
    // replaced or forgotten) behind a container at the mixing rate. While on,
    // capture blocks come from it; when its playout ends the callback posts
    // OnPlaybackFinished for `soundId` and turns it off. Null forgets it.
    static void SetCapturePlayback(MediaStreamSource* source, uint64_t soundId);
    static void SetCapturePlaybackOn(bool on);
    static bool IsCapturePlaybackOn();
    // The sound id given with the source; all bits set when there is none.
    static uint64_t GetCapturePlaybackId();

    // Stored sounds (tones, ring sounds, recordings played back), by the
    // sound's id. A sound is played on the playback (0) or ringing (1) table.
    static constexpr uint64_t kNoSound = ~uint64_t{0};
    // Stores a copy of `bytes` bytes; kNoSound for no samples, no bytes or a
    // sound that cannot play (a rate below 1 kHz).
    static uint64_t CreateSound(const int16_t* samples, uint32_t bytes, uint8_t sampleSize, uint16_t sampleRate,
                                bool loop, uint16_t gapMs);
    // Plays from the start (a sound already in that table starts over); -1
    // for an unknown sound or a table other than 0 and 1, -2 for a full
    // table or a device failure.
    static int PlaySound(uint64_t id, int table);
    // Removes it from table 0, 1 or 2; with `stopDevice` an idle device
    // stream stops too. -2 when it is not in that table.
    static int StopSound(uint64_t id, int table, bool stopDevice);
    // Stops it everywhere and forgets it; -2 when unknown.
    static int DeleteSound(uint64_t id);

    // Microphone recordings of fixed length at 8 kHz, by the recording's id.
    // -1 for a length that is not positive or too long, or a null `id`.
    static int CreateRecording(int milliseconds, uint64_t* id);
    // -2 when unknown.
    static int FindRecording(uint64_t id, RecordMediaStreamSource** source);
    // Records from the beginning (registering for capture when not yet).
    static int StartRecording(uint64_t id);
    static int StopRecording(uint64_t id);
    // The buffer (valid until the recording is deleted) and the samples in it;
    // -1 for null outputs.
    static int GetRecordingData(uint64_t id, const int16_t** samples, int* count);
    // Stores the recorded samples as an 8 kHz sound (not played yet); -2 when
    // nothing was recorded.
    static int PlayRecording(uint64_t id, uint64_t* soundId);
    static int DeleteRecording(uint64_t id);

    // Plays a stored sound into the capture path instead of the microphone,
    // on a copy of its own; `monitor` 0 or 1 also plays the sound on that
    // table, anything else plays it to the far end only. -2 for an unknown
    // sound. OnPlaybackFinished follows its end.
    static int StartPlaybackAsInput(uint64_t id, int monitor);
    static int StopPlaybackAsInput();

    // Mute switches, read by the callbacks on every buffer.
    static void SetInputMuted(bool on);
    static void SetOutputMuted(bool on);
    static void SetRingMuted(bool on);
    static bool IsInputMuted();
    static bool IsOutputMuted();
    static bool IsRingMuted();

    // Mixer volumes (0.0 to 1.0) of the open device streams.
    static int SetOutputVolume(double volume);
    static double GetOutputVolume();
    static int SetInputVolume(double volume);
    static double GetInputVolume();
    // -2 in every case; the switch is remembered for Reopen.
    static int SetBoost(bool on);
    static int GetBoost();
    // Where mixers come from (tests replace the sound card); null restores the ALSA mixer.
    static void SetMixerFactory(AudioMixerFactory factory);
    // Whether an open device stream has a capture or playback mixer.
    static bool HasMixers();
    // Told (under the device lock, so it takes no lock that is held while
    // calling the driver) whenever device streams have been opened with their
    // mixers; one listener, null: none.
    static void SetMixersOpenedListener(std::function<void()> listener);

    // Where the device callbacks read the time in milliseconds, for the drift
    // estimate and the level interval: tests hold a clock of their own, so a
    // loaded machine cannot change what the device seems to do. Null restores
    // the tick count.
    using CallbackClock = uint64_t (*)();
    static void SetCallbackClock(CallbackClock clock);

    // Clock-drift compensation of the capture path.
    static void SetSkewCompensation(bool on);
    static bool IsSkewCompensationEnabled();

    // Echo cancellation: the built-in canceller's switch (kept across restarts)
    // and the hooks of an external canceller.
    static void SetEchoCancellerFlag(bool on);
    static void SetInitExtEcCallback(CallManagerExtEcInitFn fn);
    static void SetGetExtEcVersionCallback(CallManagerExtEcVersionFn fn);
    static void SetExtEcSpeakerBlockCallback(CallManagerExtEcBlockFn fn);
    static void SetExtEcMicBlockCallback(CallManagerExtEcBlockFn fn);
    static void SetCloseExtEcCallback(CallManagerExtEcCloseFn fn);
    static bool IsExtEcInitialized();

    // State.
    static bool IsInitialized();
    static bool IsCreated();
    static bool IsRunning();
    static bool IsInputStarted();
    static bool IsOutputStarted();
    static bool IsRingingStarted();
    // Opens the devices when they are not yet: only trying them tells.
    static bool IsUsingVirtualAudio();
    // Who does periodic work on the virtual clock's beat (after each buffer's
    // callback) while that clock ticks; nobody follows a real device.
    static ClockFollowers& VirtualClockFollowers();
    static bool HasRingingStream();
    static int GetStreamCount(int table);
    // The rate of the stream tables and the mix.
    static int GetMixingRate();
    // The rate and buffer size the device streams opened with.
    static int GetActualSampleRate();
    static int GetSamplesPerFrame();

private:
    // Terminate's share of the registries: every sound and recording goes and
    // playback into the capture path ends.
    static void ClearSoundsAndRecordings();
};

}  // namespace VlmMedia
