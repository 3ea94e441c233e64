// The engine table's sound-device, mixer, sound and recording entries.
#include <portaudio.h>

#include "api_slots.h"
#include "audio_device_driver.h"
#include "engine_core.h"

namespace api {

using VlmMedia::AudioDeviceDriver;

// Mute is one switch for the whole engine; the call argument is not used.
long SetInputMute(EngineHandle /*call*/, int mute)
{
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
    if (result == 0)
        Engine().selectedInputDevice = device;
    return result;
}

long SelectOutputDevice(int device)
{
    if (!EngineStarted())
        return -2;
    const int result = AudioDeviceDriver::SelectOutputDevice(device);
    if (result == 0)
        Engine().selectedOutputDevice = device;
    return result;
}

long SelectRingingDevice(int device)
{
    if (!EngineStarted())
        return -2;
    const int result = AudioDeviceDriver::SelectRingingDevice(device);
    if (result == 0)
        Engine().selectedRingingDevice = device;
    return result;
}

int GetSelectedInputDevice(void)
{
    return EngineStarted() ? Engine().selectedInputDevice : -1;
}

int GetSelectedOutputDevice(void)
{
    return EngineStarted() ? Engine().selectedOutputDevice : -1;
}

int GetSelectedRingingDevice(void)
{
    return EngineStarted() ? Engine().selectedRingingDevice : -1;
}

// The device list is the sound library's own; the driver keeps it initialised while the engine runs.
int GetAudioDeviceCount(void)
{
    return EngineStarted() ? Pa_GetDeviceCount() : -1;
}

int GetAudioDefaultInput(void)
{
    return EngineStarted() ? Pa_GetDefaultInputDevice() : -1;
}

int GetAudioDefaultOutput(void)
{
    return EngineStarted() ? Pa_GetDefaultOutputDevice() : -1;
}

const struct PaDeviceInfo* GetAudioDeviceInfo(int device)
{
    if (!EngineStarted() || !AudioDeviceDriver::IsInitialized())
        return nullptr;
    if (device < 0 || device >= Pa_GetDeviceCount())
        return nullptr;
    return Pa_GetDeviceInfo(device);
}

int GetAudioDeviceDirection(const struct PaDeviceInfo* info)
{
    if (!EngineStarted() || !info)
        return -1;
    const bool capture = info->maxInputChannels > 0;
    const bool playback = info->maxOutputChannels > 0;
    if (capture && playback)
        return 2;
    if (capture)
        return 0;
    if (playback)
        return 1;
    return -1;
}

EngineHandle CreateSound(const int16_t* /*samples*/, uint32_t /*byteCount*/, int /*channels*/, int /*rate*/, int /*loop*/, int /*repeat*/)
{
    return CM_NO_HANDLE;  // not built yet
}

long PlaySound(EngineHandle /*sound*/, int /*table*/)
{
    return -2;  // not built yet
}

long StopSound(EngineHandle /*sound*/, int /*table*/)
{
    return -2;  // not built yet
}

long DeleteSound(EngineHandle /*sound*/)
{
    return -2;  // not built yet
}

double SetVolumeChangeThreshold(double threshold)
{
    return threshold;
}

double GetVolumeChangeThreshold(void)
{
    return -1.0;  // not built yet
}

long SetInputVolume(double /*volume*/)
{
    return -2;  // not built yet
}

long SetOutputVolume(double /*volume*/)
{
    return -2;  // not built yet
}

long EnableMicBoost(int /*enable*/)
{
    return -2;  // not built yet
}

double GetInputVolume(void)
{
    return -1.0;  // not built yet
}

double GetOutputVolume(void)
{
    return -1.0;  // not built yet
}

int GetMicBoost(void)
{
    return -1;  // not built yet
}

long EnableEchoCancellation(int enable)
{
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
    AudioDeviceDriver::GetSelectedInputDevice(&core.selectedInputDevice);
    AudioDeviceDriver::GetSelectedOutputDevice(&core.selectedOutputDevice);
    AudioDeviceDriver::GetSelectedRingingDevice(&core.selectedRingingDevice);
    return result;
}

long CreateRecording(int /*milliseconds*/, EngineHandle* /*recording*/)
{
    return -2;  // not built yet
}

long StartRecording(EngineHandle /*recording*/)
{
    return -2;  // not built yet
}

long StopRecording(EngineHandle /*recording*/)
{
    return -2;  // not built yet
}

long GetRecordingData(EngineHandle /*recording*/, const int16_t** /*samples*/, int* /*count*/)
{
    return -2;  // not built yet
}

long PlayRecording(EngineHandle /*recording*/, EngineHandle* /*sound*/)
{
    return -2;  // not built yet
}

long DeleteRecording(EngineHandle /*recording*/)
{
    return -2;  // not built yet
}

long StartPlaybackAsInput(EngineHandle /*sound*/, int /*monitorTable*/)
{
    return -2;  // not built yet
}

long StopPlaybackAsInput(void)
{
    return -2;  // not built yet
}

}  // namespace api
