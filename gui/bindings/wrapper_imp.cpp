// The GUI side of the engine table.
#include "bindings/wrapper_imp.h"

#include <portaudio.h>

#include <cstring>

#include "bindings/builtin_certificate.h"
#include "bindings/engine_table.h"
#include "bindings/fax_control.h"
#include "foundation/debug_log.h"
#include "foundation/sound_queue.h"
#include "foundation/tag_map.h"
#include "foundation/utf8.h"

namespace {

CWrapperImp* g_wrapper = nullptr;
IPhoneHandler* g_phone = nullptr;
CallManagerCallbacks* g_callbacks = nullptr;
SoundQueueFinishedHandler g_soundQueueFinished = OnSoundQueueFinished;

// Engine refused start or is stopped: there are no registries to look into.
CWrapperImp* Wrapper()
{
    return g_wrapper;
}

IPhoneHandler& Phone()
{
    static IPhoneHandler nobody;
    return g_phone ? *g_phone : nobody;
}

// An event for an account the GUI does not know: the engine drops that account.
CUserControl* FindUser(EngineHandle user)
{
    CWrapperImp* wrapper = Wrapper();
    if (!wrapper)
        return nullptr;
    CUserControl* control = wrapper->Users().Find(user);
    if (control == wrapper->Users().Null()) {
        EngineApi().RemoveUser(user);
        return nullptr;
    }
    return control;
}

ICallHandler* CallHandler(EngineHandle call)
{
    CWrapperImp* wrapper = Wrapper();
    return wrapper ? wrapper->Calls().Find(call)->GetHandler() : nullptr;
}

IPeerHandler* PeerHandler(EngineHandle contact)
{
    CWrapperImp* wrapper = Wrapper();
    return wrapper ? wrapper->Peers().Find(contact)->GetHandler() : nullptr;
}

void OnUserRegistered(EngineHandle user, const char* text, int newMessages, int oldMessages)
{
    if (CUserControl* control = FindUser(user)) {
        control->GetHandler()->OnRegistered(text, newMessages, oldMessages);
        // The handler may have released the control: look it up again.
        if (CUserControl* again = FindUser(user))
            again->GetHandler()->OnMessageWaiting(newMessages != oldMessages, newMessages, oldMessages, -1, -1,
                                                  nullptr);
    }
}

void OnUserUnregistered(EngineHandle user)
{
    if (CUserControl* control = FindUser(user))
        control->GetHandler()->OnUnregistered();
}

void OnUserRegistrationError(EngineHandle user, int state, int code)
{
    if (CUserControl* control = FindUser(user))
        control->GetHandler()->OnRegistrationFailed(state, code);
}

void OnUserRegistrationRetrying(EngineHandle user, int registering, int seconds)
{
    if (CUserControl* control = FindUser(user))
        control->GetHandler()->OnRetry(registering, seconds);
}

void OnMessagesWaiting(EngineHandle user, int waiting, int newCount, int oldCount, int urgentNew, int urgentOld,
                       const char* text)
{
    if (CUserControl* control = FindUser(user))
        control->GetHandler()->OnMessageWaiting(waiting != 0, newCount, oldCount, urgentNew, urgentOld, text);
}

void OnIncomingCallUnknownUser(EngineHandle call, const char* party, const char* user, const char* uri,
                               const char* calledUser)
{
    Log("Unknown call is received.", kLogAlways);
    if (!Wrapper())
        return;
    auto* control = new CCallControl(static_cast<unsigned long>(call), party, nullptr);
    Phone().OnIncomingCall(control, party, user, uri, calledUser, -1);
}

void OnIncomingCall(EngineHandle account, EngineHandle call, const char* party, const char* user, const char* uri,
                    const char* calledUser, int value)
{
    CWrapperImp* wrapper = Wrapper();
    if (!wrapper)
        return;
    CUserControl* owner = wrapper->Users().Find(account);
    if (owner == wrapper->Users().Null()) {
        OnIncomingCallUnknownUser(call, party, user, uri, calledUser);
        return;
    }
    auto* control = new CCallControl(static_cast<unsigned long>(call), party, nullptr);
    owner->GetHandler()->OnIncomingCall(control, party, user, uri, calledUser, value);
}

void OnCallConnected(EngineHandle call, int flag)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnEstablished(flag);
}

