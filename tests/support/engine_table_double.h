// A stand-in for the engine behind the engine table: records the slot calls the GUI makes,
// answers with chosen results and raises callbacks on the next ProcessEvents, for GUI tests
// that must run before or without the engine's own subsystems.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/call_manager_api.h"

struct SlotCall {
    std::string slot;
    std::vector<std::string> args;  // each argument as text; null texts as "(null)"

    std::string Text() const;  // "Slot(a, b)"
};

// Process-wide (slots are plain functions). Slot calls come from the GUI
// thread; Raise and Post may come from any thread; the mutex guards all.
class EngineTableDouble {
public:
    static EngineTableDouble& Instance();

    // Fills `api` from the real engine, then points the slots the GUI's
    // settings, life cycle, log and job code use at recording stand-ins.
    void Install(CallManagerApi& api);
    // The same as a table filler: the engine's fill, then the stand-ins (keeps the recorded state).
    static long Fill(CallManagerApi* api);
    void Reset();

    // The result the named slot returns from now on (0 unless set).
    void SetResult(const std::string& slot, long result);
    long ResultOf(const std::string& slot) const;

    // Runs `event` with the callback table given to InitializeLibrary at the next ProcessEvents.
    void Raise(std::function<void(CallManagerCallbacks*)> event);

    std::vector<SlotCall> Calls() const;
    std::vector<SlotCall> CallsOf(const std::string& slot) const;
    // The calls as "Slot(a, b)" texts, in order, optionally only those named.
    std::vector<std::string> Texts(const std::vector<std::string>& only = {}) const;
    void ClearCalls();

    CallManagerCallbacks* Callbacks() const;
    bool Started() const;

    // Used by the stand-ins.
    void Record(const std::string& slot, std::vector<std::string> args);
    void SetCallbacks(CallManagerCallbacks* callbacks, bool started);
    void Drain();
    long Post(CallManagerCustomEventFn fn, void* data);
    // AddContact's handles: kFirstContactHandle, then one more each time.
    EngineHandle NextContactHandle();
    static constexpr EngineHandle kFirstContactHandle = 700;
    // CreateSound's handles: kFirstSoundHandle, then one more each time.
    EngineHandle NextSoundHandle();
    static constexpr EngineHandle kFirstSoundHandle = 500;
    // Whether the next fills also stand in for the account and call slots
    // (AddUser, RegisterUser, CallCreate...); kept across Reset.
    void StandInAccounts(bool on) { m_accountStandIns = on; }
    // AddUser's and CallCreate's handles, counting up from these.
    EngineHandle NextUserHandle();
    EngineHandle NextCallHandle();
    // AddStunServer's handles: with the account stand-ins kFirstStunHandle and up, else always 900.
    EngineHandle NextStunHandle();
    static constexpr EngineHandle kFirstStunHandle = 950;
    static constexpr EngineHandle kFirstUserHandle = 900;
    static constexpr EngineHandle kFirstCallHandle = 2000;
    // The one conference CreateConference makes, the recording CreateRecording
    // makes and the sound PlayRecording makes of it.
    static constexpr EngineHandle kConferenceHandle = 800;
    static constexpr EngineHandle kRecordingHandle = 600;
    static constexpr EngineHandle kRecordingSoundHandle = 650;

private:
    mutable std::recursive_mutex m_mutex;
    std::vector<SlotCall> m_calls;
    std::map<std::string, long> m_results;
    std::vector<std::function<void(CallManagerCallbacks*)>> m_pending;
    CallManagerCallbacks* m_callbacks = nullptr;
    bool m_started = false;
    EngineHandle m_nextContact = kFirstContactHandle;
    EngineHandle m_nextSound = kFirstSoundHandle;
    EngineHandle m_nextUser = kFirstUserHandle;
    EngineHandle m_nextCall = kFirstCallHandle;
    EngineHandle m_nextStun = kFirstStunHandle;
    bool m_accountStandIns = false;
};
