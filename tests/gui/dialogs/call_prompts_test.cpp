// The prompts about a call: the incoming-call dialog (names, tags, picture, its own engine pump,
// keys that do nothing, the call's end) and the accept/reject question, both run through the call.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/imagpng.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/call.h"
#include "app/skin_commands.h"
#include "controls_fixture.h"
#include "dialog_fixture.h"
#include "dialogs/accept_reject_dlg.h"
#include "dialogs/answer_dlg.h"
#include "foundation/person.h"
#include "foundation/tag_map.h"
#include "skin/bitmap.h"
#include "skin/command_events.h"
#include "skin/skin.h"
#include "skin/skin_manager.h"
#include "skin/skinned_dlg.h"

namespace {

constexpr const char* kPromptSkin = R"(<Color name="Back" color="#e6e6e6"/><Color name="Face" color="#a0b4dc"/>
    <Color name="Red" color="#dc8c8c"/>
    <Print name="Text" size="12" font="DejaVu Sans" color="#000000"/>
    <Dialog name="Dialog.Incoming" width="360" height="170" brush="Back">
      <Bitmap name="Incoming.Large" left="10" top="10" width="64" height="64" brush="Face"/>
      <Static name="Incoming.Name" left="84" top="10" width="266" height="20" style="Text"/>
      <Static name="Incoming.Phone" left="84" top="32" width="266" height="20" style="Text"/>
      <Static name="Incoming.Label" left="84" top="54" width="266" height="20" style="Text"/>
      <Static name="Incoming.Account" left="84" top="76" width="266" height="20" style="Text"/>
      <Button name="Incoming.Answer" left="10" top="120" width="100" height="34" brush="Face" text="Answer" style="Text"/>
      <Button name="Incoming.Reject" left="125" top="120" width="100" height="34" brush="Red" text="Reject" style="Text"/>
      <Button name="Incoming.Ignore" left="240" top="120" width="100" height="34" brush="Face" text="Ignore" style="Text"/>
    </Dialog>
    <Dialog name="Dialog.Bare" width="200" height="100" brush="Back">
      <Button name="Incoming.Answer" left="10" top="10" width="100" height="34" brush="Face" text="Answer" style="Text"/>
    </Dialog>
    <Dialog name="Dialog.AcceptReject" width="320" height="130" brush="Back">
      <Static name="Window.Caption" left="10" top="6" width="300" height="20" style="Text"/>
      <Static name="AcceptReject.Message" left="10" top="34" width="300" height="20" style="Text"/>
      <Button name="AcceptReject.Accept" left="40" top="80" width="100" height="34" brush="Face" text="Accept" style="Text"/>
      <Button name="AcceptReject.Reject" left="180" top="80" width="100" height="34" brush="Red" text="Reject" style="Text"/>
    </Dialog>)";

// A missing element gives "(none)" instead of a null dereference, so a comparison fails with a
// readable message and a missing element differs from one with empty text.
std::string Text(CWindow* root, const char* name)
{
    CWindow* element = root->FindChild(name);
    return element ? std::string(element->GetText().utf8_str()) : "(none)";
}

// Reads the shared tag values by expanding a text such as "{name}", so it works without a dialog.
std::string Tag(const char* text)
{
    return std::string(ExpandTags(text).utf8_str());
}

class CallPrompts : public DialogTest {
protected:
    // The second argument asks for the phone; without it `phone` stays null and each test's first
    // Incoming call would crash.
    void SetUp() override { SetUpDialogs(kPromptSkin, true); }
    // Builds the dialog without showing it, which is enough to check what the constructor fills
    // in. RunDialog is what opens its loop.
    std::unique_ptr<CAnswerDlg> Answer(CCall* call, const char* dialog = "Dialog.Incoming")
    {
        return std::make_unique<CAnswerDlg>(CSkin::CreateWindow(dialog), nullptr, call);
    }
};

