// Attaching the engine, starting and stopping it, and delivering every handled callback entry.
#include <gtest/gtest.h>

#include <wx/thread.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "api/engine_core.h"
#include "audio/audio_device_driver.h"
#include "audio/audio_level_meter.h"
#include "audio/playback_finished_event.h"
#include "audio/recording_finished_event.h"
#include "binding_fixture.h"
#include "bindings/engine_table.h"
#include "bindings/wrapper_imp.h"
#include "core/appl_event_queue.h"
#include "engine_table_double.h"
#include "foundation/debug_log.h"
#include "foundation/tag_map.h"
#include "foundation/utf8.h"
#include "gui_test_support.h"
#include "sip/registration_retrying_event.h"
#include "sip/sip_call_manager.h"
#include "test_ports.h"
#include "test_udp_socket.h"

namespace {

// The entries the GUI handles, by callback id.
const std::set<int> kHandledEntries = {1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                       18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30, 31, 32, 34, 36,
                                       37, 38, 39, 40, 41, 42, 50, 51, 52, 53, 54, 58, 59, 60, 61, 63};

// Callback id n sits at index n - 1 of the returned array: the function pointers start eight bytes
// into the table, past the version field, so id 1 is element 0 and id 63 is element 62. Comparing
// raw pointers this way works for callbacks of any signature, but it depends on the layout of the
// table and must follow any change to it.
void* const* Entries(const CallManagerCallbacks* table)
{
    return reinterpret_cast<void* const*>(reinterpret_cast<const char*>(table) + 8);
}

void OnSoundDone(EngineHandle sound);

// Records every handler operation as text.
struct Recorder : ICallHandler, IUserHandler, IPeerHandler, IRecordHandler, ISTUNHandler,
                  IConferenceHandler {
    // One line per handler call, in the order the calls came. Deliver and the table loops empty it
    // before they raise an event, so a comparison covers the lines of that one event.
    std::vector<std::string> seen;
    // False releases a handed over control at once, which suits tests that look at the text alone.
    // A test that inspects the control afterwards has to set this before the event is delivered.
    bool keepControls = false;
    // Each pointer here stands for one reference that the recorder owns and gives back in its
    // destructor.
    std::vector<IControl*> kept;

    void Note(const std::string& text) { seen.push_back(text); }
    // Takes over the reference that comes with a control, so the caller must not release it again.
    // Null is accepted because a subscription request can come without a control.
    void Keep(IControl* control)
    {
        if (!control)
            return;
        if (keepControls)
            kept.push_back(control);
        else
            control->Release();
    }
    // Runs when the fixture object is destroyed, which is after TearDown has detached the engine.
    // A control that a delivery has already released must be taken out of the list before this
    // point, or it would be released twice.
    ~Recorder() override
    {
        for (IControl* control : kept)
            control->Release();
    }

    // ICallHandler
    void OnRemoteHold() override { Note("call.OnRemoteHold"); }
    void OnRemoteResume() override { Note("call.OnRemoteResume"); }
    void OnTerminated(int cause) override { Note("call.OnTerminated " + std::to_string(cause)); }
    void OnRinging() override { Note("call.OnRinging"); }
    void OnFailed(int code) override { Note("call.OnFailed " + std::to_string(code)); }
    void OnRejected(int code) override { Note("call.OnRejected " + std::to_string(code)); }
    void OnDtmfSent(long result) override { Note("call.OnDtmfSent " + std::to_string(result)); }
    void OnDtmfReceived(int key) override { Note("call.OnDtmfReceived " + std::to_string(key)); }
    void OnCodecChanged(int codec) override { Note("call.OnCodecChanged " + std::to_string(codec)); }
    void OnEarlyMedia(int codec) override { Note("call.OnEarlyMedia " + std::to_string(codec)); }
    void OnEstablished(int flag) override { Note("call.OnEstablished " + std::to_string(flag)); }
    void OnRedirected(const char* c, const char* u, const char* h) override
    {
        // The three texts are joined without a null check, so a null from the binding would be
        // undefined behaviour here and not a readable mismatch.
        Note(std::string("call.OnRedirected ") + c + " " + u + " " + h);
    }
    void OnUrlReceived(const char* url) override { Note(std::string("call.OnUrlReceived ") + url); }
    // The fax control is noted by presence alone and is not passed to Keep, unlike the controls of
    // transfers, incoming calls and subscription requests.
    void OnFaxOffered(IFaxControl* fax) override { Note(std::string("call.OnFaxOffered ") + (fax ? "fax" : "none")); }
    void OnTransferSucceeded() override { Note("call.OnTransferSucceeded"); }
    void OnTransferFailed(int code) override { Note("call.OnTransferFailed " + std::to_string(code)); }
    void OnTransferRequest(ICallControl* control, const char* a, const char* b, const char* c) override
    {
        Note(std::string("call.OnTransferRequest ") + a + " " + b + " " + c);
        Keep(control);
    }
    void OnReplaced(long flag, const char* a, const char* b, const char* c) override
    {
        Note("call.OnReplaced " + std::to_string(flag) + " " + a + " " + b + " " + c);
    }
    void OnAudioLevel(double in, double out) override
    {
        // The casts cut the fraction towards zero and keep the expected text short: a level of
        // -20.0 is noted as -20, and so would be -20.9.
        Note("call.OnAudioLevel " + std::to_string(static_cast<int>(in)) + " " + std::to_string(static_cast<int>(out)));
    }
    void OnFaxPortResolved(long result) override { Note("call.OnFaxPortResolved " + std::to_string(result)); }
    void OnFaxError(int code) override { Note("call.OnFaxError " + std::to_string(code)); }
    void OnFaxStarted() override { Note("call.OnFaxStarted"); }
    void OnFaxFinished() override { Note("call.OnFaxFinished"); }
    void OnFaxPage() override { Note("call.OnFaxPage"); }
    void OnFaxReserved(long value) override { Note("call.OnFaxReserved " + std::to_string(value)); }
    void OnFaxImageProgress(long value, long data) override
    {
        Note("call.OnFaxImageProgress " + std::to_string(value) + " " + std::to_string(data));
    }
    void OnFaxImageReady(long result, int a, int b, int c) override
    {
        Note("call.OnFaxImageReady " + std::to_string(result) + " " + std::to_string(a) + " " + std::to_string(b) +
             " " + std::to_string(c));
    }
    // IUserHandler
    void OnRegistered(const char* text, int n, int o) override
    {
        Note(std::string("user.OnRegistered ") + text + " " + std::to_string(n) + " " + std::to_string(o));
    }
    void OnRetry(int r, int s) override { Note("user.OnRetry " + std::to_string(r) + " " + std::to_string(s)); }
    void OnUnregistered() override { Note("user.OnUnregistered"); }
    void OnRegistrationFailed(int s, int c) override
    {
        Note("user.OnRegistrationFailed " + std::to_string(s) + " " + std::to_string(c));
    }
    void OnIncomingCall(ICallControl* control, const char* p, const char* u, const char* r, const char* c,
                        int v) override
    {
        Note(std::string("user.OnIncomingCall ") + p + " " + u + " " + r + " " + c + " " + std::to_string(v));
        Keep(control);
    }
    void OnMessage(const char* a, const char* n, const char* t, int l, const char* b) override
    {
        // The text has no "user." or "peer." in front: entry 58 expects the same line for a
        // watched peer and for a sender that is not registered.
        Note(std::string("message ") + a + " " + n + " " + t + " " + std::to_string(l) + " " + b);
    }
    void OnSubscriptionRequest(ISubsControl* control, const char* a, const char* b, const char* c) override
    {
        Note(std::string("user.OnSubscriptionRequest ") + (control ? "control " : "null ") + a + " " + b + " " + c);
        Keep(control);
    }
    // The control is left untouched. In the test of entry 51 the delivery itself releases the
    // accepted subscription, so releasing it here too would be one release too many.
    void OnSubscriptionTerminated(ISubsControl*, const char* text) override
    {
        Note(std::string("user.OnSubscriptionTerminated ") + text);
    }
    void OnMessageWaiting(bool w, int n, int o, int un, int uo, const char* t) override
    {
        // The last text may be null, and adding a null char pointer to a std::string is undefined,
        // so it is written out as "(null)". Entry 1 takes this path: its derived message count has
        // no account text and -1 for both urgent counts.
        Note("user.OnMessageWaiting " + std::to_string(w) + " " + std::to_string(n) + " " + std::to_string(o) + " " +
             std::to_string(un) + " " + std::to_string(uo) + " " + (t ? t : "(null)"));
    }
    // IPeerHandler
    void OnSubscriptionEnded(int code, const char* text) override
    {
        Note("peer.OnSubscriptionEnded " + std::to_string(code) + " " + text);
    }
    void OnPresence(int status, const char* note) override
    {
        // A null note is legal and is written as "(null)". Entry 54 relies on this: a contact
        // being retried is reported as status 0 without a note.
        Note("peer.OnPresence " + std::to_string(status) + " " + (note ? note : "(null)"));
    }
    void OnComposing(const char* a, const char* n, int state) override
    {
        Note(std::string("peer.OnComposing ") + a + " " + n + " " + std::to_string(state));
    }
    void OnMessageSent(int length, const char* text) override
    {
        Note("peer.OnMessageSent " + std::to_string(length) + " " + text);
    }
    void OnMessageFailed(int length, const char* text, int cause) override
    {
        Note("peer.OnMessageFailed " + std::to_string(length) + " " + text + " " + std::to_string(cause));
    }
    // IRecordHandler
    void OnStopped() override { Note("record.OnStopped"); }
    void OnAudioLevel(double in) override { Note("record.OnAudioLevel " + std::to_string(static_cast<int>(in))); }
    // ISTUNHandler
    void OnNetworkDiscovered(int result) override { Note("stun.OnNetworkDiscovered " + std::to_string(result)); }
    // IConferenceHandler
    void OnCallRemoved(ICallControl* call) override
    {
        Note(std::string("conference.OnCallRemoved ") + (call ? "call" : "none"));
    }
};

// Resolves the IPhoneHandler / ICallHandler overloads of OnIncomingCall and OnAudioLevel for the phone side.
struct PhoneSide : IPhoneHandler {
    // Keeps a reference, not a copy, so the recorder has to outlive this object. Both write into
    // the same list, which lets one comparison check the order of phone and call lines.
    explicit PhoneSide(Recorder& r) : recorder(r) {}
    // The second level is dropped, so entry 63 raised with -20 and -30 gives "phone.OnAudioLevel
    // -20" here and both numbers in the call's line.
    void OnAudioLevel(double in, double) override { recorder.Note("phone.OnAudioLevel " + std::to_string(static_cast<int>(in))); }
    void OnIncomingCall(ICallControl* control, const char* p, const char* u, const char* r, const char* c, int v) override
    {
        recorder.Note(std::string("phone.OnIncomingCall ") + p + " " + u + " " + r + " " + c + " " + std::to_string(v));
        recorder.Keep(control);
    }
    Recorder& recorder;
};

// A global, because the finished handler is a plain function and has no fixture to write to. It
// outlives a test, so each test that checks it clears it first.
std::vector<EngineHandle> g_soundsDone;
void OnSoundDone(EngineHandle sound)
{
    g_soundsDone.push_back(sound);
}

// Adds the recording handlers to the engine fixture. It neither attaches nor starts the engine, so
// that tests of attaching and starting can do these steps themselves.
class Binding : public BindingTest {
protected:
    void TearDown() override
    {
        BindingTest::TearDown();
        // The sound handler is set globally and not per engine, so without this a test that
        // installs OnSoundDone would leave it in place for the next one.
        SetSoundQueueFinishedHandler(nullptr);
    }

