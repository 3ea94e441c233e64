// The engine's single owner of the sound devices (start-up form).
#include "audio_device_driver.h"

#include "log.h"

namespace VlmMedia {

namespace {
bool g_initialized = false;
bool g_running = false;
int g_sampleRate = 8000;
std::unique_ptr<ApplEventQueue> g_applQueue;
}  // namespace

int AudioDeviceDriver::Initialize(int sampleRate)
{
    g_sampleRate = sampleRate;
    g_initialized = true;
    KQ_INFO("Initialize: audio at " << g_sampleRate << " Hz");
    return 0;
}

int AudioDeviceDriver::Start()
{
    if (!g_initialized)
        return -2;
    g_running = true;
    return 0;
}

int AudioDeviceDriver::Stop()
{
    g_running = false;
    return 0;
}

int AudioDeviceDriver::Terminate()
{
    g_running = false;
    g_initialized = false;
    return 0;
}

void AudioDeviceDriver::SetApplicationQueue(CallManagerCallbacks* callbacks)
{
    if (callbacks)
        g_applQueue = std::make_unique<ApplEventQueue>(callbacks);
}

ApplEventQueue* AudioDeviceDriver::GetApplicationQueue()
{
    return g_applQueue.get();
}

void AudioDeviceDriver::DeleteApplicationQueue()
{
    g_applQueue.reset();
}

int AudioDeviceDriver::GetDefaultInputDevice()
{
    return -1;
}

int AudioDeviceDriver::GetDefaultOutputDevice()
{
    return -1;
}

bool AudioDeviceDriver::IsInitialized()
{
    return g_initialized;
}

bool AudioDeviceDriver::IsRunning()
{
    return g_running;
}

}  // namespace VlmMedia
