// The recording, conference and fax controls slot by slot on the stand-in engine, the GUI's conference
// object, and the plug-in bridge's commands to the main window.
#include <gtest/gtest.h>

#include <wx/frame.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "binding_fixture.h"
#include "bindings/conference.h"
#include "bindings/external.h"
#include "bindings/fax_control.h"
#include "bindings/main_window.h"
#include "foundation/sound_object.h"
#include "foundation/sound_queue.h"
#include "skin/command_events.h"

namespace {

using V = std::vector<std::string>;
constexpr EngineHandle kRecording = EngineTableDouble::kRecordingHandle;
constexpr EngineHandle kConference = EngineTableDouble::kConferenceHandle;
constexpr EngineHandle kCall = 21;

struct RecordEvents : IRecordHandler {
    int stopped = 0;
    void OnStopped() override { ++stopped; }
};

class Controls : public BindingTest {
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        if (IsSkipped())
            return;
        AttachEngine(&phone);
        ASSERT_EQ(StartLibrary(5060, 4569), 0);
        EngineTableDouble::Instance().ClearCalls();
    }
    // The slot calls since the last look, as "Slot(a, b)".
    V Take()
    {
        V calls = EngineTableDouble::Instance().Texts({});
        EngineTableDouble::Instance().ClearCalls();
        return calls;
    }

    IPhoneHandler phone;
};

// ------------------------------------------------------------ recordings

TEST_F(Controls, ARecordingsSlotsFromCreationToRelease)
{
    RecordEvents events;
    IRecordControl* control = nullptr;
    ASSERT_EQ(CreateRecordControl(500, &events, &control), 0);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(Take(), V{"CreateRecording(500)"});
    EXPECT_EQ(CWrapperImp::Get()->Records().Find(kRecording), control);

    struct Step {
        const char* name;
        std::function<long()> run;
        long result;
        V slots;
    } steps[] = {
        {"record", [&] { return control->Record(); }, 0, {"StartRecording(600)"}},
        {"stop before playback: only the recording", [&] { return control->Stop(); }, 0, {"StopRecording(600)"}},
        {"play makes the sound, then plays it on the speaker", [&] { return control->Play(); }, 0,
         {"PlayRecording(600)", "PlaySound(650, 0)"}},
        {"play again: the same sound", [&] { return control->Play(); }, 0, {"PlaySound(650, 0)"}},
        {"record after play: refused, the engine untouched", [&] { return control->Record(); }, -2, {}},
        {"stop after playback: the recording and the sound", [&] { return control->Stop(); }, 0,
         {"StopRecording(600)", "StopSound(650, 0)"}},
        {"release: the recording and the sound go", [&] { return control->Release(), 0L; }, 0,
         {"DeleteRecording(600)", "DeleteSound(650)"}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.run(), step.result) << step.name;
        EXPECT_EQ(Take(), step.slots) << step.name;
    }
    EXPECT_EQ(CWrapperImp::Get()->Records().GetCount(), 0u);
}

TEST_F(Controls, ARecordingWhosePlaybackTheEngineRefusesPlaysNothing)
{
    IRecordControl* control = nullptr;
    ASSERT_EQ(CreateRecordControl(500, nullptr, &control), 0);
    EngineTableDouble::Instance().SetResult("PlayRecording", -2);
    Take();
    EXPECT_EQ(control->Play(), -2);
    EXPECT_EQ(Take(), V{"PlayRecording(600)"});
    EXPECT_EQ(control->Record(), 0) << "no sound yet: it may still record";
    control->Release();
    EXPECT_EQ(Take(), (V{"StartRecording(600)", "DeleteRecording(600)"}));

    EngineTableDouble::Instance().SetResult("CreateRecording", -2);
    control = nullptr;
    EXPECT_EQ(CreateRecordControl(500, nullptr, &control), -2);
    EXPECT_EQ(control, nullptr);
}

TEST_F(Controls, TheEndOfARecordingReachesItsHandlerUntilItIsReleased)
{
    RecordEvents events;
    IRecordControl* control = nullptr;
    ASSERT_EQ(CreateRecordControl(500, &events, &control), 0);
    EngineTableDouble::Instance().Raise([](CallManagerCallbacks* t) { t->OnRecordingFinished(kRecording); });
    ProcessEngineEvents();
    EXPECT_EQ(events.stopped, 1);
    control->Release();
    EngineTableDouble::Instance().Raise([](CallManagerCallbacks* t) { t->OnRecordingFinished(kRecording); });
    ProcessEngineEvents();
    EXPECT_EQ(events.stopped, 1) << "a released control's owner hears nothing";
}

// ------------------------------------------------------------ conferences

