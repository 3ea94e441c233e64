// The GUI side of the engine table: attaching, starting and stopping the engine, the 100 ms event
// pump, and the registries that take each engine event to the handler of its object.
#pragma once

#include <wx/event.h>
#include <wx/timer.h>

#include <string>

#include "api/call_manager_api.h"
#include "bindings/call_control.h"
#include "bindings/conference_control.h"
#include "bindings/control_registry.h"
#include "bindings/handler_interfaces.h"
#include "bindings/peer_control.h"
#include "bindings/record_control.h"
#include "bindings/stun_control.h"
#include "bindings/subs_control.h"
#include "bindings/user_control.h"

// Interval of the event pump: the longest an engine event waits for the GUI.
inline constexpr int kEventPumpMilliseconds = 100;

// The binding singleton: exists exactly while the engine is started. Owns the
// pump timer and the registries. Everything here runs on the GUI thread: the
// engine calls its callbacks only from ProcessEvents, which the pump calls.
class CWrapperImp : public wxEvtHandler {
public:
    CWrapperImp();
    ~CWrapperImp() override;
    CWrapperImp(const CWrapperImp&) = delete;
    CWrapperImp& operator=(const CWrapperImp&) = delete;

    // The singleton, null while the engine is not started.
    static CWrapperImp* Get();

    TControlRegistry<CRecordControl>& Records() { return m_records; }
    TControlRegistry<CConferenceControl>& Conferences() { return m_conferences; }
    TControlRegistry<CCallControl>& Calls() { return m_calls; }
    TControlRegistry<CUserControl>& Users() { return m_users; }
    TControlRegistry<CPeerControl>& Peers() { return m_peers; }
    TControlRegistry<CSTUNControl>& Stuns() { return m_stuns; }
    TControlRegistry<CCallControl>& PendingFaxCalls() { return m_pendingFaxCalls; }
    TControlRegistry<CSubsControl>& Subscriptions() { return m_subscriptions; }

    bool IsPumping() const { return m_pump.IsRunning(); }

    // One pump step: every queued engine event runs its callback now.
    static void Pump();

private:
    void OnPumpTimer(wxTimerEvent& event);

    wxTimer m_pump;
    TControlRegistry<CRecordControl> m_records;
    TControlRegistry<CConferenceControl> m_conferences;
    TControlRegistry<CCallControl> m_calls;
    TControlRegistry<CUserControl> m_users;
    TControlRegistry<CPeerControl> m_peers;
    TControlRegistry<CSTUNControl> m_stuns;
    TControlRegistry<CCallControl> m_pendingFaxCalls;
    TControlRegistry<CSubsControl> m_subscriptions;
};

// Life cycle (GUI thread).
// Fills the table (version 2), makes the callback table and points the GUI's
// entries at the binding; `phone` receives the events of no account or call.
void AttachEngine(IPhoneHandler* phone);
void DetachEngine();
// 0 on success, else the engine's result; -2 when already started. Hands the
// built-in certificate to the engine after every attempt.
long StartLibrary(int sipPort, int iaxPort);
// 0 when not started, else the engine's stop result.
long StopLibrary();
void ProcessEngineEvents();
bool IsLibraryStarted();
// The callback table the engine was given (null before attaching).
CallManagerCallbacks* GetEngineCallbacks();

// The handler of the playback-finished entry: the GUI's sound queue
// (OnSoundQueueFinished) unless replaced; null puts the queue back.
using SoundQueueFinishedHandler = void (*)(EngineHandle sound);
void SetSoundQueueFinishedHandler(SoundQueueFinishedHandler handler);

// Thin wrappers over the table (texts UTF-8, devices as one byte).
int FindAudioDeviceIndex(const char* name, int direction);
long SetInputDevice(int device);
long SetOutputDevice(int device);
long SetRingingDevice(int device);
unsigned char GetDefaultInputDevice();
unsigned char GetDefaultOutputDevice();
void ResetAudioDriver();
void SetMicBoost(bool on);
void SetEchoCancellation(bool on);
void SetAudioEnhancement(bool on);
long SetMicrophoneVolume(unsigned volume);
long SetSpeakerVolume(unsigned volume);
unsigned GetMicrophoneVolume();
unsigned GetSpeakerVolume();
long SplitSipUri(const char* text, char* user, int userSize, char* host, int hostSize);
long CreateSipUser(const char* user, const char* password, const char* proxy, const char* domain,
                   const char* displayName, IUserHandler* handler, IUserControl** control);
long CreateIaxUser(const char* user, const char* password, const char* host, const char* context,
                   const char* displayName, const char* extra, IUserHandler* handler, IUserControl** control);
long CreateStunControl(const char* host, unsigned short port, int refreshSeconds, bool makeDefault,
                       ISTUNHandler* handler, ISTUNControl** control);
long CreateRecordControl(int milliseconds, IRecordHandler* handler, IRecordControl** control);
// A started engine conference mixing on the two devices, its control in
// `control`; -2 (and `control` untouched) when the engine makes none.
long CreateConferenceControl(unsigned char inputDevice, unsigned char outputDevice, IConferenceHandler* handler,
                             IConferenceControl** control);
// This build loads no plug-in: always -2.
long LoadPlugin(const char* path, IControl** control, IExternalHandler* handler);

// Hands the program's built-in fax page images to the engine (before start).
void RegisterBuiltinMediaData();

// Attaches the engine for the life of its owner (the phone model's first member).
class CEngineAttachment {
public:
    explicit CEngineAttachment(IPhoneHandler* phone) { AttachEngine(phone); }
    ~CEngineAttachment() { DetachEngine(); }
    CEngineAttachment(const CEngineAttachment&) = delete;
    CEngineAttachment& operator=(const CEngineAttachment&) = delete;
};
