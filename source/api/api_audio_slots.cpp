// The engine table's sound-device, mixer, sound and recording entries.
#include <portaudio.h>

#include <cstdint>

#include "api/api_slots.h"
#include "api/engine_core.h"
#include "audio/audio_device_driver.h"
#include "audio/audio_level_meter.h"

namespace api {

using VlmMedia::AudioDeviceDriver;

namespace {

// Null before InitializeLibrary has made the meter, and also near the end of a run:
// ShutdownLibrary drops the meter before it clears the started flag. Callers have to test the
// pointer, not only the flag.
VlmMedia::AudioLevelMeter* Meter()
{
    return EngineStarted() ? Engine().levelMeter.get() : nullptr;
}

// The mixers come with the device streams: a question about the volumes
// opens the devices when no stream has yet.
VlmMedia::AudioLevelMeter* MeterWithDevices()
{
    VlmMedia::AudioLevelMeter* meter = Meter();
    // Without a meter no device is opened, and the caller answers with its own failure value. The
    // outcome of CreateStreams is not looked at: the meter comes back even when no stream could be
    // opened.
    if (meter)
        AudioDeviceDriver::CreateStreams();
    return meter;
}

// Stored as their low 8 bits: a missing default device reads back as 255.
int Selected(int& stored, bool output)
{
    // Looked up once and written through the reference into the engine's own field. A later change
    // of the system default shows only after a selection, ReopenAudioDevices or a new start sets
    // the field anew.
    if (stored == kDefaultDeviceNotLookedUp)
        stored = (output ? AudioDeviceDriver::GetDefaultOutputDevice() : AudioDeviceDriver::GetDefaultInputDevice()) &
                 0xff;
    return stored;
}

}  // namespace

// Mute is one switch for the whole engine; the call argument is not used.
long SetInputMute(EngineHandle /*call*/, int mute)
{
    // -2 is the answer of these entries for an engine that is not started, and the driver is not
    // touched then. A mute value other than 0 counts as on, so -1 mutes just as 1 does.
    if (!EngineStarted())
        return -2;
    AudioDeviceDriver::SetInputMuted(mute != 0);
    return 0;
}

long SetOutputMute(EngineHandle /*call*/, int mute)
{
    if (!EngineStarted())
        return -2;
    AudioDeviceDriver::SetOutputMuted(mute != 0);
    return 0;
}

long SelectInputDevice(int device)
{
    if (!EngineStarted())
        return -2;
    const int result = AudioDeviceDriver::SelectInputDevice(device);
    // The number is recorded only when the driver took the device. After a refusal
    // GetSelectedInputDevice goes on reporting the earlier choice, and the driver's own result
    // goes back to the caller.
    if (result == 0) {
        Engine().selectedInputDevice = device;
        // The new device's volume and boost are not changes the user made.
        if (VlmMedia::AudioLevelMeter* meter = Meter())
            meter->RefreshInput();
    }
    return result;
}

long SelectOutputDevice(int device)
{
    if (!EngineStarted())
        return -2;
    const int result = AudioDeviceDriver::SelectOutputDevice(device);
    if (result == 0) {
        Engine().selectedOutputDevice = device;
        if (VlmMedia::AudioLevelMeter* meter = Meter())
            meter->RefreshOutput();
    }
    return result;
}

long SelectRingingDevice(int device)
{
    if (!EngineStarted())
        return -2;
    const int result = AudioDeviceDriver::SelectRingingDevice(device);
    // No meter refresh here: InitializeLibrary builds the meter from the input and output
    // selections, and the ringing device is not one of them.
    if (result == 0)
        Engine().selectedRingingDevice = device;
    return result;
}

int GetSelectedInputDevice(void)
{
    // Asking can change the engine's field, as the first call replaces the not-looked-up mark.
    // Before start the field is left alone and the answer is -1.
    return EngineStarted() ? Selected(Engine().selectedInputDevice, false) : -1;
}

int GetSelectedOutputDevice(void)
{
    return EngineStarted() ? Selected(Engine().selectedOutputDevice, true) : -1;
}

int GetSelectedRingingDevice(void)
{
    return EngineStarted() ? Selected(Engine().selectedRingingDevice, true) : -1;
}

// The device list is the sound library's own; the driver starts it when
// first asked and keeps it while the engine runs.
int GetAudioDeviceCount(void)
{
    // The tests run left to right, so PortAudio is asked only once its library is open. A negative
    // count can also be PortAudio's own error code, so callers should test for below zero, not for
    // -1 alone.
    return EngineStarted() && AudioDeviceDriver::OpenSoundLibrary() ? Pa_GetDeviceCount() : -1;
}

int GetAudioDefaultInput(void)
{
    return EngineStarted() && AudioDeviceDriver::OpenSoundLibrary() ? Pa_GetDefaultInputDevice() : -1;
}

int GetAudioDefaultOutput(void)
{
    return EngineStarted() && AudioDeviceDriver::OpenSoundLibrary() ? Pa_GetDefaultOutputDevice() : -1;
}

const struct PaDeviceInfo* GetAudioDeviceInfo(int device)
{
    if (!EngineStarted() || !AudioDeviceDriver::OpenSoundLibrary())
        return nullptr;
    // An error code in place of the count refuses every device: with a count of -10000, device 0
    // is already past the end.
    if (device < 0 || device >= Pa_GetDeviceCount())
        return nullptr;
    // The record belongs to PortAudio: callers read it, do not free it and must not keep it past
    // the end of the library.
    return Pa_GetDeviceInfo(device);
}

int GetAudioDeviceDirection(const struct PaDeviceInfo* info)
{
    if (!EngineStarted() || !info)
        return -1;
    const bool capture = info->maxInputChannels > 0;
    const bool playback = info->maxOutputChannels > 0;
    // Both directions have to be tested first, or a device with 1 input and 2 output channels
    // would be reported as 0, capture only. With 0 inputs and 2 outputs the answer is 1.
    if (capture && playback)
        return 2;
    if (capture)
        return 0;
    if (playback)
        return 1;
    return -1;
}

// The samples are 16-bit mono whatever `channels` says; the last argument is
// the silence in milliseconds between the repetitions of a looping sound.
EngineHandle CreateSound(const int16_t* samples, uint32_t byteCount, int /*channels*/, int rate, int loop, int gapMs)
{
    if (!EngineStarted() || !samples || byteCount == 0)
        return CM_NO_HANDLE;
    // Rate and gap go on as 16-bit numbers, so larger ones are refused here instead of being cut:
    // 48000 passes, while 96000 would arrive as 30464.
    if (rate <= 0 || rate > UINT16_MAX || gapMs < 0 || gapMs > UINT16_MAX)
        return CM_NO_HANDLE;
    return AudioDeviceDriver::CreateSound(samples, byteCount, 2, static_cast<uint16_t>(rate), loop != 0,
                                          static_cast<uint16_t>(gapMs));
}

long PlaySound(EngineHandle sound, int table)
{
    if (!EngineStarted())
        return -2;
    return AudioDeviceDriver::PlaySound(sound, table);
}

long StopSound(EngineHandle sound, int table)
{
    if (!EngineStarted())
        return -2;
    return AudioDeviceDriver::StopSound(sound, table, true);
}

long DeleteSound(EngineHandle sound)
{
    if (!EngineStarted())
        return -2;
    return AudioDeviceDriver::DeleteSound(sound);
}

// Before start the threshold has nowhere to go: the argument comes back.
double SetVolumeChangeThreshold(double threshold)
{
    if (VlmMedia::AudioLevelMeter* meter = Meter())
        return meter->SetTolerance(threshold);
    return threshold;
}

double GetVolumeChangeThreshold(void)
{
    VlmMedia::AudioLevelMeter* meter = Meter();
    return meter ? meter->GetTolerance() : -1.0;
}

long SetInputVolume(double volume)
{
    VlmMedia::AudioLevelMeter* meter = MeterWithDevices();
    return meter ? meter->SetInputVolume(volume) : -2;
}

long SetOutputVolume(double volume)
{
    VlmMedia::AudioLevelMeter* meter = MeterWithDevices();
    return meter ? meter->SetOutputVolume(volume) : -2;
}

// -2 in every case: the mixers give no answer for the boost.
long EnableMicBoost(int enable)
{
    // The boost is passed to the meter all the same. Since the result says nothing, GetMicBoost is
    // the way to read the state back.
    if (VlmMedia::AudioLevelMeter* meter = MeterWithDevices())
        meter->SetBoost(enable != 0);
    return -2;
}

double GetInputVolume(void)
{
    VlmMedia::AudioLevelMeter* meter = MeterWithDevices();
    return meter ? meter->GetInputVolume() : -1.0;
}

double GetOutputVolume(void)
{
    VlmMedia::AudioLevelMeter* meter = MeterWithDevices();
    return meter ? meter->GetOutputVolume() : -1.0;
}

int GetMicBoost(void)
{
    VlmMedia::AudioLevelMeter* meter = MeterWithDevices();
    return meter ? meter->GetBoost() : -1;
}

long EnableEchoCancellation(int enable)
{
    // No started test, unlike EnableAudioEnhancement below: the flag goes to the driver in any
    // state and the answer is 0.
    AudioDeviceDriver::SetEchoCancellerFlag(enable != 0);
    return 0;
}

long EnableAudioEnhancement(int enable)
{
    if (!EngineStarted())
        return -2;
    AudioDeviceDriver::SetSkewCompensation(enable != 0);
    return 0;
}

long SetExtECInitCallback(CallManagerExtEcInitFn fn)
{
    // The five hook setters hand their pointer on as it is, null included, in any engine state,
    // and answer 0.
    AudioDeviceDriver::SetInitExtEcCallback(fn);
    return 0;
}

long SetExtECVersionCallback(CallManagerExtEcVersionFn fn)
{
    AudioDeviceDriver::SetGetExtEcVersionCallback(fn);
    return 0;
}

long SetExtECSpeakerCallback(CallManagerExtEcBlockFn fn)
{
    AudioDeviceDriver::SetExtEcSpeakerBlockCallback(fn);
    return 0;
}

long SetExtECMicCallback(CallManagerExtEcBlockFn fn)
{
    AudioDeviceDriver::SetExtEcMicBlockCallback(fn);
    return 0;
}

long SetExtECCloseCallback(CallManagerExtEcCloseFn fn)
{
    AudioDeviceDriver::SetCloseExtEcCallback(fn);
    return 0;
}

long ReservedAudioEntry1(void)
{
    return 0;
}

long ReservedAudioEntry2(void)
{
    return 0;
}

long ReservedAudioEntry3(void)
{
    return 0;
}

// Works in any state: the driver answers 0 when it is not initialised.
long ReopenAudioDevices(void)
{
    const int result = AudioDeviceDriver::Reopen();
    EngineCore& core = Engine();
    // Read back after the reopening and whatever its result, so the engine's record follows the
    // selection the driver has now. Read earlier, the fields would hold the one from before.
    AudioDeviceDriver::GetSelectedInputDevice(&core.selectedInputDevice);
    AudioDeviceDriver::GetSelectedOutputDevice(&core.selectedOutputDevice);
    AudioDeviceDriver::GetSelectedRingingDevice(&core.selectedRingingDevice);
    return result;
}

long CreateRecording(int milliseconds, EngineHandle* recording)
{
    // Before start the handle behind `recording` is left unwritten, so the caller must look at the
    // result first.
    if (!EngineStarted())
        return -2;
    return AudioDeviceDriver::CreateRecording(milliseconds, recording);
}

long StartRecording(EngineHandle recording)
{
    if (!EngineStarted())
        return -2;
    return AudioDeviceDriver::StartRecording(recording);
}

long StopRecording(EngineHandle recording)
{
    if (!EngineStarted())
        return -2;
    return AudioDeviceDriver::StopRecording(recording);
}

long GetRecordingData(EngineHandle recording, const int16_t** samples, int* count)
{
    if (!EngineStarted())
        return -2;
    return AudioDeviceDriver::GetRecordingData(recording, samples, count);
}

long PlayRecording(EngineHandle recording, EngineHandle* sound)
{
    if (!EngineStarted())
        return -2;
    return AudioDeviceDriver::PlayRecording(recording, sound);
}

long DeleteRecording(EngineHandle recording)
{
    if (!EngineStarted())
        return -2;
    return AudioDeviceDriver::DeleteRecording(recording);
}

long StartPlaybackAsInput(EngineHandle sound, int monitorTable)
{
    if (!EngineStarted())
        return -2;
    return AudioDeviceDriver::StartPlaybackAsInput(sound, monitorTable);
}

long StopPlaybackAsInput(void)
{
    if (!EngineStarted())
        return -2;
    return AudioDeviceDriver::StopPlaybackAsInput();
}

}  // namespace api