    // Declared before phone, which refers to it: members are built in this order and destroyed in
    // reverse.
    Recorder recorder;
    PhoneSide phone{recorder};
};

// Finds the replaced callbacks by comparing the attached table with a fresh default one, pointer
// by pointer. A callback the binding starts or stops handling shows up here until kHandledEntries
// is changed to match.
TEST_F(Binding, AttachWritesVersionTwoAndReplacesExactlyTheHandledEntries)
{
    EngineApi().version = 0;
    AttachEngine(&phone);
    EXPECT_EQ(EngineApi().version, 2);
    CallManagerCallbacks* table = GetEngineCallbacks();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->version, 2);
    CallManagerCallbacks* defaults = nullptr;
    ASSERT_EQ(EngineApi().CreateCallbacks(2, &defaults), 0);
    std::set<int> replaced;
    // Ids run from 1 to CM_CALLBACK_COUNT inclusive. A pointer equal to the default's means that
    // the binding left that entry alone.
    for (int entry = 1; entry <= CM_CALLBACK_COUNT; ++entry)
        if (Entries(table)[entry - 1] != Entries(defaults)[entry - 1])
            replaced.insert(entry);
    // The default table belongs to the test and goes back through the engine table's own function.
    // The attached one stays with the binding.
    EngineApi().FreeCallbacks(defaults);
    EXPECT_EQ(replaced, kHandledEntries);
    // Guards the expected set itself: an id typed twice would vanish in a std::set, and the count
    // would drop below 48.
    EXPECT_EQ(replaced.size(), 48u);
    EXPECT_EQ(ToUtf8(GetTagMap().Get("{Library}")), EngineApi().GetLibraryRevision()) << "set before any start";
}

// Fixes the order of a start: the log line, InitializeLibrary, then the certificates. It also
// checks that a second start and a second stop leave the engine alone.
TEST_F(Binding, StartLogsBothPortsThenStartsThenHandsOverTheCertificate)
{
    AttachEngine(&phone);
    EngineTableDouble& engine = EngineTableDouble::Instance();
    // Drops the calls made while attaching, so that calls[0] and calls[1] below belong to the
    // start.
    engine.ClearCalls();
    ASSERT_EQ(StartLibrary(5062, 4570), 0);
    EXPECT_TRUE(IsLibraryStarted());
    ASSERT_NE(CWrapperImp::Get(), nullptr);
    EXPECT_TRUE(CWrapperImp::Get()->IsPumping());
    std::vector<std::string> calls = engine.Texts();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "InitializeLibrary(5062, 4570)");
    // The prefix up to and including the comma is 30 characters long. The remaining arguments are
    // left out of the comparison.
    EXPECT_EQ(calls[1].substr(0, 30), "AddCertificatesFromBuffer(pem,");
    // The leading 3 is the log level, which the fixture's observer puts before the text with a
    // space.
    EXPECT_EQ(logLines.front(), "3 Initializing library. SIP port : 5062; IAX port : 4570");
    // The refusal comes from the binding itself: the next line still counts one InitializeLibrary
    // call, so the engine was not asked again.
    EXPECT_EQ(StartLibrary(1, 2), -2) << "already started";
    EXPECT_EQ(engine.CallsOf("InitializeLibrary").size(), 1u);

    EXPECT_EQ(StopLibrary(), 0);
    EXPECT_EQ(logLines.back(), "3 Shutting down the library.!!!");
    // The sizes after the first stop are the baseline. A second stop that logged or called
    // anything would make them grow.
    size_t linesAfterStop = logLines.size();
    size_t callsAfterStop = engine.Calls().size();
    EXPECT_EQ(StopLibrary(), 0) << "a second stop is silent";
    EXPECT_EQ(logLines.size(), linesAfterStop);
    EXPECT_EQ(engine.Calls().size(), callsAfterStop);
}