void OnCallEarlyMedia(EngineHandle call, int codec)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnEarlyMedia(codec);
}

void OnCallCodecChanged(EngineHandle call, int codec)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnCodecChanged(codec);
}

void OnCallRinging(EngineHandle call)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnRinging();
}

void OnCallRejected(EngineHandle call, int code)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnRejected(code);
}

void OnCallHeldByRemote(EngineHandle call)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnRemoteHold();
}

void OnCallResumedByRemote(EngineHandle call)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnRemoteResume();
}

void OnCallHangup(EngineHandle call, int cause)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnTerminated(cause);
}

void OnCallTransferRequested(EngineHandle call, const char* target, const char* name, const char* extra)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnTransferRequest(new CCallControl(static_cast<unsigned long>(call)), target, name, extra);
}

void OnCallTransferSucceeded(EngineHandle call)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnTransferSucceeded();
}

void OnCallTransferFailed(EngineHandle call, int code)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnTransferFailed(code);
}

void OnCallDtmfReceived(EngineHandle call, int key)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnDtmfReceived(key);
}

void OnCallDtmfSent(EngineHandle call, long result)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnDtmfSent(result);
}

void OnCallFailed(EngineHandle call, int code)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnFailed(code);
}

void OnCallUrlReceived(EngineHandle call, const char* url)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnUrlReceived(url);
}

void OnCallRedirected(EngineHandle call, const char* contact, const char* user, const char* host)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnRedirected(contact, user, host);
}

void OnCallReplaced(long flag, EngineHandle oldCall, EngineHandle newCall, const char* party, const char* user,
                    const char* uri)
{
    CWrapperImp* wrapper = Wrapper();
    if (!wrapper)
        return;
    CCallControl* control = wrapper->Calls().Find(oldCall);
    if (control == wrapper->Calls().Null())
        return;
    if (flag == 0)
        control->Rebind(static_cast<unsigned long>(newCall));
    control->GetHandler()->OnReplaced(flag, party, user, uri);
}

void OnConferenceCallRemoved(EngineHandle conference, EngineHandle call)
{
    CWrapperImp* wrapper = Wrapper();
    if (wrapper)
        wrapper->Conferences().Find(conference)->GetHandler()->OnCallRemoved(wrapper->Calls().Find(call));
}

void OnRecordingFinished(EngineHandle recording)
{
    if (CWrapperImp* wrapper = Wrapper())
        wrapper->Records().Find(recording)->GetHandler()->OnStopped();
}

void OnPlaybackFinished(EngineHandle sound)
{
    if (g_soundQueueFinished)
        g_soundQueueFinished(sound);
}

void OnStunDiscoveryFinished(EngineHandle stun, int result)
{
    CWrapperImp* wrapper = Wrapper();
    if (!wrapper)
        return;
    LogFormat(kLogDetail, "Network discovered cbk id=%d", static_cast<int>(stun));
    wrapper->Stuns().Find(stun)->GetHandler()->OnNetworkDiscovered(result);
}

void OnStunPortReady(EngineHandle /*account*/, EngineHandle /*call*/, void* handler, long result)
{
    // The engine hands back the handler the GUI gave to AddStunPort.
    if (handler && Wrapper())
        static_cast<ICallHandler*>(handler)->OnFaxPortResolved(result);
}

void OnFaxOffered(EngineHandle call)
{
    if (ICallHandler* handler = CallHandler(call)) {
        CFaxControl fax(static_cast<unsigned long>(call));
        handler->OnFaxOffered(&fax);
    }
}

void OnFaxStarted(EngineHandle call)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnFaxStarted();
}

void OnReserved37(EngineHandle call, long value)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnFaxReserved(value);
}

void OnFaxPageStarted(EngineHandle call)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnFaxPage();
}

