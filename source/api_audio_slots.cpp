// The engine table's sound-device, mixer, sound and recording entries.
#include "api_slots.h"
#include "engine_core.h"

namespace api {

long SetInputMute(EngineHandle /*call*/, int /*mute*/)
{
    return -2;  // not built yet
}

long SetOutputMute(EngineHandle /*call*/, int /*mute*/)
{
    return -2;  // not built yet
}

long SelectInputDevice(int /*device*/)
{
    return -2;  // not built yet
}

long SelectOutputDevice(int /*device*/)
{
    return -2;  // not built yet
}

long SelectRingingDevice(int /*device*/)
{
    return -2;  // not built yet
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

int GetAudioDeviceCount(void)
{
    return -1;  // not built yet
}

int GetAudioDefaultInput(void)
{
    return -1;  // not built yet
}

int GetAudioDefaultOutput(void)
{
    return -1;  // not built yet
}

const struct PaDeviceInfo* GetAudioDeviceInfo(int /*device*/)
{
    return nullptr;  // not built yet
}

int GetAudioDeviceDirection(const struct PaDeviceInfo* /*info*/)
{
    return -1;  // not built yet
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

long EnableEchoCancellation(int /*enable*/)
{
    return 0;
}

long EnableAudioEnhancement(int /*enable*/)
{
    return -2;  // not built yet
}

long SetExtECInitCallback(CallManagerExtEcInitFn /*fn*/)
{
    return 0;
}

long SetExtECVersionCallback(CallManagerExtEcVersionFn /*fn*/)
{
    return 0;
}

long SetExtECSpeakerCallback(CallManagerExtEcBlockFn /*fn*/)
{
    return 0;
}

long SetExtECMicCallback(CallManagerExtEcBlockFn /*fn*/)
{
    return 0;
}

long SetExtECCloseCallback(CallManagerExtEcCloseFn /*fn*/)
{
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

long ReopenAudioDevices(void)
{
    return -2;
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