TEST_F(CallPrompts, TheCallerIsNamedWithTheNumberOnlyWhenTheyDiffer)
{
    // The comparison of name and number minds case: "Bob" and "bob" differ, so both are shown. An
    // empty display name falls back to the number, and "dave" with the number "dave" is named
    // once.
    struct Case {
        EngineHandle handle;
        const char* display;
        const char* number;
        const char* name;
        const char* label;
    } cases[] = {
        {3000, "Bob", "bob", "Bob (bob)", "Bob (bob)"},
        {3001, "", "carol", "carol", "carol"},
        {3002, "dave", "dave", "dave", "dave (dave)"},
    };
    // The calls are not hung up between the rounds, so each case brings a handle of its own and is
    // offered while the earlier calls still exist.
    for (const Case& c : cases) {
        CCall* call = phone->Incoming(c.handle, c.display, c.number);
        ASSERT_NE(call, nullptr) << c.number;
        {
            // The dialog lives in an inner scope so that it is destroyed before the tags are read
            // below.
            auto dialog = Answer(call);
            CWindow* root = dialog->GetSkin();
            EXPECT_EQ(Text(root, "Incoming.Name"), c.name);
            EXPECT_EQ(Text(root, "Incoming.Phone"), c.number);
            EXPECT_EQ(Text(root, "Incoming.Label"), std::string(ToUtf8(call->GetContact()->GetDisplayWithPhone())));
            EXPECT_EQ(Text(root, "Incoming.Account"), "alice");
            // Zero for both ids means that Escape and Return stand for no command;
            // CallPromptWindows checks the same with real keys.
            EXPECT_EQ(dialog->GetEscapeId(), 0);
            EXPECT_EQ(dialog->GetAffirmativeId(), 0);
            // The pump runs from construction, before the dialog is shown, so engine events are
            // not left waiting for RunDialog.
            EXPECT_TRUE(dialog->GetPump().IsRunning());
            EXPECT_EQ(dialog->GetPump().GetInterval(), kAnswerPumpMilliseconds);
        }
        // The tags keep the last offered call's values after the dialog.
        EXPECT_EQ(Tag("{name}"), c.name);
        EXPECT_EQ(Tag("{phone}"), c.number);
        EXPECT_EQ(Tag("{account}"), "alice");
    }
    // Only the buttons: nothing to fill, nothing breaks.
    CCall* call = phone->Incoming(3010, "Eve", "eve");
    // This skin has no name, phone, label, account or picture element, so the constructor must
    // cope with each lookup finding nothing.
    ASSERT_NE(call, nullptr);
    auto bare = Answer(call, "Dialog.Bare");
    // The id belongs to the element's name, so the button gets its command in this smaller dialog
    // too.
    EXPECT_EQ(bare->GetSkin()->FindChild("Incoming.Answer")->GetId(), kCommandIncomingAnswer);
}

TEST_F(CallPrompts, TheContactsPictureIsShownWhenItsFileExists)
{
    // The handler is needed to write the PNG below. wxImage takes ownership of it, so it is not
    // deleted here, and it is added only when no earlier test has done so.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    TempDir dir;
    std::string file = dir.File("face.png");
    wxImage face(32, 32);
    // The source is 32 by 32 and the element 64 by 64, so the size checked below can only come
    // from scaling, not from a plain copy.
    face.SetRGB(wxRect(0, 0, 32, 32), 200, 40, 40);
    ASSERT_TRUE(face.SaveFile(file, wxBITMAP_TYPE_PNG));

    CCall* call = phone->Incoming(3000, "Bob", "bob");
    ASSERT_NE(call, nullptr);
    // The path must be set before the dialog is built, because the picture is expected right after
    // construction, with no loop run.
    call->GetContact()->avatar = wxString::FromUTF8(file.c_str());
    auto dialog = Answer(call);
    auto* picture = dynamic_cast<CBitmap*>(dialog->GetSkin()->FindChild("Incoming.Large"));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(picture->GetBitmap().IsOk());
    EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(64, 64)) << "fitted to the element";

    // The same call now points to a file that was never written. A new dialog must start with no
    // bitmap rather than show the earlier one.
    call->GetContact()->avatar = wxString::FromUTF8(dir.File("missing.png").c_str());
    auto without = Answer(call);
    EXPECT_FALSE(dynamic_cast<CBitmap*>(without->GetSkin()->FindChild("Incoming.Large"))->GetBitmap().IsOk());
}