void OnFaxError(EngineHandle call, int code)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnFaxError(code);
}

void OnFaxFinished(EngineHandle call)
{
    if (ICallHandler* handler = CallHandler(call))
        handler->OnFaxFinished();
    if (ICallHandler* handler = CallHandler(call))
        handler->OnTerminated(200);
}

void OnFaxDocumentProgress(EngineHandle document, long value, long data)
{
    if (CWrapperImp* wrapper = Wrapper())
        wrapper->PendingFaxCalls().Find(document)->GetHandler()->OnFaxImageProgress(value, data);
}

void OnFaxDocumentReady(EngineHandle document, void* result, int a, int b, int c)
{
    CWrapperImp* wrapper = Wrapper();
    if (!wrapper)
        return;
    CCallControl* control = wrapper->PendingFaxCalls().Find(document);
    long code = static_cast<long>(reinterpret_cast<intptr_t>(result));
    control->GetHandler()->OnFaxImageReady(code, a, b, c);
    if (control == wrapper->PendingFaxCalls().Null())
        return;
    if (code != 0)
        control->Hangup();
    else
        control->CreateEngineCall();
}

void OnSubscriptionRequest(EngineHandle account, EngineHandle subscriber, const char* text3, const char* text4,
                           const char* text5)
{
    CWrapperImp* wrapper = Wrapper();
    if (!wrapper)
        return;
    ISubsControl* control = nullptr;
    if (subscriber != CM_NO_HANDLE) {
        CSubsControl* found = wrapper->Subscriptions().Find(subscriber);
        control = found->GetHandle() != 0 ? found : new CSubsControl(static_cast<unsigned long>(subscriber));
    }
    CUserControl* user = wrapper->Users().Find(account);
    user->GetHandler()->OnSubscriptionRequest(control, text4, text3, text5);
}

void OnSubscriptionTerminated(EngineHandle account, EngineHandle subscriber, const char* text)
{
    CWrapperImp* wrapper = Wrapper();
    if (!wrapper)
        return;
    CSubsControl* control = wrapper->Subscriptions().Find(subscriber);
    if (control->GetHandle() == 0)
        return;
    wrapper->Users().Find(account)->GetHandler()->OnSubscriptionTerminated(control, text);
    control->Release();
}

void OnContactStatus(EngineHandle /*account*/, EngineHandle contact, int status, const char* note)
{
    if (IPeerHandler* handler = PeerHandler(contact))
        handler->OnPresence(status, note);
}

void OnContactTerminated(EngineHandle /*account*/, EngineHandle contact, int code, const char* text)
{
    if (IPeerHandler* handler = PeerHandler(contact))
        handler->OnSubscriptionEnded(code, text);
}

void OnContactRetrying(EngineHandle /*account*/, EngineHandle contact)
{
    if (IPeerHandler* handler = PeerHandler(contact))
        handler->OnPresence(0, nullptr);
}

void OnMessageReceived(EngineHandle account, EngineHandle contact, const char* fromAddress, const char* fromName,
                       const char* contentType, int length, const char* body)
{
    CWrapperImp* wrapper = Wrapper();
    if (!wrapper)
        return;
    CPeerControl* peer = wrapper->Peers().Find(contact);
    if (peer != wrapper->Peers().Null()) {
        peer->GetHandler()->OnMessage(fromAddress, fromName, contentType, length, body);
        return;
    }
    wrapper->Users().Find(account)->GetHandler()->OnMessage(fromAddress, fromName, contentType, length, body);
}

void OnMessageSent(EngineHandle /*account*/, EngineHandle contact, EngineHandle /*message*/, int length,
                   const char* text)
{
    if (IPeerHandler* handler = PeerHandler(contact))
        handler->OnMessageSent(length, text);
}

void OnMessageFailed(EngineHandle /*account*/, EngineHandle contact, EngineHandle /*message*/, int length,
                     const char* text, int cause)
{
    if (IPeerHandler* handler = PeerHandler(contact))
        handler->OnMessageFailed(length, text, cause);
}