// A failed start must leave the binding as if stopped: no wrapper object, a stop that does
// nothing, and a later start that may still succeed.
TEST_F(Binding, FailedStartGivesNoPumpButStillHandsOverTheCertificate)
{
    AttachEngine(&phone);
    EngineTableDouble& engine = EngineTableDouble::Instance();
    engine.SetResult("InitializeLibrary", -2);
    engine.ClearCalls();
    EXPECT_EQ(StartLibrary(5060, 4569), -2);
    EXPECT_FALSE(IsLibraryStarted());
    EXPECT_EQ(CWrapperImp::Get(), nullptr);
    EXPECT_EQ(engine.Texts({"AddCertificatesFromBuffer"}).size(), 1u);
    EXPECT_EQ(logLines.back(), "3 Initializing library failed.!!!");
    // Stopping reports success although nothing runs, and ShutdownLibrary is not called for an
    // engine that did not come up.
    EXPECT_EQ(StopLibrary(), 0);
    EXPECT_TRUE(engine.CallsOf("ShutdownLibrary").empty());
    engine.SetResult("InitializeLibrary", 0);
    EXPECT_EQ(StartLibrary(5060, 4569), 0) << "a later start tries again";
}

// The registered objects every delivery row looks up.
constexpr EngineHandle kUser = 11;
// The handles differ from one kind to the next, so a callback that looked in the wrong registry
// would miss and its line would be absent.
constexpr EngineHandle kCall = 21;
constexpr EngineHandle kPeer = 31;
constexpr EngineHandle kRecord = 41;
constexpr EngineHandle kStun = 51;
constexpr EngineHandle kConference = 61;
// Belongs to a fax document and not to a call: entries 41 and 42 carry this handle, and the
// pending call is found by it.
constexpr EngineHandle kDocument = 71;

// One control of each kind the delivery rows look up, registered by the
// handle the rows use and released when the test ends.
class BindingWithControls : public Binding {
protected:
    // Also runs after a skipped SetUp, when the pointers are still null. The controls are released
    // before the base class detaches the engine, because releasing one may still call into it.
    void TearDown() override
    {
        for (IControl* control : std::vector<IControl*>{user, call, peer, record, stun, conference, pending})
            if (control)
                control->Release();
        Binding::TearDown();
    }
    // Needs a started library, since the constructors enter the controls into the registries of
    // the wrapper object, which does not exist before StartLibrary.
    void RegisterControls()
    {
        user = new CUserControl(kUser, &recorder);
        call = new CCallControl(kCall, "100", &recorder);
        peer = new CPeerControl(kPeer, &recorder);
        record = new CRecordControl(kRecord, &recorder);
        stun = new CSTUNControl(kStun, &recorder);
        conference = new CConferenceControl(kConference, &recorder);
        // A fax call that waits for its document: it is built from the account, the number and the
        // document, and has no call handle yet. That is why ending it shows up as CallHangup(0).
        pending = new CCallControl(kUser, "555", kDocument, &recorder);
    }

    // Each pointer holds the test's own reference, which TearDown releases. A test must not
    // release one of these itself.
    CUserControl* user = nullptr;
    CCallControl* call = nullptr;
    CPeerControl* peer = nullptr;
    CRecordControl* record = nullptr;
    CSTUNControl* stun = nullptr;
    CConferenceControl* conference = nullptr;
    CCallControl* pending = nullptr;
};

class Delivery : public BindingWithControls {
protected:
    void SetUp() override
    {
        Binding::SetUp();
        // A skip inside Binding::SetUp returns from that function alone, so without this check the
        // code would go on to attach and start without a display.
        if (IsSkipped())
            return;
        AttachEngine(&phone);
        ASSERT_EQ(StartLibrary(5060, 4569), 0);
        RegisterControls();
    }
    // Delivers one event on the calling thread and returns a copy of the lines it caused. The
    // event loop does not run in between, so the pump timer cannot add a delivery of its own.
    std::vector<std::string> Deliver(std::function<void(CallManagerCallbacks*)> event)
    {
        recorder.seen.clear();
        EngineTableDouble::Instance().Raise(std::move(event));
        ProcessEngineEvents();
        return recorder.seen;
    }
};