TEST_F(CallPrompts, TheCallersHangUpEndsTheDialogWithinOnePump)
{
    CCall* call = phone->Incoming(3000, "Bob", "bob");
    ASSERT_NE(call, nullptr);
    // The serial is kept because `call` dangles once the window has deleted the call; the lookup
    // at the end needs a value that outlives it.
    uint64_t serial = call->GetSerial();
    auto dialog = Answer(call);
    // Drops what the window recorded while the call was offered, so the later comparison sees only
    // what the hang-up causes.
    phone->window.seen.clear();
    // One run of the dialog's pump delivers the hang-up, and the window deletes the call.
    CModalSteps steps({[&] {
        // The steps' timer starts before RunDialog does. Returning false makes CModalSteps try
        // again 20 ms later, until the loop is open.
        if (!dialog->IsModal())
            return false;
        // This only queues the event; nothing reaches the phone until the engine's events are run.
        CStandInPhone::RaiseHangup(3000);
        // The event wants a non-const timer, while GetPump gives a const one, hence the cast.
        // Calling OnTimer by hand makes it exactly one run of the pump.
        wxTimerEvent tick(const_cast<wxTimer&>(dialog->GetPump()));
        dialog->OnTimer(tick);
        return true;
    }});
    // The call is deleted while its own RunDialog is still on the stack, and -1 reports that the
    // call ended under the dialog. Nothing after this line may use `call`.
    EXPECT_EQ(call->RunDialog(dialog.get()), -1);
    EXPECT_TRUE(steps.Finished());
    // The 16 is the value RaiseHangup hands to the engine callback, so it has travelled through
    // the phone to the window unchanged.
    EXPECT_EQ(phone->window.seen, std::vector<std::string>{"OnCallEnded bob 16"});
    EXPECT_EQ(phone->phone->FindCallBySerial(serial), nullptr) << "the call is gone";

    // Left alone, the dialog's own timer does the same.
    CCall* second = phone->Incoming(3001, "Carol", "carol");
    ASSERT_NE(second, nullptr);
    auto next = Answer(second);
    // This step raises the hang-up but runs no events itself. If the dialog's timer did not fire,
    // the loop would stay open and the test would hang here.
    CModalSteps hangUp({[&] {
        if (!next->IsModal())
            return false;
        CStandInPhone::RaiseHangup(3001);
        return true;
    }});
    EXPECT_EQ(second->RunDialog(next.get()), -1);
}

TEST_F(CallPrompts, ACommandPostedToTheDialogRunsWhileEveryPumpOutlastsItsInterval)
{
    CCall* call = phone->Incoming(3000, "Bob", "bob");
    ASSERT_NE(call, nullptr);
    auto dialog = Answer(call);
    // A busy engine: every run of the pump finds work that takes three intervals.
    bool busy = true;
    // The function queues itself again for as long as `busy` is set. It holds `work` and `busy` by
    // reference, so both must outlive whatever is still queued.
    std::function<void(CallManagerCallbacks*)> work = [&](CallManagerCallbacks*) {
        // Sleeping three intervals means that a repeating timer would be due again whenever a run
        // ends. The loop would then never become idle and the posted command would never run.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * kAnswerPumpMilliseconds));
        if (busy)
            EngineTableDouble::Instance().Raise(work);
    };
    EngineTableDouble::Instance().Raise(work);
    // The answer button posts its command; posted events run in the loop's idle time.
    PostCommandData(dialog.get(), kCommandIncomingAnswer, nullptr);
    // Ends the loop directly when the command never runs.
    wxTimer giveUp;
    // The id differs from the expected one, so a command that never runs shows as a failed
    // comparison after five seconds instead of a hanging test.
    giveUp.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog->EndModal(kCommandTerminate); });
    giveUp.StartOnce(5000);
    EXPECT_EQ(call->RunDialog(dialog.get()), kCommandIncomingAnswer);
    // The last queued function still refers to locals of this test. Clearing the flag first lets
    // this final run empty the queue without refilling it.
    busy = false;
    ProcessEngineEvents();
}

