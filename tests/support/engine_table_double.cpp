// A stand-in for the engine behind the engine table.
#include "engine_table_double.h"

#include <sstream>

namespace {

EngineTableDouble& D()
{
    return EngineTableDouble::Instance();
}

std::string Text(const char* value)
{
    return value ? value : "(null)";
}
std::string Text(int value)
{
    return std::to_string(value);
}
std::string Text(unsigned long long value)
{
    return value == CM_NO_HANDLE ? "-1" : std::to_string(value);
}
std::string Text(unsigned long value)
{
    return Text(static_cast<unsigned long long>(value));
}
std::string Text(uint16_t value)
{
    return std::to_string(value);
}
std::string Text(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

template <typename... A>
long Rec(const char* slot, A... args)
{
    D().Record(slot, {Text(args)...});
    return D().ResultOf(slot);
}

long InitializeLibrary(CallManagerCallbacks* callbacks, int sipPort, int iaxPort)
{
    long result = Rec("InitializeLibrary", sipPort, iaxPort);
    D().SetCallbacks(callbacks, result == 0);
    return result;
}
long ShutdownLibrary()
{
    bool started = D().Started();
    D().Record("ShutdownLibrary", {});
    D().SetCallbacks(D().Callbacks(), false);
    return started ? D().ResultOf("ShutdownLibrary") : -2;
}
long AddCertificatesFromBuffer(const char* pem, int size)
{
    return Rec("AddCertificatesFromBuffer", pem ? "pem" : "(null)", size);
}
void ProcessEvents()
{
    D().Drain();
}
long PostCustomEvent(CallManagerCustomEventFn fn, void* data)
{
    return D().Post(fn, data);
}
long RemoveUser(EngineHandle user)
{
    return Rec("RemoveUser", user);
}
long UnregisterUser(EngineHandle user)
{
    return Rec("UnregisterUser", user);
}
// The account and call slots, installed only for tests that ask (StandInAccounts).
EngineHandle AddUser(int protocol, const char* user, const char* password, const char* server, const char* domain,
                     const char* displayName, const char* extra)
{
    long result = Rec("AddUser", protocol, user, password, server, domain, displayName, extra);
    return result == 0 ? D().NextUserHandle() : CM_NO_HANDLE;
}
long RegisterUser(EngineHandle user)
{
    return Rec("RegisterUser", user);
}
long SetUserRegisterExpiry(EngineHandle user, int seconds)
{
    return Rec("SetUserRegisterExpiry", user, seconds);
}
long StartMwi(EngineHandle user, int value)
{
    return Rec("StartMwi", user, value);
}
long SetUserDtmfMode(EngineHandle user, int mode)
{
    return Rec("SetUserDtmfMode", user, mode);
}
long SetUserTransport(EngineHandle user, int transport)
{
    return Rec("SetUserTransport", user, transport);
}
long SetUserSrtpMode(EngineHandle user, int mode)
{
    return Rec("SetUserSrtpMode", user, mode);
}
long SetUserAuthName(EngineHandle user, const char* name)
{
    return Rec("SetUserAuthName", user, name);
}
long SetUserRport(EngineHandle user, int on)
{
    return Rec("SetUserRport", user, on);
}
long SetUserRportForMedia(EngineHandle user, int on)
{
    return Rec("SetUserRportForMedia", user, on);
}
long SetUserForceRfc3264(EngineHandle user, int on)
{
    return Rec("SetUserForceRfc3264", user, on);
}
long SetUserStunServer(EngineHandle stun, EngineHandle user)
{
    return Rec("SetUserStunServer", stun, user);
}
long AddUserCodec(EngineHandle user, int codec)
{
    return Rec("AddUserCodec", user, codec);
}
long ClearUserCodecs(EngineHandle user)
{
    return Rec("ClearUserCodecs", user);
}
long PublishStatus(EngineHandle user, int mode, const char* text, int seconds)
{
    return Rec("PublishStatus", user, mode, text, seconds);
}
long StopPresencePublication(EngineHandle user)
{
    return Rec("StopPresencePublication", user);
}
long CallCreate(EngineHandle user, const char* target, EngineHandle* call)
{
    long result = Rec("CallCreate", user, target);
    if (call && result == 0)
        *call = D().NextCallHandle();
    return result;
}
long CallSendDtmf(EngineHandle call, int key)
{
    return Rec("CallSendDtmf", call, key);
}
long CallReject(EngineHandle call)
{
    return Rec("CallReject", call);
}
long CallRinging(EngineHandle call)
{
    return Rec("CallRinging", call);
}
long CallHold(EngineHandle call)
{
    return Rec("CallHold", call);
}
long CallTransfer(EngineHandle call, const char* target)
{
    return Rec("CallTransfer", call, target);
}
long CallUnhold(EngineHandle call)
{
    return Rec("CallUnhold", call);
}
long SetInputMute(EngineHandle call, int mute)
{
    return Rec("SetInputMute", call, mute);
}
long SetOutputMute(EngineHandle call, int mute)
{
    return Rec("SetOutputMute", call, mute);
}
long CallEnableVideo(EngineHandle call)
{
    return Rec("CallEnableVideo", call);
}
long CallOpenRecording(EngineHandle call, const char* file, int mode)
{
    return Rec("CallOpenRecording", call, file, mode);
}
long CallStartRecording(EngineHandle call)
{
    return Rec("CallStartRecording", call);
}
long CallStopRecording(EngineHandle call)
{
    return Rec("CallStopRecording", call);
}
long CallCloseRecording(EngineHandle call)
{
    return Rec("CallCloseRecording", call);
}
long CallCreateWithVideo(EngineHandle user, const char* target, EngineHandle* call)
{
    long result = Rec("CallCreateWithVideo", user, target);
    if (call && result == 0)
        *call = D().NextCallHandle();
    return result;
}
long ConvertFaxDocument(const char* file, EngineHandle* document, int mode, float scale1, float scale2)
{
    long result = Rec("ConvertFaxDocument", file, mode, static_cast<double>(scale1), static_cast<double>(scale2));
    if (document && result == 0)
        *document = 4000;
    return result;
}
// A STUN server's discovery state: SetResult("IsStunActive(<handle>)", 1) and the like; 0 unless set.
int IsStunActive(EngineHandle stun)
{
    return static_cast<int>(D().ResultOf("IsStunActive(" + Text(stun) + ")"));
}
int GetStunMappedValid(EngineHandle stun)
{
    return static_cast<int>(D().ResultOf("GetStunMappedValid(" + Text(stun) + ")"));
}
long AddStunPort(EngineHandle user, void* handler)
{
    return Rec("AddStunPort", user, handler ? "handler" : "(null)");
}
long OpenLogFile(const char* path)
{
    return Rec("OpenLogFile", path);
}
long DisableLogging()
{
    return Rec("DisableLogging");
}
long WriteLog(const char* text)
{
    return Rec("WriteLog", text);
}
void AddCodec(int codec)
{
    Rec("AddCodec", codec);
}
long ClearCodecs()
{
    Rec("ClearCodecs");
    return -2;
}
long SetRtpBasePort(uint16_t port)
{
    return Rec("SetRtpBasePort", port);
}
long SetRtpSessionName(const char* text)
{
    return Rec("SetRtpSessionName", text);
}
long SetRtpUserName(const char* text)
{
    return Rec("SetRtpUserName", text);
}
long SetRtpUrl(const char* text)
{
    return Rec("SetRtpUrl", text);
}
long SetRtpEmail(const char* text)
{
    return Rec("SetRtpEmail", text);
}
long SetMediaDscp(int value)
{
    return Rec("SetMediaDscp", value);
}
long SetSignalDscp(int value)
{
    return Rec("SetSignalDscp", value);
}
long SetTcpPort(int port)
{
    return Rec("SetTcpPort", port);
}
long SetTlsPort(int port)
{
    return Rec("SetTlsPort", port);
}
long SetApplicationName(const char* name)
{
    return Rec("SetApplicationName", name);
}
long SetFaxEnabled(int on)
{
    return Rec("SetFaxEnabled", on);
}
long ResetDns()
{
    return Rec("ResetDns");
}
long AddStunServer(EngineHandle* stun)
{
    long result = Rec("AddStunServer");
    if (stun && result == 0)
        *stun = D().NextStunHandle();
    return result;
}
long RemoveStunServer(EngineHandle stun)
{
    return Rec("RemoveStunServer", stun);
}
long SetDefaultStunServer(EngineHandle stun)
{
    return Rec("SetDefaultStunServer", stun);
}
long SetStunServerHost(EngineHandle stun, const char* host)
{
    return Rec("SetStunServerHost", stun, host);
}
long SetStunServerPort(EngineHandle stun, int port)
{
    return Rec("SetStunServerPort", stun, port);
}
long SetStunRefreshInterval(EngineHandle stun, int seconds)
{
    return Rec("SetStunRefreshInterval", stun, seconds);
}
long ResolveStunServer(EngineHandle stun)
{
    return Rec("ResolveStunServer", stun);
}
long StopUsingStun(EngineHandle stun)
{
    return Rec("StopUsingStun", stun);
}
long SetVideoBitRate(int bits)
{
    return Rec("SetVideoBitRate", bits);
}
long ClearCifResolutions()
{
    return Rec("ClearCifResolutions");
}
long AddCifResolution(int width, int height, float rate)
{
    return Rec("AddCifResolution", width, height, static_cast<double>(rate));
}
long EnableEchoCancellation(int on)
{
    return Rec("EnableEchoCancellation", on);
}
long EnableAudioEnhancement(int on)
{
    return Rec("EnableAudioEnhancement", on);
}
long EnableMicBoost(int on)
{
    return Rec("EnableMicBoost", on);
}
long CallHangup(EngineHandle call)
{
    return Rec("CallHangup", call);
}
long CallAccept(EngineHandle call)
{
    return Rec("CallAccept", call);
}
long CallDisableVideo(EngineHandle call)
{
    return Rec("CallDisableVideo", call);
}
long CallRejectTransferRequest(EngineHandle call)
{
    return Rec("CallRejectTransferRequest", call);
}
long CallAcceptTransferRequest(EngineHandle call, EngineHandle* newCall)
{
    long result = Rec("CallAcceptTransferRequest", call);
    if (newCall && result == 0)
        *newCall = call + 1000;
    return result;
}
long CallTransferAttended(EngineHandle call, EngineHandle other)
{
    return Rec("CallTransferAttended", call, other);
}
long EndServerSubscription(EngineHandle subscriber, int flag, const char* text)
{
    return Rec("EndServerSubscription", subscriber, flag, text);
}
long RemoveContact(EngineHandle contact)
{
    return Rec("RemoveContact", contact);
}
// Each new contact gets its own handle: 700, 701, ...
long AddContact(EngineHandle account, const char* user, EngineHandle* contact, int value, int unused)
{
    long result = Rec("AddContact", account, user, value, unused);
    if (contact && result == 0)
        *contact = D().NextContactHandle();
    return result;
}
long RefreshContact(EngineHandle contact)
{
    return Rec("RefreshContact", contact);
}
long SubscriptionAccept(EngineHandle subscriber, int status, const char* note)
{
    return Rec("SubscriptionAccept", subscriber, status, note);
}
long SendPagerMessage(EngineHandle contact, int length, const char* text, EngineHandle* message)
{
    long result = Rec("SendPagerMessage", contact, length, text);
    if (message && result == 0)
        *message = 1;
    return result;
}
long SetMessageComposingState(EngineHandle contact, int state)
{
    return Rec("SetMessageComposingState", contact, state);
}

// Sounds: a handle only from a started engine (and a result of 0).
EngineHandle CreateSound(const int16_t* /*samples*/, uint32_t bytes, int bytesPerSample, int rate, int loop, int pause)
{
    long result = Rec("CreateSound", static_cast<unsigned long>(bytes), bytesPerSample, rate, loop, pause);
    return D().Started() && result == 0 ? D().NextSoundHandle() : CM_NO_HANDLE;
}
long PlaySound(EngineHandle sound, int table)
{
    return Rec("PlaySound", sound, table);
}
long StopSound(EngineHandle sound, int table)
{
    return Rec("StopSound", sound, table);
}
long DeleteSound(EngineHandle sound)
{
    return Rec("DeleteSound", sound);
}
long StartPlaybackAsInput(EngineHandle sound, int monitor)
{
    return Rec("StartPlaybackAsInput", sound, monitor);
}
long StopPlaybackAsInput()
{
    return Rec("StopPlaybackAsInput");
}
// Conferences: kConferenceHandle only from a started engine (and a result of 0).
EngineHandle CreateConference(uint8_t input, uint8_t output)
{
    long result = Rec("CreateConference", input, output);
    return D().Started() && result == 0 ? EngineTableDouble::kConferenceHandle : CM_NO_HANDLE;
}
long DeleteConference(EngineHandle conference)
{
    return Rec("DeleteConference", conference);
}
long StartConference(EngineHandle conference)
{
    return Rec("StartConference", conference);
}
long StopConference(EngineHandle conference)
{
    return Rec("StopConference", conference);
}
long HoldConference(EngineHandle conference)
{
    return Rec("HoldConference", conference);
}
long UnholdConference(EngineHandle conference)
{
    return Rec("UnholdConference", conference);
}
long ConferenceAddCall(EngineHandle conference, EngineHandle call)
{
    return Rec("ConferenceAddCall", conference, call);
}
long ConferenceRemoveCall(EngineHandle conference, EngineHandle call)
{
    return Rec("ConferenceRemoveCall", conference, call);
}
long SetConferenceOutputDevice(EngineHandle conference, uint8_t device)
{
    return Rec("SetConferenceOutputDevice", conference, device);
}
long SetConferenceInputDevice(EngineHandle conference, uint8_t device)
{
    return Rec("SetConferenceInputDevice", conference, device);
}
long CallAcceptFax(EngineHandle call, const char* fileName, int mode)
{
    return Rec("CallAcceptFax", call, fileName, mode);
}
long CallRejectFax(EngineHandle call)
{
    return Rec("CallRejectFax", call);
}
// Recordings: kRecordingHandle, and kRecordingSoundHandle as the sound played from it.
long CreateRecording(int milliseconds, EngineHandle* recording)
{
    long result = Rec("CreateRecording", milliseconds);
    if (recording && result == 0)
        *recording = EngineTableDouble::kRecordingHandle;
    return result;
}
long StartRecording(EngineHandle recording)
{
    return Rec("StartRecording", recording);
}
long StopRecording(EngineHandle recording)
{
    return Rec("StopRecording", recording);
}
long PlayRecording(EngineHandle recording, EngineHandle* sound)
{
    long result = Rec("PlayRecording", recording);
    if (sound && result == 0)
        *sound = EngineTableDouble::kRecordingSoundHandle;
    return result;
}
long DeleteRecording(EngineHandle recording)
{
    return Rec("DeleteRecording", recording);
}

}  // namespace

std::string SlotCall::Text() const
{
    std::string text = slot + "(";
    for (size_t i = 0; i < args.size(); ++i)
        text += (i ? ", " : "") + args[i];
    return text + ")";
}

EngineTableDouble& EngineTableDouble::Instance()
{
    static EngineTableDouble instance;
    return instance;
}

void EngineTableDouble::Install(CallManagerApi& api)
{
    Reset();
    api.version = CM_API_VERSION;
    Fill(&api);
}

long EngineTableDouble::Fill(CallManagerApi* target)
{
    if (!target)
        return -1;
    CallManagerApi& api = *target;
    FillCallManagerApi(&api);
    api.InitializeLibrary = InitializeLibrary;
    api.ShutdownLibrary = ShutdownLibrary;
    api.AddCertificatesFromBuffer = AddCertificatesFromBuffer;
    api.ProcessEvents = ProcessEvents;
    api.PostCustomEvent = PostCustomEvent;
    api.RemoveUser = RemoveUser;
    api.UnregisterUser = UnregisterUser;
    api.OpenLogFile = OpenLogFile;
    api.DisableLogging = DisableLogging;
    api.WriteLog = WriteLog;
    api.AddCodec = AddCodec;
    api.ClearCodecs = ClearCodecs;
    api.SetRtpBasePort = SetRtpBasePort;
    api.SetRtpSessionName = SetRtpSessionName;
    api.SetRtpUserName = SetRtpUserName;
    api.SetRtpUrl = SetRtpUrl;
    api.SetRtpEmail = SetRtpEmail;
    api.SetMediaDscp = SetMediaDscp;
    api.SetSignalDscp = SetSignalDscp;
    api.SetTcpPort = SetTcpPort;
    api.SetTlsPort = SetTlsPort;
    api.SetApplicationName = SetApplicationName;
    api.SetFaxEnabled = SetFaxEnabled;
    api.ResetDns = ResetDns;
    api.AddStunServer = AddStunServer;
    api.RemoveStunServer = RemoveStunServer;
    api.SetDefaultStunServer = SetDefaultStunServer;
    api.SetStunServerHost = SetStunServerHost;
    api.SetStunServerPort = SetStunServerPort;
    api.SetStunRefreshInterval = SetStunRefreshInterval;
    api.ResolveStunServer = ResolveStunServer;
    api.StopUsingStun = StopUsingStun;
    api.SetVideoBitRate = SetVideoBitRate;
    api.ClearCifResolutions = ClearCifResolutions;
    api.AddCifResolution = AddCifResolution;
    api.EnableEchoCancellation = EnableEchoCancellation;
    api.EnableAudioEnhancement = EnableAudioEnhancement;
    api.EnableMicBoost = EnableMicBoost;
    api.CallHangup = CallHangup;
    api.CallAccept = CallAccept;
    api.CallDisableVideo = CallDisableVideo;
    api.CallRejectTransferRequest = CallRejectTransferRequest;
    api.CallAcceptTransferRequest = CallAcceptTransferRequest;
    api.CallTransferAttended = CallTransferAttended;
    api.EndServerSubscription = EndServerSubscription;
    api.RemoveContact = RemoveContact;
    api.AddContact = AddContact;
    api.RefreshContact = RefreshContact;
    api.SubscriptionAccept = SubscriptionAccept;
    api.SendPagerMessage = SendPagerMessage;
    api.SetMessageComposingState = SetMessageComposingState;
    api.CreateSound = CreateSound;
    api.PlaySound = PlaySound;
    api.StopSound = StopSound;
    api.DeleteSound = DeleteSound;
    api.StartPlaybackAsInput = StartPlaybackAsInput;
    api.StopPlaybackAsInput = StopPlaybackAsInput;
    api.CreateConference = CreateConference;
    api.DeleteConference = DeleteConference;
    api.StartConference = StartConference;
    api.StopConference = StopConference;
    api.HoldConference = HoldConference;
    api.UnholdConference = UnholdConference;
    api.ConferenceAddCall = ConferenceAddCall;
    api.ConferenceRemoveCall = ConferenceRemoveCall;
    api.SetConferenceOutputDevice = SetConferenceOutputDevice;
    api.SetConferenceInputDevice = SetConferenceInputDevice;
    api.CallAcceptFax = CallAcceptFax;
    api.CallRejectFax = CallRejectFax;
    api.CreateRecording = CreateRecording;
    api.StartRecording = StartRecording;
    api.StopRecording = StopRecording;
    api.PlayRecording = PlayRecording;
    api.DeleteRecording = DeleteRecording;
    if (Instance().m_accountStandIns) {
        api.AddUser = AddUser;
        api.RegisterUser = RegisterUser;
        api.SetUserRegisterExpiry = SetUserRegisterExpiry;
        api.StartMwi = StartMwi;
        api.SetUserDtmfMode = SetUserDtmfMode;
        api.SetUserTransport = SetUserTransport;
        api.SetUserSrtpMode = SetUserSrtpMode;
        api.SetUserAuthName = SetUserAuthName;
        api.SetUserRport = SetUserRport;
        api.SetUserRportForMedia = SetUserRportForMedia;
        api.SetUserForceRfc3264 = SetUserForceRfc3264;
        api.SetUserStunServer = SetUserStunServer;
        api.AddUserCodec = AddUserCodec;
        api.ClearUserCodecs = ClearUserCodecs;
        api.PublishStatus = PublishStatus;
        api.StopPresencePublication = StopPresencePublication;
        api.CallCreate = CallCreate;
        api.CallSendDtmf = CallSendDtmf;
        api.CallReject = CallReject;
        api.CallRinging = CallRinging;
        api.CallHold = CallHold;
        api.CallTransfer = CallTransfer;
        api.CallUnhold = CallUnhold;
        api.SetInputMute = SetInputMute;
        api.SetOutputMute = SetOutputMute;
        api.CallEnableVideo = CallEnableVideo;
        api.CallOpenRecording = CallOpenRecording;
        api.CallStartRecording = CallStartRecording;
        api.CallStopRecording = CallStopRecording;
        api.CallCloseRecording = CallCloseRecording;
        api.CallCreateWithVideo = CallCreateWithVideo;
        api.ConvertFaxDocument = ConvertFaxDocument;
        api.IsStunActive = IsStunActive;
        api.GetStunMappedValid = GetStunMappedValid;
        api.AddStunPort = AddStunPort;
    }
    return 0;
}

void EngineTableDouble::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_calls.clear();
    m_results.clear();
    m_pending.clear();
    m_callbacks = nullptr;
    m_started = false;
    m_nextContact = kFirstContactHandle;
    m_nextSound = kFirstSoundHandle;
    m_nextUser = kFirstUserHandle;
    m_nextCall = kFirstCallHandle;
    m_nextStun = kFirstStunHandle;
}

