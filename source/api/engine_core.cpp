// The engine's process-wide state.
#include "engine_core.h"

#include "audio_level_meter.h"
#include "conference_manager.h"
#include "iax_call_manager.h"
#include "image_manager.h"
#include "regex_registry.h"
#include "sip_call_manager.h"

EngineCore& Engine()
{
    static EngineCore core;
    return core;
}