TEST_F(Controls, AConferencesSlotsFromCreationToRelease)
{
    CCallControl registered(kCall, "100", nullptr);
    CCallControl unregistered(0);
    IConferenceControl* control = nullptr;
    ASSERT_EQ(CreateConferenceControl(1, 2, nullptr, &control), 0);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(Take(), (V{"CreateConference(1, 2)", "StartConference(800)"})) << "created, then mixing";
    EXPECT_EQ(CWrapperImp::Get()->Conferences().Find(kConference), control);

    struct Step {
        const char* name;
        std::function<long()> run;
        V slots;
    } steps[] = {
        {"hold", [&] { return control->Hold(); }, {"HoldConference(800)"}},
        {"unhold", [&] { return control->Unhold(); }, {"UnholdConference(800)"}},
        {"add a registered call", [&] { return control->AddCall(&registered); }, {"ConferenceAddCall(800, 21)"}},
        {"add a call the registry does not know", [&] { return control->AddCall(&unregistered); },
         {"ConferenceAddCall(800, 0)"}},
        {"remove a call", [&] { return control->RemoveCall(&registered); }, {"ConferenceRemoveCall(800, 21)"}},
        {"input device", [&] { return control->SetInputDevice(3); }, {"SetConferenceInputDevice(800, 3)"}},
        {"output device", [&] { return control->SetOutputDevice(4); }, {"SetConferenceOutputDevice(800, 4)"}},
        {"handler", [&] { return control->SetHandler(nullptr); }, {}},
        {"release: stopped, then deleted", [&] { return control->Release(), 0L; },
         {"StopConference(800)", "DeleteConference(800)"}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.run(), 0) << step.name;
        EXPECT_EQ(Take(), step.slots) << step.name;
    }
    EXPECT_EQ(CWrapperImp::Get()->Conferences().GetCount(), 0u);
}

TEST_F(Controls, NoConferenceWithoutAStartedEngine)
{
    StopLibrary();
    Take();
    IConferenceControl* control = nullptr;
    EXPECT_EQ(CreateConferenceControl(1, 2, nullptr, &control), -2);
    EXPECT_EQ(control, nullptr) << "no object";
    EXPECT_EQ(Take(), V{"CreateConference(1, 2)"});
}

// Whether the conference showed itself held while the engine was being asked.
CConference* g_asked = nullptr;
bool g_heldWhileAsked = false;

TEST_F(Controls, TheConferenceKeepsItsHeldStateEvenWhenTheEngineRefuses)
{
    auto conference = std::make_unique<CConference>();
    EXPECT_FALSE(conference->Hold()) << "no control yet";
    EXPECT_TRUE(conference->IsHeld());
    EXPECT_EQ(Take(), V{});
    ASSERT_EQ(CreateConferenceControl(0, 0, conference.get(), conference->ReceiveControl()), 0);
    EXPECT_EQ(static_cast<CConferenceControl*>(conference->GetControl())->GetHandler(), conference.get());
    Take();

    g_asked = conference.get();
    EngineApi().HoldConference = [](EngineHandle) -> long { return g_heldWhileAsked = g_asked->IsHeld(), -2; };
    EngineTableDouble::Instance().SetResult("UnholdConference", -2);
    conference->Unhold();
    EXPECT_FALSE(conference->Hold()) << "refused";
    EXPECT_TRUE(g_heldWhileAsked) << "the bit is set before the engine is asked";
    EXPECT_EQ(conference->GetState().Get(), CConference::kHeld);
    EXPECT_FALSE(conference->Unhold());
    EXPECT_FALSE(conference->IsHeld()) << "cleared although the engine refused";
    EngineTableDouble::Instance().SetResult("UnholdConference", 0);
    EXPECT_TRUE(conference->Unhold());

    CCallControl call(kCall, "100", nullptr);
    EXPECT_TRUE(conference->AddCall(&call));
    EngineTableDouble::Instance().Raise([](CallManagerCallbacks* t) { t->OnConferenceCallRemoved(kConference, kCall); });
    ProcessEngineEvents();  // reaches the conference, which has nothing to do
    EXPECT_TRUE(conference->RemoveCall(&call));
    Take();
    conference.reset();
    EXPECT_EQ(Take(), (V{"StopConference(800)", "DeleteConference(800)"})) << "the control goes with the conference";
    EXPECT_EQ(CWrapperImp::Get()->Conferences().GetCount(), 0u);
}

// ------------------------------------------------------------ fax offers

struct FaxAnswer : ICallHandler {
    std::function<void(IFaxControl*)> answer;
    long result = 1;
    void OnFaxOffered(IFaxControl* fax) override
    {
        if (answer)
            answer(fax);
    }
};

