// The engine's process-wide state.
#include "api/engine_core.h"

#include "audio/audio_level_meter.h"
#include "conference/conference_manager.h"
#include "core/regex_registry.h"
#include "fax/image_manager.h"
#include "iax/iax_call_manager.h"
#include "sip/sip_call_manager.h"

EngineCore& Engine()
{
    static EngineCore core;
    return core;
}
