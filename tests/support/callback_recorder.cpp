// Records every callback the engine makes, for tests that check events.
#include "callback_recorder.h"

#include <cstdio>

namespace {

std::string ToText(unsigned long v) { return std::to_string(v); }
std::string ToText(long v) { return std::to_string(v); }
std::string ToText(int v) { return std::to_string(v); }
std::string ToText(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}
std::string ToText(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}
std::string ToText(const char* v) { return v ? std::string(v) : std::string("(null)"); }
std::string ToText(void* v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", v);
    return text;
}

template <int Entry, typename... Args>
void Record(Args... args)
{
    CallbackRecorder::Instance().Add(RecordedEvent{Entry, {ToText(args)...}});
}

}  // namespace

CallbackRecorder& CallbackRecorder::Instance()
{
    static CallbackRecorder recorder;
    return recorder;
}

void CallbackRecorder::Install(CallManagerCallbacks* t)
{
    t->OnUserRegistered = &Record<1, EngineHandle, const char*, int, int>;
    t->OnUserUnregistered = &Record<2, EngineHandle>;
    t->OnUserRegistrationError = &Record<3, EngineHandle, int, int>;
    t->OnUserRegistrationRetrying = &Record<4, EngineHandle, int, int>;
    t->OnMessagesWaiting = &Record<5, EngineHandle, int, int, int, int, int, const char*>;
    t->OnCallCreated = &Record<6, EngineHandle, EngineHandle, const char*>;
    t->OnIncomingCall = &Record<7, EngineHandle, EngineHandle, const char*, const char*, const char*, const char*, int>;
    t->OnCallConnected = &Record<8, EngineHandle, int>;
    t->OnCallEarlyMedia = &Record<9, EngineHandle, int>;
    t->OnCallCodecChanged = &Record<10, EngineHandle, int>;
    t->OnCallRinging = &Record<11, EngineHandle>;
    t->OnCallRejected = &Record<12, EngineHandle, int>;
    t->OnCallHeldByRemote = &Record<13, EngineHandle>;
    t->OnCallResumedByRemote = &Record<14, EngineHandle>;
    t->OnCallHangup = &Record<15, EngineHandle, int>;
    t->OnCallTransferRequested = &Record<16, EngineHandle, const char*, const char*, const char*>;
    t->OnCallTransferSucceeded = &Record<17, EngineHandle>;
    t->OnCallTransferFailed = &Record<18, EngineHandle, int>;
    t->OnCallDtmfReceived = &Record<19, EngineHandle, int>;
    t->OnCallDtmfSent = &Record<20, EngineHandle, long>;
    t->OnCallCodecSelected = &Record<21, EngineHandle, int>;
    t->OnCallFailed = &Record<22, EngineHandle, int>;
    t->OnIncomingCallUnknownUser = &Record<23, EngineHandle, const char*, const char*, const char*, const char*>;
    t->OnCallUrlReceived = &Record<24, EngineHandle, const char*>;
    t->OnCallTextReceived = &Record<25, EngineHandle, const char*>;
    t->OnCallRedirected = &Record<26, EngineHandle, const char*, const char*, const char*>;
    t->OnCallReplaced = &Record<27, long, EngineHandle, EngineHandle, const char*, const char*, const char*>;
    t->OnConferenceCallRemoved = &Record<28, EngineHandle, EngineHandle>;
    t->OnRecordingFinished = &Record<29, EngineHandle>;
    t->OnPlaybackFinished = &Record<30, EngineHandle>;
    t->OnStunDiscoveryFinished = &Record<31, EngineHandle, int>;
    t->OnStunPortReady = &Record<32, EngineHandle, EngineHandle, void*, long>;
    t->OnReserved33 = &Record<33, const char*>;
    t->OnFaxOffered = &Record<34, EngineHandle>;
    t->OnFaxOfferSent = &Record<35, EngineHandle>;
    t->OnFaxStarted = &Record<36, EngineHandle>;
    t->OnReserved37 = &Record<37, EngineHandle, long>;
    t->OnFaxPageStarted = &Record<38, EngineHandle>;
    t->OnFaxError = &Record<39, EngineHandle, int>;
    t->OnFaxFinished = &Record<40, EngineHandle>;
    t->OnFaxDocumentProgress = &Record<41, EngineHandle, long, long>;
    t->OnFaxDocumentReady = &Record<42, EngineHandle, void*, int, int, int>;
    t->OnPeerDialogCreated = &Record<43, EngineHandle, EngineHandle, const char*, int>;
    t->OnPeerDialogStateChanged = &Record<44, EngineHandle, int>;
    t->OnPeerDialogTerminated = &Record<45, EngineHandle, EngineHandle, int>;
    t->OnVideoStarted = &Record<46, EngineHandle, void*, int>;
    t->OnVideoStopped = &Record<47, EngineHandle, void*>;
    t->OnVideoFormatSelected = &Record<48, EngineHandle, int, int, int, float>;
    t->OnVideoOffered = &Record<49, EngineHandle>;
    t->OnSubscriptionRequest = &Record<50, EngineHandle, EngineHandle, const char*, const char*, const char*>;
    t->OnSubscriptionTerminated = &Record<51, EngineHandle, EngineHandle, const char*>;
    t->OnContactStatus = &Record<52, EngineHandle, EngineHandle, int, const char*>;
    t->OnContactTerminated = &Record<53, EngineHandle, EngineHandle, int, const char*>;
    t->OnContactRetrying = &Record<54, EngineHandle, EngineHandle>;
    t->OnPublicationSucceeded = &Record<55, EngineHandle>;
    t->OnPublicationRetrying = &Record<56, EngineHandle>;
    t->OnPublicationFailed = &Record<57, EngineHandle>;
    t->OnMessageReceived = &Record<58, EngineHandle, EngineHandle, const char*, const char*, const char*, int, const char*>;
    t->OnMessageSent = &Record<59, EngineHandle, EngineHandle, EngineHandle, int, const char*>;
    t->OnMessageFailed = &Record<60, EngineHandle, EngineHandle, EngineHandle, int, const char*, int>;
    t->OnContactIsComposing = &Record<61, EngineHandle, EngineHandle, const char*, const char*, int, const char*, const char*>;
    t->OnError = &Record<62, int, const char*>;
    t->OnAudioLevels = &Record<63, EngineHandle, double, double>;
    t->OnInputVolumeChanged = &Record<64, int, double>;
    t->OnOutputVolumeChanged = &Record<65, int, double>;
    t->OnMicBoostChanged = &Record<66, int, int>;
}

void CallbackRecorder::Add(RecordedEvent event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::move(event));
}

std::vector<RecordedEvent> CallbackRecorder::Events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

std::vector<RecordedEvent> CallbackRecorder::EventsOf(int entry) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& e : m_events)
        if (e.entry == entry)
            out.push_back(e);
    return out;
}

void CallbackRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}