// Entries 30, 32, 42 and 51 have no row because they need another receiver or some preparation.
// Each is covered by a test of its own below.
TEST_F(Delivery, EveryHandledEntryReachesItsHandler)
{
    using V = std::vector<std::string>;
    struct Row {
        int entry;
        // Raises the callback through the attached table, with handles of the registered controls,
        // as the engine would.
        std::function<void(CallManagerCallbacks*)> raise;
        // The lines in exact order, since one callback may cause several. Entry 40 gives the fax
        // finish and then a termination with 200; entry 63 goes to the phone, the record control
        // and then the call.
        V expected;
    } rows[] = {
        {1, [](auto* t) { t->OnUserRegistered(kUser, "ok", 2, 1); },
         V{"user.OnRegistered ok 2 1", "user.OnMessageWaiting 1 2 1 -1 -1 (null)"}},
        {2, [](auto* t) { t->OnUserUnregistered(kUser); }, V{"user.OnUnregistered"}},
        {3, [](auto* t) { t->OnUserRegistrationError(kUser, 4, 403); }, V{"user.OnRegistrationFailed 4 403"}},
        {4, [](auto* t) { t->OnUserRegistrationRetrying(kUser, 1, 30); }, V{"user.OnRetry 1 30"}},
        {5, [](auto* t) { t->OnMessagesWaiting(kUser, 1, 3, 4, 1, 0, "acc"); },
         V{"user.OnMessageWaiting 1 3 4 1 0 acc"}},
        {7, [](auto* t) { t->OnIncomingCall(kUser, 22, "Ann <sip:a@b>", "a", "sip:a@b", "me", 5); },
         V{"user.OnIncomingCall Ann <sip:a@b> a sip:a@b me 5"}},
        {8, [](auto* t) { t->OnCallConnected(kCall, 1); }, V{"call.OnEstablished 1"}},
        {9, [](auto* t) { t->OnCallEarlyMedia(kCall, 6); }, V{"call.OnEarlyMedia 6"}},
        {10, [](auto* t) { t->OnCallCodecChanged(kCall, 3); }, V{"call.OnCodecChanged 3"}},
        {11, [](auto* t) { t->OnCallRinging(kCall); }, V{"call.OnRinging"}},
        {12, [](auto* t) { t->OnCallRejected(kCall, 17); }, V{"call.OnRejected 17"}},
        {13, [](auto* t) { t->OnCallHeldByRemote(kCall); }, V{"call.OnRemoteHold"}},
        {14, [](auto* t) { t->OnCallResumedByRemote(kCall); }, V{"call.OnRemoteResume"}},
        {15, [](auto* t) { t->OnCallHangup(kCall, 16); }, V{"call.OnTerminated 16"}},
        {16, [](auto* t) { t->OnCallTransferRequested(kCall, "sip:x@y", "X", "e"); },
         V{"call.OnTransferRequest sip:x@y X e"}},
        {17, [](auto* t) { t->OnCallTransferSucceeded(kCall); }, V{"call.OnTransferSucceeded"}},
        {18, [](auto* t) { t->OnCallTransferFailed(kCall, 9); }, V{"call.OnTransferFailed 9"}},
        {19, [](auto* t) { t->OnCallDtmfReceived(kCall, 11); }, V{"call.OnDtmfReceived 11"}},
        {20, [](auto* t) { t->OnCallDtmfSent(kCall, 0); }, V{"call.OnDtmfSent 0"}},
        {21, [](auto* t) { t->OnCallCodecSelected(kCall, 8); }, V{"call.OnCodecChanged 8"}},
        {22, [](auto* t) { t->OnCallFailed(kCall, 31); }, V{"call.OnFailed 31"}},
        {23, [](auto* t) { t->OnIncomingCallUnknownUser(23, "p", "u", "r", "c"); }, V{"phone.OnIncomingCall p u r c -1"}},
        {24, [](auto* t) { t->OnCallUrlReceived(kCall, "http://u/"); }, V{"call.OnUrlReceived http://u/"}},
        {26, [](auto* t) { t->OnCallRedirected(kCall, "sip:c@d", "c", "d"); }, V{"call.OnRedirected sip:c@d c d"}},
        {27, [](auto* t) { t->OnCallReplaced(1, kCall, 99, "p", "u", "r"); }, V{"call.OnReplaced 1 p u r"}},
        {28, [](auto* t) { t->OnConferenceCallRemoved(kConference, kCall); }, V{"conference.OnCallRemoved call"}},
        {29, [](auto* t) { t->OnRecordingFinished(kRecord); }, V{"record.OnStopped"}},
        {31, [](auto* t) { t->OnStunDiscoveryFinished(kStun, 3); }, V{"stun.OnNetworkDiscovered 3"}},
        {34, [](auto* t) { t->OnFaxOffered(kCall); }, V{"call.OnFaxOffered fax"}},
        {36, [](auto* t) { t->OnFaxStarted(kCall); }, V{"call.OnFaxStarted"}},
        {37, [](auto* t) { t->OnReserved37(kCall, 4); }, V{"call.OnFaxReserved 4"}},
        {38, [](auto* t) { t->OnFaxPageStarted(kCall); }, V{"call.OnFaxPage"}},
        {39, [](auto* t) { t->OnFaxError(kCall, 2); }, V{"call.OnFaxError 2"}},
        {40, [](auto* t) { t->OnFaxFinished(kCall); }, V{"call.OnFaxFinished", "call.OnTerminated 200"}},
        {41, [](auto* t) { t->OnFaxDocumentProgress(kDocument, 50, 7); }, V{"call.OnFaxImageProgress 50 7"}},
        {50, [](auto* t) { t->OnSubscriptionRequest(kUser, CM_NO_HANDLE, "three", "four", "five"); },
         V{"user.OnSubscriptionRequest null four three five"}},
        {52, [](auto* t) { t->OnContactStatus(kUser, kPeer, 2, "Online"); }, V{"peer.OnPresence 2 Online"}},
        {53, [](auto* t) { t->OnContactTerminated(kUser, kPeer, 481, "gone"); }, V{"peer.OnSubscriptionEnded 481 gone"}},
        {54, [](auto* t) { t->OnContactRetrying(kUser, kPeer); }, V{"peer.OnPresence 0 (null)"}},
        {58, [](auto* t) { t->OnMessageReceived(kUser, kPeer, "sip:a@b", "A", "text/plain", 2, "hi"); },
         V{"message sip:a@b A text/plain 2 hi"}},
        {59, [](auto* t) { t->OnMessageSent(kUser, kPeer, 5, 2, "hi"); }, V{"peer.OnMessageSent 2 hi"}},
        {60, [](auto* t) { t->OnMessageFailed(kUser, kPeer, 5, 2, "hi", 408); }, V{"peer.OnMessageFailed 2 hi 408"}},
        {61, [](auto* t) { t->OnContactIsComposing(kUser, kPeer, "sip:a@b", "A", 1, "", ""); },
         V{"peer.OnComposing sip:a@b A 1"}},
        {63, [](auto* t) { t->OnAudioLevels(kCall, -20, -30); },
         V{"phone.OnAudioLevel -20", "record.OnAudioLevel -20", "call.OnAudioLevel -20 -30"}},
    };
    // The rows share one set of controls, so a row must not make a handle unusable for the later
    // ones. Entry 27 is raised with flag 1 for this reason: the call stays registered as kCall,
    // while flag 0 would move it to handle 99.
    for (const Row& row : rows)
        EXPECT_EQ(Deliver(row.raise), row.expected) << "entry " << row.entry;
}

