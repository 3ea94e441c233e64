// The engine table's event entries: callback tables, the event pump, custom events.
#include <new>

#include "api/api_slots.h"
#include "api/engine_core.h"
#include "audio/audio_device_driver.h"
#include "audio/audio_level_meter.h"
#include "core/callback_defaults.h"
#include "core/custom_event.h"
#include "iax/iax_call_manager.h"
#include "sip/sip_call_manager.h"

namespace api {

long CreateCallbacks(int version, CallManagerCallbacks** out)
{
    if (!out)
        return -1;
    auto* table = new (std::nothrow) CallManagerCallbacks{};
    if (!table)
        return -2;
    table->version = version;
    FillDefaultCallbacks(table);
    *out = table;
    return 0;
}

long FreeCallbacks(CallManagerCallbacks* table)
{
    if (!table)
        return -1;
    delete table;
    return 0;
}

void ProcessEvents(void)
{
    if (!EngineStarted())
        return;
    EngineCore& core = Engine();
    // Fixed order: SIP, IAX2, level meter, then the audio driver (custom events last).
    if (core.sip)
        core.sip->GetEventQueue().DispatchEvents();
    if (core.iax)
        core.iax->GetEventQueue().DispatchEvents();
    if (core.levelMeter)
        core.levelMeter->GetEventQueue().DispatchEvents();
    if (ApplEventQueue* audio = VlmMedia::AudioDeviceDriver::GetApplicationQueue())
        audio->DispatchEvents();
}

long PostCustomEvent(CallManagerCustomEventFn fn, void* userData)
{
    if (!EngineStarted())
        return -2;
    // Posted under the queue's lock, which the stop takes to remove the
    // queue: an accepted event runs at the next drain or at the stop, a
    // refused one (-2) stays the caller's.
    return VlmMedia::AudioDeviceDriver::PostEvent(new vlm::CCustomEvent(fn, userData)) ? 0 : -2;
}

}  // namespace api
