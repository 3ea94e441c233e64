// The engine table's local-conference entries.
#include "api/api_slots.h"
#include "api/engine_core.h"

namespace api {

EngineHandle CreateConference(uint8_t /*inputDevice*/, uint8_t /*outputDevice*/)
{
    return CM_NO_HANDLE;  // not built yet
}

long DeleteConference(EngineHandle /*conference*/)
{
    return -2;  // not built yet
}

long StartConference(EngineHandle /*conference*/)
{
    return -2;  // not built yet
}

long StopConference(EngineHandle /*conference*/)
{
    return -2;  // not built yet
}

long HoldConference(EngineHandle /*conference*/)
{
    return -2;  // not built yet
}

long UnholdConference(EngineHandle /*conference*/)
{
    return -2;  // not built yet
}

long ConferenceAddCall(EngineHandle /*conference*/, EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long ConferenceRemoveCall(EngineHandle /*conference*/, EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long ConferenceMuteCall(EngineHandle /*conference*/, EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long ConferenceUnmuteCall(EngineHandle /*conference*/, EngineHandle /*call*/)
{
    return -2;  // not built yet
}

long SetConferenceOutputDevice(EngineHandle /*conference*/, uint8_t /*device*/)
{
    return -2;  // not built yet
}

long SetConferenceInputDevice(EngineHandle /*conference*/, uint8_t /*device*/)
{
    return -2;  // not built yet
}

int ConferenceHasCall(EngineHandle /*call*/, EngineHandle /*conference*/)
{
    return -1;  // not built yet
}

long GetConferenceCallCount(EngineHandle /*conference*/, uint8_t* /*count*/)
{
    return -2;  // not built yet
}

}  // namespace api
