// The engine table's life-cycle entries: revision texts, start, stop, names and ports.
#include <cstdio>
#include <string>

#include "api/api_slots.h"
#include "api/engine_core.h"
#include "audio/audio_device_driver.h"
#include "audio/audio_level_meter.h"
#include "conference/conference_manager.h"
#include "core/log.h"
#include "core/regex_registry.h"
#include "fax/image_manager.h"
#include "iax/iax_call_manager.h"
#include "sip/sip_call_manager.h"

namespace api {

using VlmMedia::AudioDeviceDriver;

const char* GetLibraryRevision(void)
{
    return kLibraryRevision;
}

const char* GetLibraryCommitDate(void)
{
    return kLibraryCommitDate;
}

long InitializeLibrary(CallManagerCallbacks* callbacks, int sipPort, int iaxPort)
{
    EngineCore& core = Engine();
    if (EngineStarted())
        return -2;
    if (!core.applicationName)
        core.applicationName = kDefaultApplicationName;

    if (int result = AudioDeviceDriver::Initialize(8000); result != 0)
        return result;
    // The engine runs even when the devices do not start; the caller learns it
    // from the result. The devices open with the first stream or question
    // about them: listing them takes long, and nothing else waits for it.
    long audioResult = AudioDeviceDriver::Start(false);

    // The defaults, looked up when first asked for.
    core.selectedInputDevice = kDefaultDeviceNotLookedUp;
    core.selectedOutputDevice = kDefaultDeviceNotLookedUp;
    core.selectedRingingDevice = kDefaultDeviceNotLookedUp;

    core.callbacks = callbacks;
    std::string userAgent = *core.applicationName + " rev." + kLibraryRevision;
    core.sip = std::make_unique<SipCallManager>(callbacks, userAgent, static_cast<uint16_t>(sipPort & 0xffff),
                                                core.tcpPort, core.tlsPort,
                                                core.faxEnabled, true);
    core.sip->SetVideoFrameCallback(core.videoFrameCallback);
    core.sip->SetVideoBitRate(core.videoBitRate);
    core.sip->ClearCifResolutions();
    for (const CIFResolution& size : core.pictureSizes)
        core.sip->AddCifResolution(size.Width(), size.Height(), size.FrameRate());

    core.iax = std::make_unique<IaxCallManager>(callbacks, true);
    AudioDeviceDriver::SetApplicationQueue(callbacks);
    core.conferences = std::make_unique<ConferenceManager>(core.sip.get(), core.iax.get());
    // A socket that cannot be bound is reported as an error event, not as the result.
    core.iax->Start(static_cast<uint16_t>(iaxPort & 0xffff));

    core.levelMeter = std::make_unique<VlmMedia::AudioLevelMeter>(core.selectedInputDevice, core.selectedOutputDevice,
                                                                  callbacks);
    core.levelMeter->StartMonitoring();
    core.imageManager = std::make_unique<ImageManager>(&core.sip->GetEventQueue());
    core.regexRegistry = std::make_unique<RegexRegistry>();

    core.started.store(true, std::memory_order_release);
    KQ_INFO("InitializeLibrary: started as " << userAgent << ", audio result " << audioResult);
    return audioResult;
}

long ShutdownLibrary(void)
{
    EngineCore& core = Engine();
    if (!EngineStarted()) {
        core.applicationName.reset();
        return -2;
    }
    if (core.levelMeter)
        core.levelMeter->StopMonitoring();
    core.levelMeter.reset();
    core.conferences.reset();
    // Conversions post into the SIP user agent's queue until their threads
    // end, so they stop before the queue goes.
    if (core.imageManager)
        core.imageManager->StopAll();
    core.sip.reset();
    if (core.iax)
        core.iax->Shutdown();
    core.iax.reset();
    core.imageManager.reset();
    core.regexRegistry.reset();
    AudioDeviceDriver::Stop();
    AudioDeviceDriver::Terminate();

    core.started.store(false, std::memory_order_release);
    core.applicationName.reset();
    KQ_INFO("ShutdownLibrary: stopped");
    return 0;
}

long SetApplicationName(const char* name)
{
    if (!name)
        return -2;
    Engine().applicationName = std::string(name);
    return 0;
}

long SetTcpPort(int port)
{
    if (EngineStarted())
        return -2;
    Engine().tcpPort = port;
    return 0;
}

long SetTlsPort(int port)
{
    if (EngineStarted())
        return -2;
    Engine().tlsPort = port;
    return 0;
}

}  // namespace api
