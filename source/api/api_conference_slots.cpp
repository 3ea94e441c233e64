// The engine table's local-conference entries.
#include "api/api_slots.h"
#include "api/engine_core.h"
#include "conference/conference_manager.h"

namespace api {

namespace {

// The manager's result, or -2 before start.
template <class Work>
long Conferences(Work&& work)
{
    // The pointer is tested besides the flag: ShutdownLibrary drops the manager before it clears
    // the flag, so for that stretch the engine still counts as started without one.
    if (!EngineStarted() || !Engine().conferences)
        return -2;
    // The work runs within this call, so the lambdas below may capture their arguments by
    // reference.
    return work(*Engine().conferences);
}

}  // namespace

EngineHandle CreateConference(uint8_t inputDevice, uint8_t outputDevice)
{
    // Does not go through Conferences: a function that returns a handle has to fail with
    // CM_NO_HANDLE, not with -2.
    if (!EngineStarted() || !Engine().conferences)
        return CM_NO_HANDLE;
    return Engine().conferences->CreateConference(inputDevice, outputDevice);
}

long DeleteConference(EngineHandle conference)
{
    return Conferences([&](ConferenceManager& m) { return m.DeleteConference(conference); });
}

long StartConference(EngineHandle conference)
{
    return Conferences([&](ConferenceManager& m) { return m.Start(conference); });
}

long StopConference(EngineHandle conference)
{
    return Conferences([&](ConferenceManager& m) { return m.Stop(conference); });
}

long HoldConference(EngineHandle conference)
{
    return Conferences([&](ConferenceManager& m) { return m.Hold(conference); });
}

long UnholdConference(EngineHandle conference)
{
    return Conferences([&](ConferenceManager& m) { return m.Unhold(conference); });
}

long ConferenceAddCall(EngineHandle conference, EngineHandle call)
{
    return Conferences([&](ConferenceManager& m) { return m.AddCall(conference, call); });
}

long ConferenceRemoveCall(EngineHandle conference, EngineHandle call)
{
    return Conferences([&](ConferenceManager& m) { return m.RemoveCall(conference, call); });
}

long ConferenceMuteCall(EngineHandle conference, EngineHandle call)
{
    return Conferences([&](ConferenceManager& m) { return m.MuteCall(conference, call); });
}

long ConferenceUnmuteCall(EngineHandle conference, EngineHandle call)
{
    return Conferences([&](ConferenceManager& m) { return m.UnmuteCall(conference, call); });
}

long SetConferenceOutputDevice(EngineHandle conference, uint8_t device)
{
    return Conferences([&](ConferenceManager& m) { return m.SetOutputDevice(conference, device); });
}

long SetConferenceInputDevice(EngineHandle conference, uint8_t device)
{
    return Conferences([&](ConferenceManager& m) { return m.SetInputDevice(conference, device); });
}

int ConferenceHasCall(EngineHandle call, EngineHandle conference)
{
    // The failure value is -1 here, not -2. The call comes first and the conference second, the
    // reverse of ConferenceAddCall; both have the same type, so the compiler does not catch a
    // swap.
    if (!EngineStarted() || !Engine().conferences)
        return -1;
    return Engine().conferences->HasCall(call, conference);
}

long GetConferenceCallCount(EngineHandle conference, uint8_t* count)
{
    // Before start the lambda is not run and *count stays as it was, so the result has to be
    // looked at before the count.
    return Conferences([&](ConferenceManager& m) { return m.GetCallCount(conference, count); });
}

}  // namespace api