void OnContactIsComposing(EngineHandle /*account*/, EngineHandle contact, const char* fromAddress,
                          const char* fromName, int state, const char* /*lastActive*/, const char* /*contentType*/)
{
    CWrapperImp* wrapper = Wrapper();
    if (!wrapper)
        return;
    CPeerControl* peer = wrapper->Peers().Find(contact);
    if (peer != wrapper->Peers().Null())
        peer->GetHandler()->OnComposing(fromAddress, fromName, state);
}

void OnAudioLevels(EngineHandle handle, double inputDb, double outputDb)
{
    CWrapperImp* wrapper = Wrapper();
    if (!wrapper)
        return;
    Phone().OnAudioLevel(inputDb, outputDb);
    for (size_t i = 0; i < wrapper->Records().GetCount(); ++i)
        wrapper->Records().ItemAt(i)->GetHandler()->OnAudioLevel(inputDb);
    if (handle != CM_NO_HANDLE)
        wrapper->Calls().Find(handle)->GetHandler()->OnAudioLevel(inputDb, outputDb);
}

// The 48 entries the GUI handles; the others keep the engine's empty defaults.
void InstallCallbacks(CallManagerCallbacks* table)
{
    table->OnUserRegistered = OnUserRegistered;
    table->OnUserUnregistered = OnUserUnregistered;
    table->OnUserRegistrationError = OnUserRegistrationError;
    table->OnUserRegistrationRetrying = OnUserRegistrationRetrying;
    table->OnMessagesWaiting = OnMessagesWaiting;
    table->OnIncomingCall = OnIncomingCall;
    table->OnCallConnected = OnCallConnected;
    table->OnCallEarlyMedia = OnCallEarlyMedia;
    table->OnCallCodecChanged = OnCallCodecChanged;
    table->OnCallRinging = OnCallRinging;
    table->OnCallRejected = OnCallRejected;
    table->OnCallHeldByRemote = OnCallHeldByRemote;
    table->OnCallResumedByRemote = OnCallResumedByRemote;
    table->OnCallHangup = OnCallHangup;
    table->OnCallTransferRequested = OnCallTransferRequested;
    table->OnCallTransferSucceeded = OnCallTransferSucceeded;
    table->OnCallTransferFailed = OnCallTransferFailed;
    table->OnCallDtmfReceived = OnCallDtmfReceived;
    table->OnCallDtmfSent = OnCallDtmfSent;
    table->OnCallCodecSelected = OnCallCodecChanged;
    table->OnCallFailed = OnCallFailed;
    table->OnIncomingCallUnknownUser = OnIncomingCallUnknownUser;
    table->OnCallUrlReceived = OnCallUrlReceived;
    table->OnCallRedirected = OnCallRedirected;
    table->OnCallReplaced = OnCallReplaced;
    table->OnConferenceCallRemoved = OnConferenceCallRemoved;
    table->OnRecordingFinished = OnRecordingFinished;
    table->OnPlaybackFinished = OnPlaybackFinished;
    table->OnStunDiscoveryFinished = OnStunDiscoveryFinished;
    table->OnStunPortReady = OnStunPortReady;
    table->OnFaxOffered = OnFaxOffered;
    table->OnFaxStarted = OnFaxStarted;
    table->OnReserved37 = OnReserved37;
    table->OnFaxPageStarted = OnFaxPageStarted;
    table->OnFaxError = OnFaxError;
    table->OnFaxFinished = OnFaxFinished;
    table->OnFaxDocumentProgress = OnFaxDocumentProgress;
    table->OnFaxDocumentReady = OnFaxDocumentReady;
    table->OnSubscriptionRequest = OnSubscriptionRequest;
    table->OnSubscriptionTerminated = OnSubscriptionTerminated;
    table->OnContactStatus = OnContactStatus;
    table->OnContactTerminated = OnContactTerminated;
    table->OnContactRetrying = OnContactRetrying;
    table->OnMessageReceived = OnMessageReceived;
    table->OnMessageSent = OnMessageSent;
    table->OnMessageFailed = OnMessageFailed;
    table->OnContactIsComposing = OnContactIsComposing;
    table->OnAudioLevels = OnAudioLevels;
}

}  // namespace