// Nothing here calls ProcessEngineEvents: the event is delivered by the timer while the event loop
// runs, and a missing pump ends in a timeout after five seconds.
TEST_F(Delivery, ThePumpTimerDeliversOnTheGuiThread)
{
    bool onMain = false;
    EngineTableDouble::Instance().Raise([&onMain](CallManagerCallbacks* t) {
        // Noted inside the event itself, because the thread that matters is the one on which the
        // callback is raised.
        onMain = wxThread::IsMain();
        t->OnCallRinging(kCall);
    });
    ASSERT_TRUE(RunEventLoopUntil([&] { return !recorder.seen.empty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"call.OnRinging"});
}

// Entry 32 carries its receiver along as a pointer, so the answer reaches a handler that belongs
// to no registered control.
TEST_F(Delivery, StunPortAnswerGoesToTheHandlerGivenWithTheRequest)
{
    Recorder other;
    // Recorder has several base classes, so the pointer is turned into an ICallHandler first. The
    // address then is that of the base which the receiving side uses, wherever it lies in the
    // object.
    EngineTableDouble::Instance().Raise(
        [&other](CallManagerCallbacks* t) { t->OnStunPortReady(kUser, 0, static_cast<ICallHandler*>(&other), 40000); });
    ProcessEngineEvents();
    EXPECT_EQ(other.seen, std::vector<std::string>{"call.OnFaxPortResolved 40000"});
}

// Handle 77 belongs to no control: entry 30 is passed to the sound handler without a registry
// lookup that would have to succeed.
TEST_F(Delivery, SoundQueueEntryGoesToTheSoundQueue)
{
    g_soundsDone.clear();
    SetSoundQueueFinishedHandler(OnSoundDone);
    Deliver([](auto* t) { t->OnPlaybackFinished(77); });
    EXPECT_EQ(g_soundsDone, std::vector<EngineHandle>{77});
}

// Covers the ways a lookup can miss. Some callbacks vanish in the null control, some go to the
// account or the phone model, and an unknown account is removed from the engine.
TEST_F(Delivery, UnknownObjectsGetTheNullControlOrAreRemoved)
{
    EXPECT_TRUE(Deliver([](auto* t) { t->OnCallRinging(12345); }).empty()) << "a registry miss reaches the null control";
    EXPECT_TRUE(Deliver([](auto* t) { t->OnContactStatus(kUser, 12345, 2, "x"); }).empty());
    // Leaves RemoveUser as the answer to the next event and not to something done during setup.
    EngineTableDouble::Instance().ClearCalls();
    EXPECT_TRUE(Deliver([](auto* t) { t->OnUserUnregistered(12345); }).empty());
    EXPECT_EQ(EngineTableDouble::Instance().Texts({"RemoveUser"}), std::vector<std::string>{"RemoveUser(12345)"});
    // The last argument 9 does not get through: without an account the phone model gets -1, as it
    // does from entry 23.
    EXPECT_EQ(Deliver([](auto* t) { t->OnIncomingCall(12345, 24, "p", "u", "r", "c", 9); }),
              std::vector<std::string>{"phone.OnIncomingCall p u r c -1"})
        << "an unknown account's call goes to the phone model like entry 23";
    EXPECT_EQ(logLines.back(), "0 Unknown call is received.");
    EXPECT_EQ(Deliver([](auto* t) { t->OnMessageReceived(kUser, 12345, "a", "n", "t", 1, "b"); }),
              std::vector<std::string>{"message a n t 1 b"})
        << "a message from someone not watched goes to the account";
    // Without a call handle the call's line is missing, but the phone and the record control still
    // get the input level.
    EXPECT_EQ(Deliver([](auto* t) { t->OnAudioLevels(CM_NO_HANDLE, -5, -6); }),
              (std::vector<std::string>{"phone.OnAudioLevel -5", "record.OnAudioLevel -5"}));
}

// With flag 0 the existing control takes over the new call's handle. The handler keeps the same
// object, and later events for call 99 reach it.
TEST_F(Delivery, ReplacedCallIsReKeyedToTheNewCall)
{
    EXPECT_EQ(Deliver([](auto* t) { t->OnCallReplaced(0, kCall, 99, "p", "u", "r"); }),
              std::vector<std::string>{"call.OnReplaced 0 p u r"});
    EXPECT_EQ(CWrapperImp::Get()->Calls().Find(99), call);
    // The old handle must be gone as well. A miss gives the registry's null control and not a null
    // pointer, so that is what the result is compared with.
    EXPECT_EQ(CWrapperImp::Get()->Calls().Find(kCall), CWrapperImp::Get()->Calls().Null());
    EXPECT_EQ(Deliver([](auto* t) { t->OnCallRinging(99); }), std::vector<std::string>{"call.OnRinging"});
}

// Follows three kinds of handed over control: an incoming call is registered, a transfer request
// is not, and a subscription is found in its registry once it has been accepted.
TEST_F(Delivery, HandedOverControlsBelongToTheHandler)
{
    // Without this the recorder would release each control inside the callback, and the checks
    // below would read freed objects.
    recorder.keepControls = true;
    Deliver([](auto* t) { t->OnIncomingCall(kUser, 25, "p", "u", "r", "c", 0); });
    ASSERT_EQ(recorder.kept.size(), 1u);
    EXPECT_EQ(CWrapperImp::Get()->Calls().Find(25), recorder.kept[0]) << "an incoming call's control is registered";
    Deliver([](auto* t) { t->OnCallTransferRequested(kCall, "a", "b", "c"); });
    ASSERT_EQ(recorder.kept.size(), 2u);
    // The request's control carries the handle of a call that already has one. Registering it
    // would take further events away from the original control.
    EXPECT_EQ(CWrapperImp::Get()->Calls().Find(kCall), call) << "a transfer request's control is not registered";
    Deliver([](auto* t) { t->OnSubscriptionRequest(kUser, 81, "3", "4", "5"); });
    ASSERT_EQ(recorder.kept.size(), 3u);
    // The list holds IControl pointers. The cast is valid because the third entry came from the
    // subscription request just delivered.
    auto* subscription = static_cast<CSubsControl*>(recorder.kept[2]);
    EXPECT_EQ(subscription->GetHandle(), 81u);
    subscription->Accept(1, "Online");
    // The registry holds the very object that the handler was given, which is how entry 51 finds
    // it when the engine ends the subscription.
    EXPECT_EQ(CWrapperImp::Get()->Subscriptions().Find(81), subscription);
    EXPECT_EQ(Deliver([](auto* t) { t->OnSubscriptionTerminated(kUser, 81, "bye"); }),
              std::vector<std::string>{"user.OnSubscriptionTerminated bye"});
    // Popping before the recorder is destroyed keeps its destructor from releasing this one again.
    // The other two kept controls still have their reference.
    recorder.kept.pop_back();  // released by the delivery
    EXPECT_EQ(CWrapperImp::Get()->Subscriptions().GetCount(), 0u);
}

// Covers the ending side: with result 3 the handler is told first and the pending call is then
// hung up.
TEST_F(Delivery, FaxDocumentReadyPlacesOrEndsThePendingCall)
{
    EngineTableDouble::Instance().ClearCalls();
    // The result travels in a pointer parameter, so 3 is widened to intptr_t and cast. The handler
    // gets it back as the number 3, followed by 1, 2 and 3.
    EXPECT_EQ(Deliver([](auto* t) { t->OnFaxDocumentReady(kDocument, reinterpret_cast<void*>(intptr_t{3}), 1, 2, 3); }),
              std::vector<std::string>{"call.OnFaxImageReady 3 1 2 3"});
    // The handle is 0 because the pending call had not been placed when its document was ready.
    EXPECT_EQ(EngineTableDouble::Instance().Texts({"CallHangup"}), std::vector<std::string>{"CallHangup(0)"});
}

TEST_F(Delivery, StopEndsThePumpAndEmptiesTheRegistries)
{
    EXPECT_EQ(StopLibrary(), 0);
    EXPECT_EQ(CWrapperImp::Get(), nullptr);
    // The fixture still holds the call's control, so an empty list shows that stopping cut the
    // delivery and not that the object was gone.
    EngineTableDouble::Instance().Raise([](CallManagerCallbacks* t) { t->OnCallRinging(kCall); });
    ProcessEngineEvents();
    EXPECT_TRUE(recorder.seen.empty()) << "no callback after the engine stopped";
}

// The same deliveries through the real engine: its event records go into its
// own queues and its ProcessEvents runs them through its dispatch, which
// copies and frees the texts, so the argument order of both sides is checked.
class RealEngineDelivery : public BindingWithControls {
protected:
    void SetUp() override
    {
        Binding::SetUp();
        if (IsSkipped())
            return;
        SetEngineTableFiller(nullptr);  // the engine's own table
        AttachEngine(&phone);
        // A real engine opens its ports, so free ones are looked up instead of the fixed 5060 and
        // 4569, which may be taken on the test machine.
        ASSERT_EQ(StartLibrary(FreeUdpPort(), FreeUdpPort()), 0);
        // These are the three queues the tests post into. Failing here ends the test before its
        // body would go through a null pointer.
        ASSERT_TRUE(Engine().sip && Engine().levelMeter && VlmMedia::AudioDeviceDriver::GetApplicationQueue());
        RegisterControls();
    }
};

// One engine event record of `type` whose cells `fill` sets.
sMessageData_tag* Record(uint32_t type, const std::function<void(sMessageData_tag&)>& fill)
{
    // The caller hands the record on to a queue right away and does not delete it. Each event gets
    // a new record, so one must not be posted twice.
    auto* record = new sMessageData_tag;
    record->type = type;
    fill(*record);
    return record;
}

// Posts each event as the engine's own parts do and allows a single pump step for it. Entry 5 and
// the contact and message entries from 50 to 61 have no row in this table.
TEST_F(RealEngineDelivery, EveryEntryTheEngineRaisesReachesItsHandlerWithinOnePump)
{
    using V = std::vector<std::string>;
    using cell::Double;
    using cell::Pair;
    using cell::Pointer;
    using cell::Text;
    // Receives entry 32, whose record names its handler directly. It is separate from the
    // fixture's recorder, so a wrong receiver would be noticed.
    Recorder portHandler;
    // Where a record comes from: the SIP user agent, the level meter, or the audio driver.
    enum Queue { kSip, kLevels, kAudio };
    struct Row {
        int entry;
        Queue queue;
        // Builds and queues the event when the row runs, not when the table is made.
        std::function<void()> post;
        V expected;
    };
    // Wraps a record type and its cells into a function that posts to the SIP queue when called.
    // Both are captured by copy, because the parameters are gone by then.
    auto sip = [](uint32_t type, std::function<void(sMessageData_tag&)> fill) {
        return [type, fill] { Engine().sip->GetEventQueue().PostMessage(Record(type, fill)); };
    };
    // Pair puts two small numbers into one cell: Pair(2, 1) arrives as the arguments 2 and 1 of
    // entry 1. Where a callback takes one number, the second half is 0.
    const Row rows[] = {
        {1, kSip, sip(EVENT_USER_REGISTERED, [](auto& r) { r.a1 = kUser; r.a3 = Text("ok"); r.a4 = Pair(2, 1); }),
         V{"user.OnRegistered ok 2 1", "user.OnMessageWaiting 1 2 1 -1 -1 (null)"}},
        {2, kSip, sip(EVENT_USER_UNREGISTERED, [](auto& r) { r.a1 = kUser; }), V{"user.OnUnregistered"}},
        {3, kSip, sip(EVENT_REGISTRATION_ERROR, [](auto& r) { r.a1 = kUser; r.a2 = Pair(4, 403); }),
         V{"user.OnRegistrationFailed 4 403"}},
        {4, kSip, [] { Engine().sip->GetEventQueue().PostEvent(new vlm::CRegistrationRetrying(kUser, 1, 30)); },
         V{"user.OnRetry 1 30"}},
        {7, kSip,
         sip(EVENT_INCOMING_CALL,
             [](auto& r) {
                 // The record names the call first and the account second, while the callback
                 // takes the account first. Swapping the two here would end in an unknown account.
                 r.a1 = 22;
                 r.a2 = kUser;
                 // Strings go in through Text and not as bare literals, because the engine's
                 // dispatch frees them after copying.
                 r.a3 = Text("Ann <sip:a@b>");
                 r.a4 = Text("a");
                 r.a5 = Text("sip:a@b");
                 r.a6 = Text("me");
                 // The callback's last number lies in the tenth cell, far from the texts, and
                 // comes out as the final 5 of the expected line.
                 r.a10 = 5;
             }),
         V{"user.OnIncomingCall Ann <sip:a@b> a sip:a@b me 5"}},
        {8, kSip, sip(EVENT_CALL_CONNECTED, [](auto& r) { r.a1 = kCall; r.a2 = Pair(1, 0); }), V{"call.OnEstablished 1"}},
        {9, kSip, sip(EVENT_CALL_EARLY_MEDIA, [](auto& r) { r.a1 = kCall; r.a2 = Pair(6, 0); }), V{"call.OnEarlyMedia 6"}},
        {10, kSip, sip(EVENT_CALL_CODEC_CHANGED, [](auto& r) { r.a1 = kCall; r.a2 = Pair(3, 0); }),
         V{"call.OnCodecChanged 3"}},
        {11, kSip, sip(EVENT_CALL_RINGING, [](auto& r) { r.a1 = kCall; }), V{"call.OnRinging"}},
        {12, kSip, sip(EVENT_CALL_REJECTED, [](auto& r) { r.a1 = kCall; r.a2 = Pair(17, 0); }), V{"call.OnRejected 17"}},
        {13, kSip, sip(EVENT_CALL_HELD_BY_REMOTE, [](auto& r) { r.a1 = kCall; }), V{"call.OnRemoteHold"}},
        {14, kSip, sip(EVENT_CALL_RESUMED_BY_REMOTE, [](auto& r) { r.a1 = kCall; }), V{"call.OnRemoteResume"}},
        {15, kSip, sip(EVENT_CALL_HANGUP, [](auto& r) { r.a1 = kCall; r.a2 = Pair(16, 0); }), V{"call.OnTerminated 16"}},
        {16, kSip,
         sip(EVENT_CALL_TRANSFER_REQUESTED,
             [](auto& r) {
                 // The texts start at the third cell. The second is not set for this event.
                 r.a1 = kCall;
                 r.a3 = Text("sip:x@y");
                 r.a4 = Text("X");
                 r.a5 = Text("e");
             }),
         V{"call.OnTransferRequest sip:x@y X e"}},
        {17, kSip, sip(EVENT_CALL_TRANSFER_SUCCEEDED, [](auto& r) { r.a1 = kCall; }), V{"call.OnTransferSucceeded"}},
        {18, kSip, sip(EVENT_CALL_TRANSFER_FAILED, [](auto& r) { r.a1 = kCall; r.a2 = Pair(9, 0); }),
         V{"call.OnTransferFailed 9"}},
        {19, kSip, sip(EVENT_CALL_DTMF_RECEIVED, [](auto& r) { r.a1 = kCall; r.a2 = 11; }), V{"call.OnDtmfReceived 11"}},
        {20, kSip, sip(EVENT_CALL_DTMF_SENT, [](auto& r) { r.a1 = kCall; r.a2 = 0; }), V{"call.OnDtmfSent 0"}},
        {21, kSip, sip(EVENT_CALL_CODEC_SELECTED, [](auto& r) { r.a1 = kCall; r.a2 = Pair(8, 0); }),
         V{"call.OnCodecChanged 8"}},
        {22, kSip, sip(EVENT_CALL_FAILED, [](auto& r) { r.a1 = kCall; r.a2 = Pair(31, 0); }), V{"call.OnFailed 31"}},
        {23, kSip,
         sip(EVENT_INCOMING_CALL_UNKNOWN_USER,
             [](auto& r) {
                 // There is no account cell for this event, and the -1 at the end of the expected
                 // line is supplied by the binding.
                 r.a1 = 23;
                 r.a3 = Text("p");
                 r.a4 = Text("u");
                 r.a5 = Text("r");
                 r.a6 = Text("c");
             }),
         V{"phone.OnIncomingCall p u r c -1"}},
        {24, kSip, sip(EVENT_CALL_URL_RECEIVED, [](auto& r) { r.a1 = kCall; r.a2 = Text("http://u/"); }),
         V{"call.OnUrlReceived http://u/"}},
        {26, kSip,
         sip(EVENT_CALL_REDIRECTED,
             [](auto& r) {
                 r.a1 = kCall;
                 r.a3 = Text("sip:c@d");
                 r.a4 = Text("c");
                 r.a5 = Text("d");
             }),
         V{"call.OnRedirected sip:c@d c d"}},
        {27, kSip,
         sip(EVENT_CALL_REPLACED,
             [](auto& r) {
                 // The first cell is the new call, the seventh the call being replaced and the
                 // eighth the flag, while the callback takes flag, old call, new call. Mixing up
                 // the two calls would send the event to handle 99, which has no control.
                 r.a1 = 99;
                 r.a7 = kCall;
                 // Flag 1 leaves the control registered as kCall, which the later rows still need.
                 r.a8 = 1;
                 r.a3 = Text("p");
                 r.a4 = Text("u");
                 r.a5 = Text("r");
             }),
         V{"call.OnReplaced 1 p u r"}},
        {28, kSip, sip(EVENT_CONFERENCE_CALL_REMOVED, [](auto& r) { r.a1 = kConference; r.a2 = kCall; }),
         V{"conference.OnCallRemoved call"}},
        {29, kAudio,
         [] { VlmMedia::AudioDeviceDriver::GetApplicationQueue()->PostEvent(new vlm::CRecordingFinished(kRecord)); },
         V{"record.OnStopped"}},
        {30, kAudio,
         [] { VlmMedia::AudioDeviceDriver::GetApplicationQueue()->PostEvent(new vlm::CPlaybackFinished(77)); }, V{}},
        {31, kSip, sip(EVENT_STUN_DISCOVERY_FINISHED, [](auto& r) { r.a1 = kStun; r.a2 = Pair(3, 0); }),
         V{"stun.OnNetworkDiscovered 3"}},
        {32, kSip,
         sip(EVENT_STUN_PORT_READY,
             [&portHandler](auto& r) {
                 r.a1 = kUser;
                 r.a2 = 0;
                 // Converted to ICallHandler before it becomes a bare pointer, since the other
                 // side can restore the object from exactly that base.
                 r.a3 = Pointer(static_cast<ICallHandler*>(&portHandler));
                 r.a4 = 40000;
             }),
         V{}},
        {34, kSip, sip(EVENT_FAX_OFFERED, [](auto& r) { r.a1 = kCall; }), V{"call.OnFaxOffered fax"}},
        {36, kSip, sip(EVENT_FAX_STARTED, [](auto& r) { r.a1 = kCall; }), V{"call.OnFaxStarted"}},
        {37, kSip, sip(EVENT_RESERVED_39, [](auto& r) { r.a1 = kCall; r.a2 = 4; }), V{"call.OnFaxReserved 4"}},
        {38, kSip, sip(EVENT_FAX_PAGE_STARTED, [](auto& r) { r.a1 = kCall; }), V{"call.OnFaxPage"}},
        {39, kSip, sip(EVENT_FAX_ERROR, [](auto& r) { r.a1 = kCall; r.a2 = Pair(2, 0); }), V{"call.OnFaxError 2"}},
        {40, kSip, sip(EVENT_FAX_FINISHED, [](auto& r) { r.a1 = kCall; }),
         V{"call.OnFaxFinished", "call.OnTerminated 200"}},
        {41, kSip, sip(EVENT_FAX_DOCUMENT_PROGRESS, [](auto& r) { r.a1 = kDocument; r.a2 = 50; r.a3 = 7; }),
         V{"call.OnFaxImageProgress 50 7"}},
        {42, kSip,
         sip(EVENT_FAX_DOCUMENT_READY,
             [](auto& r) {
                 r.a1 = kDocument;
                 r.a2 = 3;  // the result travels in the pointer cell
                 // Three numbers are spread over two cells: 1 and 2 here, 3 in the first half of
                 // the next cell.
                 r.a3 = Pair(1, 2);
                 r.a4 = Pair(3, 0);
             }),
         V{"call.OnFaxImageReady 3 1 2 3"}},
        {63, kLevels,
         [] {
             // Levels come from the meter's own queue, so this row also shows that one pump step
             // drains more than the SIP queue.
             Engine().levelMeter->GetEventQueue().PostMessage(Record(EVENT_AUDIO_LEVELS, [](auto& r) {
                 r.a1 = kCall;
                 r.a2 = Double(-20.0);
                 r.a3 = Double(-2000.0);  // silence: the engine reports at least -1000 dB
             }));
         },
         V{"phone.OnAudioLevel -20", "record.OnAudioLevel -20", "call.OnAudioLevel -20 -1000"}},
    };
    g_soundsDone.clear();
    SetSoundQueueFinishedHandler(OnSoundDone);
    for (const Row& row : rows) {
        // Clearing before the post keeps rows apart: a line that came late would land in the next
        // row and fail there.
        recorder.seen.clear();
        row.post();
        ProcessEngineEvents();  // one pump step
        EXPECT_EQ(recorder.seen, row.expected) << "entry " << row.entry;
    }
    // Checked after the loop because entries 30 and 32 do not touch the fixture's recorder. Their
    // rows expect no lines, which alone would also hold if the events were lost.
    EXPECT_EQ(g_soundsDone, std::vector<EngineHandle>{77}) << "entry 30 reaches the sound queue";
    EXPECT_EQ(portHandler.seen, V{"call.OnFaxPortResolved 40000"}) << "entry 32 reaches the handler given";
}

// Posts from a second thread and then lets the event loop deliver, which is how engine threads and
// the GUI meet in the running program.
TEST_F(RealEngineDelivery, ThePumpTimerRunsTheEngineQueuesOnTheGuiThread)
{
    ASSERT_TRUE(CWrapperImp::Get()->IsPumping());
    std::thread([] {
        // Engine threads only queue; the GUI thread's pump delivers.
        Engine().sip->GetEventQueue().PostMessage(
            Record(EVENT_CALL_RINGING, [](auto& r) { r.a1 = kCall; }));
    }).join();
    // The thread has been joined, so the record is already queued and the wait covers the delivery
    // alone.
    ASSERT_TRUE(RunEventLoopUntil([&] { return !recorder.seen.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"call.OnRinging"});
    recorder.seen.clear();
    Engine().sip->GetEventQueue().PostMessage(Record(EVENT_CALL_RINGING, [](auto& r) { r.a1 = 12345; }));
    ProcessEngineEvents();
    EXPECT_TRUE(recorder.seen.empty()) << "a registry miss reaches the null control";
    EXPECT_EQ(StopLibrary(), 0);
    EXPECT_EQ(StopLibrary(), 0) << "a second stop is silent";
}

// Entry 29 as the engine raises it by itself: a recording made through the
// GUI's record control fills (from the sound card, or from the virtual clock
// without one) and the pump reports it to the control's handler.
TEST_F(RealEngineDelivery, ARecordingThatFillsIsReportedToItsControl)
{
    // Filled in by CreateRecordControl. This control is separate from the fixture's record control
    // but reports to the same recorder.
    IRecordControl* control = nullptr;
    ASSERT_EQ(CreateRecordControl(100, &recorder, &control), 0);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Record(), 0);
    // Counts the stop lines instead of comparing the whole list, because other lines, such as
    // audio levels, may arrive while the recording runs. Twenty seconds is the limit, not the
    // expected length.
    EXPECT_TRUE(RunEventLoopUntil(
        [&] { return std::count(recorder.seen.begin(), recorder.seen.end(), "record.OnStopped") == 1; },
        std::chrono::seconds(20)));
    // The fixture does not know this control, so the test gives back the reference itself.
    control->Release();
}

// The header lines of `request` a response copies, each with its line break.
std::string ResponseHeaders(const std::string& request)
{
    std::string copied;
    // The search starts at the first line break, which skips the request line.
    size_t start = request.find("\r\n");
    while (start != std::string::npos && start + 2 < request.size()) {
        size_t end = request.find("\r\n", start + 2);
        // Two line breaks in a row mark the end of the headers, so a body is not searched. A last
        // line without a break ends the loop too.
        if (end == std::string::npos || end == start + 2)
            break;
        // start points at the line break before the header, hence the two characters skipped at
        // the front and left out of the length.
        const std::string line = request.substr(start + 2, end - start - 2);
        std::string name = line.substr(0, line.find(':'));
        // SIP header names are case-insensitive, so they are compared in lower case. The cast to
        // unsigned char is needed because std::tolower is undefined for negative values.
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Each header is listed in its long and its compact form. The whole name must match, so
        // "v" does not pick up other headers that begin with that letter.
        for (const char* wanted : {"via", "v", "from", "f", "call-id", "i", "cseq"})
            if (name == wanted)
                copied += line + "\r\n";
        // The answering side adds its own tag to the To header: "To: <sip:alice@host>" becomes
        // "To: <sip:alice@host>;tag=registrar".
        if (name == "to" || name == "t")
            copied += line + ";tag=registrar\r\n";
        start = end;
    }
    return copied;
}

// Entry 4 as the engine raises it by itself: a registrar (the test, by hand)
// answers 503, and the account's control hears of the failure and the retry.
TEST_F(RealEngineDelivery, ARegistrarThatIsUnavailableMakesTheAccountRetry)
{
    TestUdpSocket registrar;
    // The port is part of the domain, so the engine sends its registration to the test's socket
    // and not to the default SIP port.
    const std::string domain = "127.0.0.1:" + std::to_string(registrar.Port());
    const EngineHandle account =
        EngineApi().AddUser(CM_PROTOCOL_SIP, "alice", "alicepw", "", domain.c_str(), "Alice", nullptr);
    ASSERT_NE(account, CM_NO_HANDLE);
    // Created after the account, whose handle it needs, and before RegisterUser, so that the first
    // failure already finds a registered control.
    auto* control = new CUserControl(static_cast<unsigned long>(account), &recorder);
    ASSERT_EQ(EngineApi().RegisterUser(account), 0);
    // No event loop runs during this wait, so the request has to leave the engine without help
    // from the pump.
    std::optional<std::string> request = registrar.Receive(std::chrono::seconds(20));
    ASSERT_TRUE(request);
    // Searching backwards from position 0 is a prefix test: the result is 0 if the text starts
    // with the method and npos otherwise.
    ASSERT_EQ(request->rfind("REGISTER ", 0), 0u) << *request;
    // The engine sends from the address it chose for its contact: the answer goes there.
    const size_t via = request->find("SIP/2.0/UDP ");
    ASSERT_NE(via, std::string::npos) << *request;
    // "SIP/2.0/UDP " is 12 characters long, so host is where the sender's address begins. It ends
    // before the colon of the port: "SIP/2.0/UDP host:5060" gives "host".
    const size_t host = via + 12, colon = request->find(':', host);
    ASSERT_NE(colon, std::string::npos) << *request;
    ASSERT_TRUE(registrar.SendTo(registrar.LastSourcePort(),
                                 "SIP/2.0 503 Service Unavailable\r\n" + ResponseHeaders(*request) +
                                     "Content-Length: 0\r\n\r\n",
                                 request->substr(host, colon - host)));
    // Waiting for the retry line is enough for the exact comparison below, because the failure is
    // reported before it.
    EXPECT_TRUE(RunEventLoopUntil(
        [&] { return std::find(recorder.seen.begin(), recorder.seen.end(), "user.OnRetry 1 2") != recorder.seen.end(); },
        std::chrono::seconds(20)));
    // The failure while registering (1) with the engine's cause for an
    // unavailable service (63), then the retry after the default two seconds.
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"user.OnRegistrationFailed 1 63", "user.OnRetry 1 2"}));
    control->Release();  // unregisters or removes the account
}