EngineHandle EngineTableDouble::NextUserHandle()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_nextUser++;
}

EngineHandle EngineTableDouble::NextStunHandle()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Without the account stand-ins every server is 900, as tests of one server expect.
    return m_accountStandIns ? m_nextStun++ : 900;
}

EngineHandle EngineTableDouble::NextCallHandle()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_nextCall++;
}

EngineHandle EngineTableDouble::NextSoundHandle()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_nextSound++;
}

EngineHandle EngineTableDouble::NextContactHandle()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_nextContact++;
}

void EngineTableDouble::SetResult(const std::string& slot, long result)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_results[slot] = result;
}

long EngineTableDouble::ResultOf(const std::string& slot) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto found = m_results.find(slot);
    return found == m_results.end() ? 0 : found->second;
}

void EngineTableDouble::Raise(std::function<void(CallManagerCallbacks*)> event)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pending.push_back(std::move(event));
}

std::vector<SlotCall> EngineTableDouble::Calls() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_calls;
}

std::vector<SlotCall> EngineTableDouble::CallsOf(const std::string& slot) const
{
    std::vector<SlotCall> out;
    for (const SlotCall& call : Calls())
        if (call.slot == slot)
            out.push_back(call);
    return out;
}

std::vector<std::string> EngineTableDouble::Texts(const std::vector<std::string>& only) const
{
    std::vector<std::string> out;
    for (const SlotCall& call : Calls()) {
        bool wanted = only.empty();
        for (const std::string& name : only)
            wanted = wanted || call.slot == name;
        if (wanted)
            out.push_back(call.Text());
    }
    return out;
}

void EngineTableDouble::ClearCalls()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_calls.clear();
}

CallManagerCallbacks* EngineTableDouble::Callbacks() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_callbacks;
}

bool EngineTableDouble::Started() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_started;
}

void EngineTableDouble::Record(const std::string& slot, std::vector<std::string> args)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_calls.push_back({slot, std::move(args)});
}

void EngineTableDouble::SetCallbacks(CallManagerCallbacks* callbacks, bool started)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_callbacks = callbacks;
    m_started = started;
}

void EngineTableDouble::Drain()
{
    std::vector<std::function<void(CallManagerCallbacks*)>> events;
    CallManagerCallbacks* callbacks = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_started)
            return;
        events.swap(m_pending);
        callbacks = m_callbacks;
    }
    for (auto& event : events)
        event(callbacks);
}

long EngineTableDouble::Post(CallManagerCustomEventFn fn, void* data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_started)
        return -2;
    m_pending.push_back([fn, data](CallManagerCallbacks*) { fn(data); });
    return 0;
}
