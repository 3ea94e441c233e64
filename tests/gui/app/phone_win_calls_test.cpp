// The main window's call actions over the stand-in engine: dialing, holding and switching, ending with a
// history line, incoming calls through the dialog or the waiting list, and transfer requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "main_window_fixture.h"
#include "skin/element_functions.h"
#include "skin/skin.h"
#include "skin/slider.h"

namespace {

using Texts = std::vector<std::string>;

// Splits on every semicolon and keeps empty fields in the middle, so "a;;b" gives three entries
// and later indexes stay aligned. An empty field after a final semicolon is dropped and an empty
// line gives no fields, so callers check the size or know that a line was written before they
// index.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ';'))
        fields.push_back(field);
    return fields;
}

// Adds two readings of results from outside the call model: the record written to the history
// file, and the picture a line button shows.
class CallActions : public MainWindowTest {
protected:
    // Opens the file anew on each call, so it sees what was written up to that moment. Blank lines
    // are skipped, and a missing or empty file gives an empty string, which Fields turns into an
    // empty vector.
    std::string LastHistoryLine()
    {
        std::ifstream in(settings / "History.txt");
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty())
                last = line;
        return last;
    }
    // Works backwards from the button's brush to a state name by comparing it with each visual the
    // skin holds for a line. The first match wins; a null button or an unlisted brush gives "?",
    // which no expectation here accepts.
    std::string LinePicture(size_t index)
    {
        CWindow* button = main->GetLineManager().GetLineButton(index);
        for (const char* state : {"Ringing", "Conference", "Select", "Talking", "Normal"})
            if (button && button->GetBrush() == CSkin::FindVisual(wxString("Click.Line.") + state))
                return state;
        return "?";
    }
};

TEST_F(CallActions, ASecondCallHoldsTheFirstAndTheLinesSwitchBack)
{
    Open();
    CCall* first = Dial("555");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(main->GetLineManager().GetSelectedButton(), main->GetLineManager().GetLineButton(0));
    Deliver([](CallManagerCallbacks* cb) { cb->OnCallConnected(2000, 1); });
    main->Tick(wxPoint(1, 1), wxDateTime::Now());
    EXPECT_EQ(Text("Call.Info.Phone.Value"), "555");
    EXPECT_TRUE(main->GetSkin()->FindChild("Call.Info")->IsShown());

    // Forgets the slots recorded by the first dial, so the hold seen below can only come from
    // dialing the second number.
    EngineTableDouble::Instance().ClearCalls();
    CCall* second = Dial("556");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(phone->IsHeldCall(first));
    EXPECT_EQ(Slots({"CallHold"}), Texts{"CallHold(2000)"});
    EXPECT_EQ(phone->IndexOfLineCall(second), 1u);
    EXPECT_EQ(LinePicture(0), "Talking");
    EXPECT_EQ(LinePicture(1), "Select");

    // The held call's line resumes it and holds the other.
    EngineTableDouble::Instance().ClearCalls();
    main->GetLineManager().OnLineClicked(*phone, *main, main->GetLineManager().GetLineButton(0));
    EXPECT_EQ(phone->GetCurrentCallMember(), first);
    EXPECT_TRUE(phone->IsHeldCall(second));
    EXPECT_FALSE(phone->IsHeldCall(first));
    // The order counts here: the current call 2001 is held before 2000 is resumed. The active
    // page's resume button, tested further down, issues the same two requests the other way round.
    EXPECT_EQ(Slots({"CallHold", "CallUnhold"}), (Texts{"CallHold(2001)", "CallUnhold(2000)"}));
    ASSERT_NE(main->GetActivePage(), nullptr);
    EXPECT_EQ(main->GetActivePage()->GetList().GetCount(), 2u) << "the current call, then the held one";

    // Hang-up ends the current call with one history line: answered, outgoing, voice.
    size_t history = phone->GetHistoryCount();
    Click(1071);
    EXPECT_EQ(phone->GetHistoryCount(), history + 1);
    std::vector<std::string> fields = Fields(LastHistoryLine());
    // Must stop the test on a short line, because the checks below index up to field 8.
    ASSERT_GE(fields.size(), 9u) << LastHistoryLine();
    EXPECT_EQ(Texts(fields.begin() + 1, fields.begin() + 4), (Texts{"0", "1", "0"}));
    EXPECT_EQ(fields[4], "alice");
    EXPECT_EQ(fields[6], "555");
    // The fields are strings, so this compares text, not times. It depends on a stamp format whose
    // text order is also its time order.
    EXPECT_GE(fields[7], fields[0]) << "the end comes after the start";
    EXPECT_EQ(fields[8], "0");
    EXPECT_EQ(Text("Call.Info.Phone.Value"), "") << "cleared";
    // Hanging up the current call does not resume the held one; the second call stays on hold
    // until someone picks it.
    EXPECT_TRUE(phone->IsHeldCall(second));
}