TEST_F(CallPrompts, TheAcceptRejectQuestionEndsWithTheCall)
{
    CCall* call = phone->Incoming(3000, "Bob", "bob");
    ASSERT_NE(call, nullptr);
    // The dialog is given plain texts and no call. What ties it to the call is RunDialog below,
    // which ends it when the call ends.
    CAcceptRejectDlg dialog(CSkin::CreateWindow("Dialog.AcceptReject"), nullptr, "Transfer request", call->GetName());
    EXPECT_EQ(Text(dialog.GetSkin(), "AcceptReject.Message"), "Bob");
    EXPECT_EQ(Text(dialog.GetSkin(), "Window.Caption"), "Transfer request");
    EXPECT_EQ(dialog.GetSkin()->FindChild("AcceptReject.Accept")->GetId(), kCommandAccept);
    EXPECT_EQ(dialog.GetSkin()->FindChild("AcceptReject.Reject")->GetId(), kCommandReject);
    CModalSteps steps({[&] {
        if (!dialog.IsModal())
            return false;
        CStandInPhone::RaiseHangup(3000);
        // The step runs the engine's events itself, right after queuing the hang-up, so the call
        // is deleted while the question is open.
        ProcessEngineEvents();
        return true;
    }});
    EXPECT_EQ(call->RunDialog(&dialog), -1);

    // Without a message element only the title is shown.
    CAcceptRejectDlg bare(CSkin::CreateWindow("Dialog.Bare"), nullptr, "Transfer request", "Bob");
    EXPECT_EQ(bare.GetSkin()->FindChild("AcceptReject.Message"), nullptr);
}

// The prompts on the screen: keys, close and clicks as a user gives them.
class CallPromptWindows : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before anything is built on a half-made fixture.
        if (HasFatalFailure())
            return;
        RegisterSkinCommands();
        ASSERT_TRUE(LoadSkin(kPromptSkin));
        phone = std::make_unique<CStandInPhone>();
    }
    void TearDown() override
    {
        // The phone goes first: its destructor detaches the engine and restores HOME, which must
        // happen while the base fixture is still set up.
        phone.reset();
        ControlsTest::TearDown();
    }
    // Whether the dialog is on the screen with the keyboard.
    static bool Ready(wxDialog* dialog)
    {
        // The modal check comes first so that no shell command runs before the loop is open.
        // FindFocus can be null, so it is tested before its top-level parent is compared.
        return dialog->IsModal() &&
               RunShell("xwininfo -name '" + std::string(dialog->GetTitle().utf8_str()) + "' 2>/dev/null")
                       .find("IsViewable") != std::string::npos &&
               wxWindow::FindFocus() && wxGetTopLevelParent(wxWindow::FindFocus()) == dialog;
    }
    // Gives the dialog the keyboard through the window manager. A click would do too, but a
    // press on the dialog's empty background starts a window move that holds the keyboard.
    bool Focus(wxDialog* dialog, bool& asked)
    {
        // `asked` belongs to the caller and survives between ticks, so the window is activated
        // once and later ticks only wait for the focus to arrive.
        if (!asked && dialog->IsModal() && WaitViewableNow(dialog)) {
            RunShell("xdotool search --name '" + std::string(dialog->GetTitle().utf8_str()) + "' windowactivate");
            asked = true;
        }
        return Ready(dialog);
    }
    static bool WaitViewableNow(wxDialog* dialog)
    {
        // One look at the server without waiting; a step that gets false is simply run again at
        // the next tick. The window is found by its title, so the title must be set and
        // distinctive.
        return RunShell("xwininfo -name '" + std::string(dialog->GetTitle().utf8_str()) + "' 2>/dev/null")
                   .find("IsViewable") != std::string::npos;
    }
    // Steps that press a key, wait until the dialog has seen it, then until everything it posted
    // has run (a call queued after the key runs after them).
    static std::vector<std::function<bool()>> PressSteps(wxDialog* dialog, const std::string& key, int& keys,
                                                         bool& drained)
    {
        // The count is shared because the lambdas are copied into a vector, and each copy would
        // otherwise have its own. `keys` and `drained` are held by reference and must outlive the
        // steps.
        auto pressed = std::make_shared<int>(0);
        return {[=, &keys] {
                    *pressed = keys;
                    // xdotool can return before the dialog has handled the key, so the next step
                    // waits for the count to rise. For the second key `pressed` is 1 and the wait
                    // ends at 2.
                    RunShell("xdotool key " + key);
                    return true;
                },
                [=, &keys, &drained] {
                    if (keys <= *pressed)
                        return false;
                    // Still true from the previous key, so it is cleared before the new call is
                    // queued; otherwise the last step would pass at once.
                    drained = false;
                    dialog->CallAfter([&drained] { drained = true; });
                    return true;
                },
                [&drained] { return drained; }};
    }

    std::unique_ptr<CStandInPhone> phone;
};