TEST_F(Controls, AFaxOfferIsAnsweredThroughTheCallsHandle)
{
    FaxAnswer handler;
    CCallControl call(kCall, "100", &handler);
    struct Row {
        const char* name;
        std::function<long(IFaxControl*)> answer;  // null: the handler does neither
        long engineResult;
        V slots;
    } rows[] = {
        {"reject", [](IFaxControl* fax) { return fax->Reject(); }, 0, {"CallRejectFax(21)"}},
        {"accept into a file", [](IFaxControl* fax) { return fax->Accept("f.tiff", 0); }, 0,
         {"CallAcceptFax(21, f.tiff, 0)"}},
        {"accept with another mode, refused", [](IFaxControl* fax) { return fax->Accept("g.tiff", 1); }, -2,
         {"CallAcceptFax(21, g.tiff, 1)"}},
        {"neither", nullptr, 0, {}},
    };
    for (const Row& row : rows) {
        EngineTableDouble::Instance().SetResult("CallAcceptFax", row.engineResult);
        handler.result = 1;
        handler.answer = row.answer ? std::function<void(IFaxControl*)>([&](IFaxControl* fax) {
            fax->Release();  // borrowed: releasing it must not end it
            handler.result = row.answer(fax);
        })
                                    : nullptr;
        EngineTableDouble::Instance().Raise([](CallManagerCallbacks* t) { t->OnFaxOffered(kCall); });
        ProcessEngineEvents();
        EXPECT_EQ(Take(), row.slots) << row.name;
        if (row.answer) {
            EXPECT_EQ(handler.result, row.engineResult) << row.name << ": the engine's result";
        }
    }
}

// ------------------------------------------------------------ the sound queue

TEST_F(Controls, ThePlaybackFinishedEntryAdvancesTheGuiSoundQueue)
{
    CSoundObject one(KeyIndex{1}, 8000, 2, 0.3);
    CSoundObject two(KeyIndex{2}, 8000, 2, 0.3);
    one.Open(8000, false, 0);
    two.Open(8000, false, 0);
    QueueSound(&one);
    QueueSound(&two);
    Take();
    EngineTableDouble::Instance().Raise([](CallManagerCallbacks* t) { t->OnPlaybackFinished(500); });
    ProcessEngineEvents();
    EXPECT_EQ(Take(), V{"StartPlaybackAsInput(501, 0)"}) << "entry 30 reaches the queue without being set up";
    EngineTableDouble::Instance().Raise([](CallManagerCallbacks* t) { t->OnPlaybackFinished(501); });
    ProcessEngineEvents();
    EXPECT_EQ(GetSoundQueueLength(), 0u);
}

// ------------------------------------------------------------ the plug-in bridge

// A main window that keeps the command events it receives.
class RecordingWindow : public wxFrame {
public:
    RecordingWindow() : wxFrame(nullptr, wxID_ANY, "main")
    {
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
            ids.push_back(event.GetId());
            data.push_back(event.GetClientData());
        });
    }
    std::vector<int> ids;
    std::vector<void*> data;
};

TEST_F(Controls, ThePluginBridgePostsDialAndHangUpToTheMainWindow)
{
    CExternal external("/nowhere/Plugins/Plugin.dll");
    EXPECT_EQ(external.GetPluginControl(), nullptr) << "this build loads no plug-in";
    auto* window = new RecordingWindow;
    SetMainWindow(window);
    IExternalHandler& bridge = external;
    int marker = 0;
    struct Row {
        int position;  // after the destructors
        std::function<void()> call;
        std::vector<int> posted;
    } rows[] = {
        {1, [&] { bridge.OnExternal1(); }, {}},
        {2, [&] { bridge.OnExternal2(); }, {1069}},
        {3, [&] { bridge.OnExternal3(); }, {1071}},
        {4, [&] { bridge.OnExternal4(); }, {1069}},
        {5, [&] { bridge.OnExternal5(); }, {1071}},
        {6, [&] { bridge.OnExternalPointer(&marker); }, {}},
        {7, [&] { bridge.OnExternalInt(7); }, {}},
        {14, [&] { bridge.OnExternalInt2(14); }, {}},
        {20, [&] { bridge.OnExternal20(); }, {}},
    };
    for (const Row& row : rows) {
        window->ids.clear();
        window->data.clear();
        row.call();
        // A last command of our own shows when everything posted before it has arrived.
        PostCommandData(window, 9999, nullptr);
        ASSERT_TRUE(RunEventLoopUntil([&] { return !window->ids.empty() && window->ids.back() == 9999; },
                                      std::chrono::seconds(5)));
        window->ids.pop_back();
        EXPECT_EQ(window->ids, row.posted) << "operation " << row.position;
        EXPECT_TRUE(std::all_of(window->data.begin(), window->data.end(), [](void* d) { return d == nullptr; }));
    }
    window->Destroy();
    RunEventLoopUntil([] { return GetMainWindow() == nullptr; }, std::chrono::seconds(5));
    EXPECT_EQ(GetMainWindow(), nullptr) << "a destroyed main window reads as none";
    bridge.OnExternal2();  // nowhere to post: nothing happens
    SetMainWindow(nullptr);
}

}  // namespace