CWrapperImp::CWrapperImp() : m_pump(this)
{
    Bind(wxEVT_TIMER, &CWrapperImp::OnPumpTimer, this);
    m_pump.Start(kEventPumpMilliseconds, wxTIMER_CONTINUOUS);
}

CWrapperImp::~CWrapperImp()
{
    m_pump.Stop();
    Unbind(wxEVT_TIMER, &CWrapperImp::OnPumpTimer, this);
}

CWrapperImp* CWrapperImp::Get()
{
    return g_wrapper;
}

void CWrapperImp::Pump()
{
    if (EngineApi().ProcessEvents)
        EngineApi().ProcessEvents();
}

void CWrapperImp::OnPumpTimer(wxTimerEvent& /*event*/)
{
    Pump();
}

void AttachEngine(IPhoneHandler* phone)
{
    g_phone = phone;
    CallManagerApi& api = EngineApi();
    api.version = CM_API_VERSION;
    GetEngineTableFiller()(&api);
    api.CreateCallbacks(CM_API_VERSION, &g_callbacks);
    SetTag("{library}", FromUtf8(api.GetLibraryRevision()));
    if (g_callbacks)
        InstallCallbacks(g_callbacks);
    RegisterBuiltinMediaData();
}

void DetachEngine()
{
    StopLibrary();
    if (g_callbacks && EngineApi().FreeCallbacks)
        EngineApi().FreeCallbacks(g_callbacks);
    g_callbacks = nullptr;
    g_phone = nullptr;
}

long StartLibrary(int sipPort, int iaxPort)
{
    if (g_wrapper)
        return -2;
    LogFormat(kLogDetail, "Initializing library. SIP port : %d; IAX port : %d", sipPort, iaxPort);
    CallManagerApi& api = EngineApi();
    long result = api.InitializeLibrary(g_callbacks, static_cast<uint16_t>(sipPort), static_cast<uint16_t>(iaxPort));
    if (result != 0)
        Log("Initializing library failed.!!!", kLogDetail);
    else
        g_wrapper = new CWrapperImp;
    api.AddCertificatesFromBuffer(kBuiltinCertificate, kBuiltinCertificateLength);
    return result;
}

long StopLibrary()
{
    if (!g_wrapper)
        return 0;
    Log("Shutting down the library.!!!", kLogDetail);
    // The pump stops before the engine does: no callback runs during its shutdown.
    delete g_wrapper;
    g_wrapper = nullptr;
    return EngineApi().ShutdownLibrary();
}

void ProcessEngineEvents()
{
    CWrapperImp::Pump();
}

bool IsLibraryStarted()
{
    return g_wrapper != nullptr;
}

CallManagerCallbacks* GetEngineCallbacks()
{
    return g_callbacks;
}

void SetSoundQueueFinishedHandler(SoundQueueFinishedHandler handler)
{
    g_soundQueueFinished = handler ? handler : OnSoundQueueFinished;
}

int FindAudioDeviceIndex(const char* name, int direction)
{
    CallManagerApi& api = EngineApi();
    int count = api.GetAudioDeviceCount();
    if (count < 0 || !name)
        return -1;
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = api.GetAudioDeviceInfo(i);
        if (!info || !info->name || std::strcmp(info->name, name) != 0)
            continue;
        int found = api.GetAudioDeviceDirection(info);
        if (found == direction || found == 2)
            return i;
    }
    return -1;
}

long SetInputDevice(int device)
{
    return EngineApi().SelectInputDevice(device);
}

long SetOutputDevice(int device)
{
    return EngineApi().SelectOutputDevice(device);
}

long SetRingingDevice(int device)
{
    return EngineApi().SelectRingingDevice(device);
}

unsigned char GetDefaultInputDevice()
{
    return static_cast<unsigned char>(EngineApi().GetAudioDefaultInput());
}

unsigned char GetDefaultOutputDevice()
{
    return static_cast<unsigned char>(EngineApi().GetAudioDefaultOutput());
}