TEST_F(CallPromptWindows, EscapeAndReturnLeaveTheIncomingDialogOpenAndAButtonEndsIt)
{
    CCall* call = phone->Incoming(3000, "Bob", "bob");
    ASSERT_NE(call, nullptr);
    CAnswerDlg dialog(CSkin::CreateWindow("Dialog.Incoming"), nullptr, call);
    // The dialog has no title of its own; one is given so the test finds it on the server.
    dialog.SetTitle("incoming call test");
    int keys = 0;
    dialog.Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& event) {
        ++keys;
        // Without Skip the key would stop here and never reach the dialog's own handling, and the
        // test would prove nothing about Escape and Return.
        event.Skip();
    });
    bool clicked = false;
    bool drained = false;
    bool openAfterKeys = false;
    CWindow* answer = dialog.GetSkin()->FindChild("Incoming.Answer");
    std::vector<std::function<bool()>> script{[&] { return Focus(&dialog, clicked); },
                                              [&] {
                                                  SaveScreenshot(&dialog, "incoming_call");
                                                  return true;
                                              }};
    // Each key adds three steps, so the script has two to start with, six for the keys and one for
    // the click. Escape is fully handled before Return is sent.
    for (const char* key : {"Escape", "Return"})
        for (auto& step : PressSteps(&dialog, key, keys, drained))
            script.push_back(step);
    script.push_back([&] {
        // Recorded inside the loop, because after RunDialog has returned the dialog is no longer
        // modal in any case.
        openAfterKeys = dialog.IsModal();
        wxRect at = answer->GetAbsoluteRect();
        // The click is sent only once the skin itself reports the button as hovered. With the
        // button at 10, 120 and 100 by 34 in size, the point aimed at is 60, 137.
        EXPECT_TRUE(MoveUntil(&dialog, at.x + at.width / 2, at.y + at.height / 2,
                              [&] { return CWindow::GetHoverElement() == answer; }));
        RunShell("xdotool click 1");
        return true;
    });
    CModalSteps steps(script);
    EXPECT_EQ(call->RunDialog(&dialog), kCommandIncomingAnswer);
    // Shows that the loop ended at the click, after the whole script, and not at one of the keys.
    EXPECT_TRUE(steps.Finished());
    EXPECT_TRUE(openAfterKeys) << "Escape and Return do nothing here";
    EXPECT_EQ(keys, 2);
}

TEST_F(CallPromptWindows, EscapeReturnAndCloseRefuseTheRequest)
{
    CCall* call = phone->Incoming(3000, "Bob", "bob");
    ASSERT_NE(call, nullptr);
    // Closing the window counts as Escape. Return is expected to end with kCommandAffirmative,
    // while kCommandAccept is expected from the click on the button.
    struct Case {
        const char* action;
        int result;
    } cases[] = {{"Escape", kCommandEscape}, {"Return", kCommandAffirmative}, {"close", kCommandEscape}, {"click", kCommandAccept}};
    for (const Case& c : cases) {
        // The call outlives each round because nothing hangs it up, so one call serves all the
        // cases, each with a fresh dialog.
        CAcceptRejectDlg dialog(CSkin::CreateWindow("Dialog.AcceptReject"), nullptr, "Transfer request", call->GetName());
        int keys = 0;
        dialog.Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& event) {
            ++keys;
            event.Skip();
        });
        bool clicked = false;
        CWindow* accept = dialog.GetSkin()->FindChild("AcceptReject.Accept");
        CModalSteps steps({[&] { return Focus(&dialog, clicked); },
                           [&] {
                               std::string action = c.action;
                               if (action == "close") {
                                   // Close is called directly rather than through the window
                                   // manager; its handler ends the loop, and the step still counts
                                   // as done.
                                   dialog.Close();
                               } else if (action == "click") {
                                   SaveScreenshot(&dialog, "accept_reject");
                                   wxRect at = accept->GetAbsoluteRect();
                                   EXPECT_TRUE(MoveUntil(&dialog, at.x + at.width / 2, at.y + at.height / 2,
                                                         [&] { return CWindow::GetHoverElement() == accept; }));
                                   RunShell("xdotool click 1");
                               } else {
                                   RunShell("xdotool key " + action);
                               }
                               return true;
                           }});
        EXPECT_EQ(call->RunDialog(&dialog), c.result) << c.action;
        EXPECT_TRUE(steps.Finished()) << c.action;
    }
}

}  // namespace