// The active-calls page's buttons act on the call of the selected row through the main window.
TEST_F(CallActions, TheActiveRowsButtonsActOnTheSelectedCall)
{
    Open();
    CCall* first = Dial("555");
    Deliver([](CallManagerCallbacks* cb) { cb->OnCallConnected(2000, 1); });
    CCall* second = Dial("556");
    Deliver([](CallManagerCallbacks* cb) { cb->OnCallConnected(2001, 1); });
    CPageActive* page = main->GetActivePage();
    ASSERT_NE(page, nullptr);
    // Plays a button press on the page. A non-null call is first made the selected row, while null
    // leaves the selection as it is. ProcessEvent runs the handlers before it returns, so results
    // can be checked straight after.
    auto press = [&](CCall* selected, int id, void* element = nullptr) {
        if (selected)
            page->GetList().SelectEntry(selected, false);
        wxCommandEvent event(wxEVT_BUTTON, id);
        // As a skin element raises it: the page as the object, the element as the data.
        event.SetEventObject(page);
        event.SetClientData(element);
        page->GetEventHandler()->ProcessEvent(event);
    };
    // The cases share one window and build on each other, so their order matters. It starts with
    // 2001 current and 2000 held; the first case swaps them, the second holds 2000 and leaves no
    // current call, and the third must keep it so.
    struct Case {
        const char* name;
        CCall* selected;
        int id;
        Texts slots;
        CCall* current;
    } cases[] = {
        {"the held row's call is resumed, the other held", first, kCommandActiveCall,
         {"CallUnhold(2000)", "CallHold(2001)"}, first},
        {"the current row's hold", first, kCommandActiveHold, {"CallHold(2000)"}, nullptr},
        {"the video button does nothing", second, kCommandActiveVideo, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineTableDouble::Instance().ClearCalls();
        press(c.selected, c.id);
        // Hang-up and reject are in the filter too, so a row button that wrongly ended a call
        // would show up as an extra slot.
        EXPECT_EQ(Slots({"CallHold", "CallUnhold", "CallHangup", "CallReject"}), c.slots);
        EXPECT_EQ(phone->GetCurrentCallMember(), c.current);
    }
    // Hang-up on a row ends that call with its history line.
    size_t history = phone->GetHistoryCount();
    // The second call is on hold at this point, which shows that the row's hang-up acts on the
    // selected call and not on the current one.
    press(second, kCommandActiveHang);
    EXPECT_EQ(phone->GetHistoryCount(), history + 1);
    EXPECT_FALSE(phone->HasCall(second));

    // The speaker switch flips the mode; the microphone toggle flips its check even
    // without a current call, and the row's slider sets the global output volume.
    EXPECT_FALSE(phone->GetOptions().audio.IsSpeakerMode());
    press(nullptr, kCommandActiveSpeaker);
    EXPECT_TRUE(phone->GetOptions().audio.IsSpeakerMode());
    press(nullptr, kCommandActiveSpeaker);
    EXPECT_FALSE(phone->GetOptions().audio.IsSpeakerMode());
    CWindow* toggle = page->GetSkin()->FindChild("Toggle.Microphone");
    ASSERT_NE(toggle, nullptr);
    // Clearing the current call and moving to a line without one are both done so that
    // GetCurrentCall finds nothing. The assertion below confirms this before the microphone is
    // toggled.
    phone->SetCurrentCall(nullptr);
    phone->SelectLine(3);
    ASSERT_EQ(phone->GetCurrentCall(), nullptr);
    EngineTableDouble::Instance().ClearCalls();
    press(nullptr, kCommandToggleMicrophoneMute, toggle);
    EXPECT_TRUE(toggle->IsChecked());
    // With no call to mute, the toggle changes only its own check and sends nothing to the engine.
    EXPECT_TRUE(EngineTableDouble::Instance().Calls().empty());
    auto* slider = dynamic_cast<CSlider*>(page->GetSkin()->FindChild("Volume.Speaker"));
    ASSERT_NE(slider, nullptr);
    // The value is set before the press because the slider itself travels as the event's data: 64
    // here must come out as output volume 64 and in the log line.
    slider->SetValue(64);
    ClearLines();
    press(nullptr, kCommandSpeakerVolume, slider);
    EXPECT_EQ(phone->GetOptions().audio.outputVolume.Get(), 64);
    EXPECT_TRUE(Logged("3 Setting speaker volume to 64"));
}

TEST_F(CallActions, ABusyPeerIsRecordedAsRejectedWithItsStartAsEnd)
{
    Open();
    answers->Answer(kCommandAffirmative);  // the error box of the failed call
    ASSERT_NE(Dial("555"), nullptr);
    Deliver([](CallManagerCallbacks* cb) { cb->OnCallRejected(2000, 17); });
    std::vector<std::string> fields = Fields(LastHistoryLine());
    ASSERT_GE(fields.size(), 9u);
    // Field 1 tells how the call ended: "0" for the answered call above, "2" for this rejected
    // one, and "1" for a missed one in the dialog test below.
    EXPECT_EQ(fields[1], "2");
    EXPECT_EQ(fields[7], fields[0]);
    EXPECT_EQ(phone->GetCurrentCall(), nullptr);
}

TEST_F(CallActions, WithoutAnAccountTheErrorShows)
{
    Open("");
    answers->Answer(kCommandAffirmative);
    main->DialNumber("555", wxString(), false);
    // Comparing the whole list also proves that no second dialog followed the error.
    EXPECT_EQ(answers->seen, Texts{"Dialog.Error"});
    EXPECT_EQ(phone->GetCurrentCall(), nullptr);
    EXPECT_EQ(phone->GetLineCall(0), nullptr) << "nothing left in a line";
}

TEST_F(CallActions, WithThePopupOffACallWaitsUntilDialAnswersIt)
{
    Open(kAliceAccount, "<popup_menu_on_incoming_call>0</popup_menu_on_incoming_call>");
    EngineTableDouble::Instance().ClearCalls();
    CCall* call = Incoming(3000, "bob");
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(phone->IsWaitingCall(call));
    EXPECT_EQ(LinePicture(0), "Ringing");
    // CallAccept is in the filter to prove that the call was only reported as ringing and not
    // picked up by itself.
    EXPECT_EQ(Slots({"CallRinging", "CallAccept"}), Texts{"CallRinging(3000)"});
    EXPECT_TRUE(main->GetActivePage()->IsShown());
    // A number is typed in on purpose, so the button has a real choice between dialing 777 and
    // answering the waiting call. CallCreate in the filter below would reveal a dial.
    main->GetDialFilter().SetValue("777");
    Click(1069);
    EXPECT_EQ(Slots({"CallRinging", "CallAccept", "CallCreate"}), (Texts{"CallRinging(3000)", "CallAccept(3000)"}))
        << "the waiting call is answered, nothing dialled";
    EXPECT_FALSE(phone->IsWaitingCall(call));
    EXPECT_EQ(phone->GetCurrentCallMember(), call);

    // Hold on a waiting call answers it first.
    CCall* next = Incoming(3001, "carol");
    EngineTableDouble::Instance().ClearCalls();
    main->HoldForSwitch(next);
    // The exact list also shows that call 3000, current until now, gets no hold request from this.
    EXPECT_EQ(Slots({"CallAccept", "CallHold"}), (Texts{"CallAccept(3001)", "CallHold(3001)"}));
    EXPECT_TRUE(phone->IsHeldCall(next));
}

// What each way of leaving the incoming-call dialog does, also when the caller hung up inside it.
TEST_F(CallActions, TheIncomingDialogsResults)
{
    // One row per way out of the dialog. A result of -1 means no button is pressed and the hang-up
    // alone must close the dialog. In the rows with a hang-up inside, no slot is expected, because
    // the call is already over when the button's result is handled.
    struct Case {
        const char* name;
        int result;
        bool hangUpInside;
        Texts slots;     // of CallAccept, CallReject, CallTransfer
        bool gone;       // the call left the model
        bool waiting;    // listed as waiting
        int dialogs;     // incoming dialogs shown
    } cases[] = {
        {"answer", kCommandIncomingAnswer, false, {"CallAccept(3000)"}, false, false, 1},
        {"reject", kCommandIncomingReject, false, {"CallReject(3000)"}, true, false, 1},
        {"ignore", kCommandIncomingIgnore, false, {}, false, true, 1},
        {"voicemail without extension", kCommandIncomingVoiceMail, false, {"CallReject(3000)"}, true, false, 1},
        {"transfer without its dialog: asked again", kCommandIncomingTransfer, false, {}, false, true, 2},
        {"reject after the hang-up", kCommandIncomingReject, true, {}, true, false, 1},
        {"transfer after the hang-up", kCommandIncomingTransfer, true, {}, true, false, 1},
        {"voicemail after the hang-up", kCommandIncomingVoiceMail, true, {}, true, false, 1},
        {"hang-up alone", -1, true, {}, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        size_t history = phone->GetHistoryCount();
        // The script runs while the dialog is open inside Incoming, so capturing the loop's case
        // by reference is fine: the case outlives the call.
        answers->Add([&c, this](wxDialog* dialog) {
            answers->seen.push_back(ModalAnswers::NameOf(dialog));
            if (c.hangUpInside)
                EngineTableDouble::Instance().Raise([](CallManagerCallbacks* cb) { cb->OnCallHangup(3000, 16); });
            if (c.result == -1)
                return;  // the dialog's own pump delivers the hang-up
            // EndModal only sets the result and asks the loop to end, and the code after it still
            // runs. Delivering the hang-up here therefore makes the call vanish between the button
            // press and the handling of its result.
            dialog->EndModal(c.result);
            // The caller hangs up after the button, before the modal loop returns.
            if (c.hangUpInside)
                ProcessEngineEvents();
        });
        // Transfer without a chosen target brings the incoming dialog back, so a second answer
        // must be queued. Ignoring it then leaves the call waiting, as that row expects.
        if (c.dialogs == 2)
            answers->Answer(kCommandIncomingIgnore);
        EngineTableDouble::Instance().ClearCalls();
        CCall* call = Incoming(3000, "bob");
        EXPECT_EQ(answers->seen.size(), static_cast<size_t>(c.dialogs));
        EXPECT_EQ(Slots({"CallAccept", "CallReject", "CallTransfer"}), c.slots);
        EXPECT_EQ(phone->HasCall(call), !c.gone);
        // Only a call that left the model is recorded. An answered or ignored one is still alive
        // and adds no line yet.
        EXPECT_EQ(phone->GetHistoryCount(), history + (c.gone ? 1 : 0));
        if (!c.gone)
            EXPECT_EQ(phone->IsWaitingCall(call), c.waiting);
        // A hang-up by the caller counts as missed even when the button pressed was reject, which
        // would otherwise be recorded as rejected.
        if (c.hangUpInside)
            EXPECT_EQ(Fields(LastHistoryLine())[1], "1") << "missed";
        EXPECT_EQ(answers->unexpected, 0);
        // Each case opens its own window, so the old one and its scripted answers are dropped
        // here. The pointer is cleared so that nothing refers to the deleted window.
        delete main;
        main = nullptr;
        answers.reset();
    }
}

TEST_F(CallActions, TransferRequestsByStyle)
{
    // Styles 0 and 1 decide without asking, so their answer is 0 and no dialog may appear. Style 2
    // asks, and the queued answer decides.
    struct Case {
        const char* name;
        int style;
        int answer;  // of the accept/reject dialog, 0 for none
        Texts slots;
        bool current;  // the new call became current
    } cases[] = {
        {"accept", 0, 0, {"CallAcceptTransferRequest(2000)"}, true},
        {"refuse", 1, 0, {"CallRejectTransferRequest(2000)"}, false},
        {"asked, accepted", 2, kCommandAccept, {"CallAcceptTransferRequest(2000)"}, true},
        {"asked, refused", 2, kCommandReject, {"CallRejectTransferRequest(2000)"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(kAliceAccount, "<on_transfer_request_style>" + std::to_string(c.style) + "</on_transfer_request_style>");
        if (c.answer)
            answers->Answer(c.answer);
        CCall* call = Dial("555");
        Deliver([](CallManagerCallbacks* cb) { cb->OnCallConnected(2000, 1); });
        // Counted after the call is connected, so the difference below comes from the transfer
        // request alone.
        size_t history = phone->GetHistoryCount();
        EngineTableDouble::Instance().ClearCalls();
        Deliver([](CallManagerCallbacks* cb) { cb->OnCallTransferRequested(2000, "sip:carol@h", "Carol", ""); });
        EXPECT_EQ(Slots({"CallAcceptTransferRequest", "CallRejectTransferRequest"}), c.slots);
        EXPECT_EQ(answers->seen.size(), c.answer ? 1u : 0u);
        CCall* current = phone->GetCurrentCallMember();
        // Both conditions are needed: after acceptance a call other than the original must be
        // current, while after a refusal either the original or no call at all gives false.
        EXPECT_EQ(current != call && current != nullptr, c.current);
        EXPECT_EQ(phone->GetHistoryCount(), history + (c.current ? 0 : 1)) << "a refused request is recorded";
        delete main;
        main = nullptr;
        answers.reset();
    }
}

}  // namespace