void ResetAudioDriver()
{
    EngineApi().ReopenAudioDevices();
}

void SetMicBoost(bool on)
{
    EngineApi().EnableMicBoost(on);
}

void SetEchoCancellation(bool on)
{
    EngineApi().EnableEchoCancellation(on);
}

void SetAudioEnhancement(bool on)
{
    EngineApi().EnableAudioEnhancement(on);
}

long SetMicrophoneVolume(unsigned volume)
{
    return EngineApi().SetInputVolume(volume / 100.0);
}

long SetSpeakerVolume(unsigned volume)
{
    return EngineApi().SetOutputVolume(volume / 100.0);
}

unsigned GetMicrophoneVolume()
{
    double volume = EngineApi().GetInputVolume();
    return volume > 0 ? static_cast<unsigned>(volume * 100) : 0;
}

unsigned GetSpeakerVolume()
{
    double volume = EngineApi().GetOutputVolume();
    return volume > 0 ? static_cast<unsigned>(volume * 100) : 0;
}

long SplitSipUri(const char* text, char* user, int userSize, char* host, int hostSize)
{
    return EngineApi().ParseSipUri(text, user, userSize, host, hostSize);
}

long CreateSipUser(const char* user, const char* password, const char* proxy, const char* domain,
                   const char* displayName, IUserHandler* handler, IUserControl** control)
{
    EngineHandle handle = EngineApi().AddUser(CM_PROTOCOL_SIP, user, password, proxy, domain, displayName, "");
    if (control)
        *control = new CUserControl(static_cast<unsigned long>(handle), handler);
    return handle == CM_NO_HANDLE ? -2 : 0;
}

long CreateIaxUser(const char* user, const char* password, const char* host, const char* context,
                   const char* displayName, const char* extra, IUserHandler* handler, IUserControl** control)
{
    EngineHandle handle = EngineApi().AddUser(CM_PROTOCOL_IAX2, user, password, host, context, displayName, extra);
    if (control)
        *control = new CUserControl(static_cast<unsigned long>(handle), handler);
    return handle == CM_NO_HANDLE ? -2 : 0;
}

long CreateStunControl(const char* host, unsigned short port, int refreshSeconds, bool makeDefault,
                       ISTUNHandler* handler, ISTUNControl** control)
{
    CallManagerApi& api = EngineApi();
    EngineHandle stun = 0;
    if (long result = api.AddStunServer(&stun); result != 0)
        return result;
    if (api.SetStunServerHost(stun, host) != 0 || api.SetStunServerPort(stun, port) != 0 ||
        api.SetStunRefreshInterval(stun, refreshSeconds) != 0 || api.ResolveStunServer(stun) != 0) {
        api.RemoveStunServer(stun);
        return -2;
    }
    if (control)
        *control = new CSTUNControl(static_cast<unsigned long>(stun), handler);
    if (makeDefault)
        api.SetDefaultStunServer(stun);
    return 0;
}

long CreateRecordControl(int milliseconds, IRecordHandler* handler, IRecordControl** control)
{
    EngineHandle recording = 0;
    long result = EngineApi().CreateRecording(milliseconds, &recording);
    if (result == 0 && control)
        *control = new CRecordControl(static_cast<unsigned long>(recording), handler);
    return result;
}

long CreateConferenceControl(unsigned char inputDevice, unsigned char outputDevice, IConferenceHandler* handler,
                             IConferenceControl** control)
{
    const EngineHandle conference = EngineApi().CreateConference(inputDevice, outputDevice);
    if (conference == CM_NO_HANDLE)
        return -2;
    if (control)
        *control = new CConferenceControl(static_cast<unsigned long>(conference), handler);
    return 0;
}

long LoadPlugin(const char* /*path*/, IControl** /*control*/, IExternalHandler* /*handler*/)
{
    return -2;
}

void RegisterBuiltinMediaData()
{
    // The fax page background and footer images belong to the fax pages of the
    // web and provisioning side; until they are supplied the engine keeps its own.
}