// Uses the registry by itself, without display or engine. The registry keeps plain pointers, so
// the test releases both controls at the end although they were added and removed.
TEST(Registry, FindAddRemoveAndTheNullControl)
{
    TControlRegistry<CPeerControl> registry;
    CPeerControl* first = new CPeerControl(0);
    CPeerControl* second = new CPeerControl(0);
    EXPECT_EQ(registry.Find(5), registry.Null());
    registry.Add(5, first);
    // The shift binds tighter than the bitwise or, so the key is 2 to the power of 40 plus 5. Its
    // low 32 bits are 5, and a registry that cut handles to 32 bits would mix it up with the
    // first.
    registry.Add(uint64_t{1} << 40 | 5, second);
    EXPECT_EQ(registry.Find(5), first);
    EXPECT_EQ(registry.Find(uint64_t{1} << 40 | 5), second) << "handles differing only above 32 bits stay apart";
    registry.Add(5, second);
    EXPECT_EQ(registry.Find(5), second) << "the newest control of a handle wins";
    // Removal names both handle and control, and takes effect when that control is still the one
    // registered. This matters when an old control is released after its handle has passed to a
    // newer one.
    registry.RemoveControl(5, first);
    EXPECT_EQ(registry.Find(5), second) << "an older control leaving does not drop the newer one";
    // second is registered under two handles at this point, 5 and the large one, and the search
    // reports 5.
    EXPECT_EQ(registry.FindHandle(second), 5u);
    // Zero means that the control is not registered, so it cannot serve as a handle of its own in
    // this lookup.
    EXPECT_EQ(registry.FindHandle(first), 0u);
    // The registry holds two items, so position 7 is past the end and gives the null control
    // instead of reading outside.
    EXPECT_EQ(registry.ItemAt(7), registry.Null());
    registry.Remove(5);
    EXPECT_EQ(registry.Find(5), registry.Null());
    registry.Null()->GetHandler()->OnPresence(1, "ignored");  // the default handler does nothing
    first->Release();
    second->Release();
}

// Controls without a handler share one default object, so callers may use GetHandler without a
// null check.
TEST(Handlers, DefaultHandlerIsSharedAndReleasesHandedOverControls)
{
    CPeerControl a(0);
    CPeerControl b(0);
    EXPECT_EQ(a.GetHandler(), b.GetHandler());
    Recorder recorder;
    a.SetHandler(&recorder);
    EXPECT_EQ(a.GetHandler(), &recorder);
    // Null brings the shared default back. It also drops the pointer to the local recorder, which
    // is destroyed before the two controls.
    a.SetHandler(nullptr);
    EXPECT_EQ(a.GetHandler(), b.GetHandler());
    IUserHandler& fallback = CUserControl::DefaultHandler();
    fallback.OnIncomingCall(new CCallControl(0), "p", "u", "r", "c", 0);  // released, or the leak checker objects
    // The default handler releases what it is given, so a request without a control has to pass
    // through it without being followed.
    fallback.OnSubscriptionRequest(nullptr, "a", "b", "c");
}

}  // namespace
