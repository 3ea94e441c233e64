// The main window's commands and timers over the stand-in engine: menus, exit under a modal box, dial keys,
// languages, error suppression, the debug log, updates, auto-away, speaker mode and the level meters.
#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <wx/weakref.h>

#include <algorithm>

#include "controls_fixture.h"
#include "desktop_fixture.h"
#include "dialogs/new_version_dlg.h"
#include "dialogs/progress_dlg.h"
#include "foundation/debug_log.h"
#include "foundation/localisation.h"
#include "foundation/log_dlg.h"
#include "foundation/tag_map.h"
#include "main_window_fixture.h"
#include "skin/command_events.h"
#include "skin/volume.h"
#include "run_shell.h"
#include "test_ports.h"

namespace {

using Texts = std::vector<std::string>;

// Adds to the main window fixture a record of button commands, so a test can tell which ids
// arrived and in what order without opening what they stand for.
class Commands : public MainWindowTest {
protected:
    // Records the button commands `id` reaches the window with, before anything else sees them.
    void Watch(int id)
    {
        // The handler does not call Skip, so a watched command ends here. Handlers bound last are
        // asked first, so those bound earlier or listed in an event table are not reached: a
        // watched wizard id is recorded and no wizard opens.
        main->Bind(
            wxEVT_BUTTON, [this, id](wxCommandEvent&) { watched.push_back(id); }, id);
    }

    // The ids in order of arrival, repeats included. Nothing empties it by itself, so a test that
    // runs several cases clears it between them.
    std::vector<int> watched;
};

TEST_F(Commands, MenusBecomeButtonsAndOnlyTheButtonRangeIsConsumed)
{
    Open();
    Watch(1500);
    wxCommandEvent menu(wxEVT_MENU, 1500);
    EXPECT_FALSE(main->ProcessWindowEvent(menu)) << "an id above 1228 travels on";
    EXPECT_TRUE(watched.empty()) << "posted, not run at once";
    // The menu event was handled inside ProcessWindowEvent, but the button made from it sits in
    // the event queue. Only running the queue brings 1500 to the watcher.
    Pump();
    EXPECT_EQ(watched, std::vector<int>{1500});

    // 1040 asks whether to switch the log on; No leaves it off.
    main->GetModel()->GetOptions().diagnostics.enableDebugLog = false;
    // The answer is queued before the command, because the box is modal: once it is up, the test
    // code below does not run until it has ended.
    answers->Answer(kCommandNo);
    wxCommandEvent enable(wxEVT_MENU, 1040);
    EXPECT_TRUE(main->ProcessWindowEvent(enable));
    // The question is not up yet when ProcessWindowEvent returns, so the loop runs until a box has
    // been recorded. An assertion stops the test here, as the check of the option would mean
    // nothing without an answer.
    ASSERT_TRUE(RunEventLoopUntil([this] { return !answers->seen.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(answers->seen, Texts{"Dialog.MessageBox"});
    EXPECT_FALSE(main->GetModel()->GetOptions().diagnostics.enableDebugLog.Get());

    // The skin's close button iconizes; the window stays. Iconizing needs a window manager.
    std::unique_ptr<COpenbox> openbox = StartOpenbox();
    ASSERT_TRUE(openbox);
    main->Raise();
    // Forgets the box of the log question, so that the last check proves that neither closing nor
    // restoring asked anything.
    answers->seen.clear();
    Click(kCommandTerminate);
    EXPECT_TRUE(RunEventLoopUntil([this] { return main->IsIconized(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(main->IsBeingDeleted());
    Click(kCommandRestore);
    EXPECT_TRUE(RunEventLoopUntil([this] { return !main->IsIconized(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(answers->seen.empty());
}

TEST_F(Commands, ExitDoesNothingUnderAModalBox)
{
    Open();
    // A message box is a plain toolkit dialog, which leaves its parent enabled: the window
    // must see the box itself.
    wxWeakRef<CPhoneWin> window(main);
    answers->Add([this](wxDialog* dialog) {
        Click(1029);
        dialog->EndModal(kCommandAffirmative);
    });
    // The box runs inside this call, so the function added above has sent the exit command and
    // ended the box by the time it returns. The Pump that follows gives a close that was only
    // posted its chance to run before the window is checked.
    main->ShowMessage("anything", "Caption.Notice", kMessageOk);
    Pump();
    EXPECT_TRUE(window);
    EXPECT_EQ(answers->unexpected, 0);
    // Without a box the same command closes it.
    Click(1029);
    EXPECT_TRUE(RunEventLoopUntil([&] { return !window; }, std::chrono::seconds(10)));
    // The window has deleted itself, so the pointer is cleared before anything later, the fixture
    // included, can use or delete it again.
    main = nullptr;
}

TEST_F(Commands, OnlyAnOkOnTheWelcomeRunsTheThreeWizardsInOrder)
{
    Open();
    // Each answer to the welcome with the commands it must lead to. The order 1005, 1007, 1006 is
    // not the numeric one and is compared as it stands. A Yes counts as a refusal here: only
    // kCommandAffirmative starts the wizards.
    struct Case {
        int answer;
        std::vector<int> wizards;
    } cases[] = {{kCommandAffirmative, {1005, 1007, 1006}},
                 {kCommandEscape, {}},
                 {kCommandYes, {}},
                 {kCommandNo, {}},
                 {kCommandTerminate, {}}};
    // Bound once for all the cases, since the same window serves them all. Binding inside the loop
    // would stack up handlers for the same id.
    for (int id : {1005, 1007, 1006})
        Watch(id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        watched.clear();
        answers->seen.clear();
        answers->Answer(c.answer);
        // The command is posted, so the welcome and the wizard commands that follow it all run
        // within the Pump below.
        PostCommandInt(main, kCommandFirstRun, 0);
        Pump();
        EXPECT_EQ(answers->seen, Texts{"Dialog.Welcome"});
        EXPECT_EQ(watched, c.wizards);
    }
    EXPECT_EQ(answers->unexpected, 0);
}

// The ways the window goes while one of its handlers holds a modal dialog.
enum class Closing { kForced, kAsked, kDestroyed };

// Close(true) sends a close event that cannot be vetoed, Close(false) one that can, and Destroy
// sends none and leaves the deletion of a top-level window to the idle loop. A guard placed in the
// close handler alone would therefore miss the third way.
void CloseWindow(CPhoneWin* window, Closing how)
{
    if (how == Closing::kForced)
        window->Close(true);
    else if (how == Closing::kAsked)
        window->Close(false);
    else
        window->Destroy();
}

TEST_F(Commands, AWindowClosedUnderItsWelcomeOrErrorBoxGoesOnlyAfterTheBoxEnds)
{
    // Three ways to close times two boxes gives six rounds, each with a window of its own.
    for (Closing how : {Closing::kForced, Closing::kAsked, Closing::kDestroyed}) {
        for (bool welcome : {true, false}) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(how) << (welcome ? " welcome" : " error box"));
            Open();
            // The bindings went with the window of the round before, so each new window needs them
            // again.
            for (int id : {1005, 1007, 1006})
                Watch(id);
            wxWeakRef<CPhoneWin> window(main);
            // Starts as false, so a round in which the box never came up fails too.
            bool aliveAfterClose = false;
            answers->Add([&](wxDialog* dialog) {
                CloseWindow(main, how);
                // The dialog's loop ends; the window stays until the handler under it returned.
                aliveAfterClose = window && !dialog->IsModal();
                // A function given to Add has to record its dialog itself; Answer does that on its
                // own.
                answers->seen.push_back(ModalAnswers::NameOf(dialog));
            });
            // Either call returns only after its box has ended, so the checks that follow need no
            // waiting. Just the deletion of the window is left to the event loop.
            if (welcome)
                Click(kCommandFirstRun);
            else
                main->ShowError("error_create_call", false);
            EXPECT_TRUE(aliveAfterClose);
            EXPECT_EQ(answers->seen, Texts{welcome ? "Dialog.Welcome" : "Dialog.Error"});
            EXPECT_TRUE(watched.empty()) << "no wizard after a close";
            ASSERT_TRUE(RunEventLoopUntil([&] { return !window; }, std::chrono::seconds(10)));
            main = nullptr;
            EXPECT_EQ(GetPhoneWin(), nullptr);
            EXPECT_EQ(answers->unexpected, 0);
            watched.clear();
        }
    }
}

TEST_F(Commands, DialKeysTypeIntoTheSelectionWithoutACall)
{
    Open();
    CEditFilter& filter = main->GetDialFilter();
    ASSERT_NE(filter.GetControl(), nullptr);
    filter.ShowHint();
    // The digit keys have consecutive ids, 1134 for 3 and 1136 for 5. The hint is text shown in
    // the same field, so a key that merely appended would leave the hint in front of the 5.
    Click(1136);
    EXPECT_EQ(ToUtf8(filter.GetValue()), "5") << "the hint gives way";
    filter.SetValue("12");
    // Selects the second character of "12", so the pound key 1141 must replace the 2 and keep the
    // 1, which gives "1#".
    filter.GetControl()->SetSelection(1, 2);
    Click(1141);
    EXPECT_EQ(ToUtf8(filter.GetControl()->GetValue()), "1#");

    // With a call current the keys are tones on the call, nothing is typed.
    ASSERT_NE(Dial("555"), nullptr);
    Deliver([](CallManagerCallbacks* cb) { cb->OnCallConnected(2000, 1); });
    // Drops what dialling and connecting asked of the engine. The expected tone then has to come
    // from the click: 2000 is the call connected above, and 10 is the telephone event number of
    // the star key 1142.
    EngineTableDouble::Instance().ClearCalls();
    Click(1142);
    EXPECT_EQ(Slots({"CallSendDtmf"}), Texts{"CallSendDtmf(2000, 10)"});

    // Key code and shift state with the id expected, 0 meaning no dial key. Shift turns 3 into the
    // pound key and 8 into the star key, makes no difference to C, and takes 7 out of the dial
    // keys altogether.
    struct Key {
        int code;
        bool shift;
        int id;
    } keys[] = {{'3', true, 1141}, {'8', true, 1142}, {'C', false, 1145}, {'C', true, 1145},
                {'5', false, 1136}, {'3', false, 1134}, {'7', true, 0},  {'Z', false, 0}};
    for (const Key& key : keys) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key.code;
        event.m_shiftDown = key.shift;
        EXPECT_EQ(CPhoneWin::DialKeyOf(event), key.id) << key.code << " shift " << key.shift;
    }
}

TEST_F(Commands, LanguagesLoadByIdAndTheFirstAndLastOfTheRangeAreEnglish)
{
    // English is the one language file added here. German and Dutch therefore fail to load and
    // show the loader's error, yet their names are stored as the chosen language all the same.
    skin->AddFile("language.strings.english.xml", "<literals used_language=\"english\"><texts/></literals>");
    Open();
    struct Case {
        int id;
        const char* stored;
        bool box;  // the loader's error shown
    } cases[] = {{1162, "german", true}, {1160, "english", false}, {1165, "dutch", true}, {1169, "english", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        answers->seen.clear();
        // An answer is queued only where a box is due. One left over would otherwise be spent on
        // the box of a later case.
        if (c.box)
            answers->Answer(kCommandAffirmative);
        Click(c.id);
        EXPECT_EQ(ToUtf8(main->GetModel()->GetOptions().general.language.Get()), c.stored);
        EXPECT_EQ(answers->seen.size(), c.box ? 1u : 0u);
        // Checked only after a load that succeeded; the tag comes from the loaded texts, not from
        // the stored option.
        if (!c.box)
            EXPECT_EQ(ToUtf8(ExpandTags("{language}")), "english");
        EXPECT_NE(ReadSettingsFile("Config.xml").find(std::string("<language>") + c.stored + "</language>"),
                  std::string::npos)
            << "saved at once";
    }
}

TEST_F(Commands, ACheckedDontShowAgainSilencesLaterUnforcedErrors)
{
    Open();
    answers->Add([this](wxDialog* dialog) {
        auto* box = dynamic_cast<CMessageDlg*>(dialog);
        ASSERT_NE(box, nullptr);
        CWindow* check = box->GetSkin()->FindChild("Dont.Show.Again");
        ASSERT_NE(check, nullptr);
        EXPECT_TRUE(check->IsShown());
        check->Check(true);
        answers->seen.push_back("first");
        dialog->EndModal(kCommandAffirmative);
    });
    main->ShowError("error_create_call", false);
    // No answer is queued for this call, so a box that came up would count as unexpected and fail
    // the last check.
    main->ShowError("error_create_call", false);
    EXPECT_EQ(answers->seen, Texts{"first"}) << "the second is silenced";
    answers->Add([this](wxDialog* dialog) {
        auto* box = dynamic_cast<CMessageDlg*>(dialog);
        EXPECT_FALSE(box->GetSkin()->FindChild("Dont.Show.Again")->IsShown()) << "forced: no check box";
        answers->seen.push_back("forced");
        dialog->EndModal(kCommandAffirmative);
    });
    // The check made in the first box still stands, and a forced error is shown in spite of it.
    main->ShowError("error_create_call", true);
    EXPECT_EQ(answers->seen, (Texts{"first", "forced"}));
    EXPECT_EQ(answers->unexpected, 0);
}

TEST_F(Commands, AReportWithTheLogOffStoresTheLogAndExits)
{
    Open();
    main->GetModel()->GetOptions().diagnostics.enableDebugLog = false;
    // Writes the 0 to the file first, so that the 1 found after the Yes can only come from the
    // command.
    main->GetModel()->SaveConfig();
    ASSERT_NE(ReadSettingsFile("Config.xml").find("<enable_debug_log>0</enable_debug_log>"), std::string::npos);
    // No leaves everything as it was.
    answers->Answer(kCommandNo);
    Click(1036);
    // An exit would be posted, not run inside the click. Emptying the queue shows that the No
    // posted none.
    Pump();
    ASSERT_NE(main, nullptr);
    EXPECT_NE(ReadSettingsFile("Config.xml").find("<enable_debug_log>0</enable_debug_log>"), std::string::npos);
    EXPECT_FALSE(main->IsBeingDeleted());

    wxWeakRef<CPhoneWin> window(main);
    // Whether the log is being written depends on the run, so the state is noted and compared
    // instead of being expected on or off.
    bool logging = IsFileLogging();
    answers->Answer(kCommandYes);
    Click(1036);
    EXPECT_NE(ReadSettingsFile("Config.xml").find("<enable_debug_log>1</enable_debug_log>"), std::string::npos);
    EXPECT_EQ(IsFileLogging(), logging) << "stored, not applied: the log starts with the next run";
    EXPECT_EQ(answers->seen, (Texts{"Dialog.MessageBox", "Dialog.MessageBox"}));
    EXPECT_TRUE(RunEventLoopUntil([&] { return !window; }, std::chrono::seconds(10))) << "the exit is posted";
    main = nullptr;
}

// The window's skin with a log window, a new-version notice and a progress window.
constexpr const char* kUpdateWindows = R"(
    <Dialog name="Dialog.Log" width="320" height="160" brush="Back">
      <Native name="Log.Text" class="wxTextCtrl" left="10" top="10" width="300" height="140" multiline="true"
              readonly="true"/></Dialog>
    <Dialog name="Dialog.New.Version" width="300" height="120" brush="Back">
      <Button name="Check.Next.Week" left="10" top="40" width="20" height="20" brush="Face"/></Dialog>
    <Dialog name="Dialog.Progress" width="300" height="80" brush="Back">
      <Volume name="Progress" left="10" top="30" width="280" height="10"/></Dialog>)";

TEST_F(Commands, ShowLogShowsTheLogWindowWhenTheSkinHasOneAndDoesNothingWithout)
{
    Open();
    ASSERT_EQ(GetLogWindow(), nullptr);
    // The number of top-level windows is the measure of nothing happening: a window of any kind
    // opened by the command would change it.
    size_t windows = wxTopLevelWindows.size();
    Click(1039);
    Pump();
    EXPECT_EQ(wxTopLevelWindows.size(), windows);
    EXPECT_EQ(answers->unexpected, 0);

    delete main;
    main = nullptr;
    // The log window is made while the main window opens, so the skin that describes it has to be
    // loaded before Open.
    ASSERT_TRUE(LoadSkin(kUpdateWindows));
    Open(kAliceAccount, "<always_on_top>1</always_on_top>");
    CLogDlg* log = GetLogWindow();
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->IsShown()) << "made hidden";
    // Logged while the window is still hidden, to show that lines are collected from the start and
    // not from the first showing.
    Log("a line before the window shows", kLogAlways);
    Click(1039);
    ASSERT_TRUE(RunEventLoopUntil([&] { return log->IsShown(); }, std::chrono::seconds(10)));
    EXPECT_NE(ToUtf8(GetLogWindowText()).find(": a line before the window shows\n"), std::string::npos);
    EXPECT_FALSE(SaveScreenshot(log, "main_window_log").empty());
    // Its close button and the window manager's close hide it; the lines stay.
    PostCommandData(log, kCommandEscape, nullptr);
    ASSERT_TRUE(RunEventLoopUntil([&] { return !log->IsShown(); }, std::chrono::seconds(10)));
    Click(1039);
    ASSERT_TRUE(RunEventLoopUntil([&] { return log->IsShown(); }, std::chrono::seconds(10)));
    // The close event is handled inside Close, and false means that it was vetoed. The window is
    // hidden by then, so no loop has to run before the next check.
    EXPECT_FALSE(log->Close(false)) << "refused: hidden instead";
    EXPECT_FALSE(log->IsShown());
    EXPECT_EQ(GetLogWindow(), log);
    delete main;
    main = nullptr;
    EXPECT_EQ(GetLogWindow(), nullptr) << "goes with the main window";
    EXPECT_EQ(GetLogWindowText(), wxString());
}

TEST_F(Commands, ANewVersionIsOfferedAndAFailedDownloadClosesItsProgressAndIsLogged)
{
    ASSERT_TRUE(LoadSkin(kUpdateWindows));
    Open();
    CGeneralOptions& general = main->GetModel()->GetOptions().general;
    // Cancelled with "Check.Next.Week" checked: silent for a week, nothing downloaded.
    answers->Add([](wxDialog* dialog) {
        CWindow* check = static_cast<CSkinnedDlg*>(dialog)->GetSkin()->FindChild("Check.Next.Week");
        ASSERT_NE(check, nullptr);
        EXPECT_FALSE(check->IsChecked()) << "no date stored";
        check->Check(true);
        dialog->EndModal(kCommandEscape);
    });
    // A default-constructed date is invalid, which stands for no silence being stored.
    general.dontWarnNewVersionDate = wxDateTime();
    // IsLaterThan is strict, so the mark is set one second back. A date taken at the same moment
    // as the mark would fail otherwise.
    wxDateTime before = wxDateTime::Now() - wxTimeSpan::Seconds(1);
    main->OnNewVersion("https://127.0.0.1:1/update.zip", "2.0", "2.0");
    EXPECT_EQ(main->GetProgressDialog(), nullptr);
    ASSERT_TRUE(general.dontWarnNewVersionDate.IsValid());
    EXPECT_TRUE(general.dontWarnNewVersionDate.IsLaterThan(before));
    EXPECT_NE(ReadSettingsFile("Config.xml").find("<dont_warn_new_version_date>"), std::string::npos);

    // Confirmed: the progress window shows while the download runs; a refused connection
    // ends it with the transfer's code, closes the window and logs the line.
    int port = FreeTcpPort();
    answers->Add([](wxDialog* dialog) {
        CWindow* check = static_cast<CSkinnedDlg*>(dialog)->GetSkin()->FindChild("Check.Next.Week");
        EXPECT_TRUE(check->IsChecked()) << "a stored date checks it";
        check->Check(false);
        dialog->EndModal(kCommandAffirmative);
    });
    // Empties the recorded log, so a count of one below means exactly one failure line from this
    // download.
    ClearLines();
    main->OnNewVersion(wxString::Format("https://127.0.0.1:%d/update.zip", port), "2.0", "2.0");
    EXPECT_FALSE(general.dontWarnNewVersionDate.IsValid()) << "unchecked: no silence";
    ASSERT_NE(main->GetProgressDialog(), nullptr);
    EXPECT_TRUE(main->GetProgressDialog()->IsShown());
    // Two things are watched apart: the main window lets go of its pointer at the failure, while
    // the dialog itself is deleted later by the event loop. Only a weak reference can show the
    // second.
    wxWeakRef<CProgressDlg> progress(main->GetProgressDialog());
    const std::string failed = "0 Downloading software update failed, code: 7";
    ASSERT_TRUE(RunEventLoopUntil([&] { return CountLogged(failed) == 1; }, std::chrono::seconds(20)))
        << ::testing::PrintToString(Lines());
    EXPECT_EQ(main->GetProgressDialog(), nullptr);
    EXPECT_TRUE(RunEventLoopUntil([&] { return !progress; }, std::chrono::seconds(10))) << "deleted";
    EXPECT_EQ(answers->unexpected, 0) << "a failure shows no box";
}

TEST_F(Commands, UpdatesAndUrlsFromCalls)
{
    Open();
    // The failure command carries the transfer's code as its number, and the 7 posted here must
    // come out in the same line that a real failed download logs.
    PostCommandInt(main, 1148, 7);
    Pump();
    EXPECT_EQ(CountLogged("0 Downloading software update failed, code: 7"), 1u);

    // A downloaded update is only asked about; a Yes starts nothing.
    answers->Answer(kCommandYes);
    Click(1147);
    EXPECT_EQ(answers->seen, Texts{"Dialog.MessageBox"});

    // Only web pages from a call are offered; anything else is logged.
    answers->seen.clear();
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://h/x"})
        main->OnUrlReceived(url, false);
    EXPECT_TRUE(answers->seen.empty());
    EXPECT_EQ(CountLogged("0 URL received on a call not opened: ftp://h/x"), 1u);
    answers->Answer(kCommandNo);
    main->OnUrlReceived("https://example.invalid/page", false);
    EXPECT_EQ(answers->seen, Texts{"Dialog.MessageBox"}) << "asked first";
    EXPECT_EQ(ToUtf8(ExpandTags("{incoming_url}")), "https://example.invalid/page");
    for (const auto& [url, openable] : std::vector<std::pair<const char*, bool>>{
             {"http://a", true}, {"HTTPS://a", true}, {"https:", false}, {"mailto:a@b", false}, {"", false}})
        EXPECT_EQ(IsOpenableUrl(url), openable) << url;
}

// Holds off the window's own one-second tick, so the test gives every tick itself.
class MainTickHeld : public wxEvtHandler {
public:
    explicit MainTickHeld(wxWindow* window) : m_window(window)
    {
        // The window's tick is told from its other timers by the interval. It is swallowed by not
        // calling Skip, while the other timer events are passed on to the window.
        Bind(wxEVT_TIMER, [](wxTimerEvent& event) {
            if (event.GetInterval() != kMainTimerMilliseconds)
                event.Skip();
        });
        // A pushed handler sees events before the window does, which is what lets it hold the tick
        // back.
        m_window->PushEventHandler(this);
    }
    // Takes the handler off again. It must be the topmost one at that moment, and the window must
    // still exist, so the object has to go before the window does.
    ~MainTickHeld() override { m_window->PopEventHandler(); }

private:
    wxWindow* m_window;
};

TEST_F(Commands, AutoAwayComesOnTheTenthTickAndGoesWithThePointer)
{
    Open(kAliceAccount, "<auto_away>1</auto_away>");
    MainTickHeld held(main);
    // The window may have ticked while it opened: the idle check's place among the
    // ticks is found first, with the pointer still for long enough at every tick.
    wxDateTime now = wxDateTime::Now();
    wxPoint still(5, 5);
    // Tells the window where the pointer is and when, as the start of the idle time.
    main->Tick(still, now);
    now += wxTimeSpan::Seconds(60);
    // All these ticks carry the same time, 60 seconds after the first, so whichever of them makes
    // the idle check finds the pointer still for long enough. From then on the count of ten starts
    // afresh.
    for (int tick = 0; tick < 10 && !main->IsAutoAway(); ++tick)
        main->Tick(still, now);
    ASSERT_TRUE(main->IsAutoAway()) << "a check within ten ticks";
    auto next = [&](const wxPoint& pointer) {
        now += wxTimeSpan::Seconds(1);
        main->Tick(pointer, now);
    };
    // First tick after the check. The movement is noticed at once, without waiting for the next
    // check, and idle time restarts here: the tenth tick comes nine seconds later.
    next(wxPoint(6, 5));
    EXPECT_FALSE(main->IsAutoAway()) << "the pointer moved";
    for (int tick = 2; tick < 10; ++tick) {
        next(wxPoint(6, 5));
        EXPECT_FALSE(main->IsAutoAway()) << "tick " << tick << ", idle but not the check's";
    }
    next(wxPoint(6, 5));
    EXPECT_TRUE(main->IsAutoAway()) << "the tenth tick after the last check, with 9 idle seconds";

    // Away again on the next tenth tick; the real pointer moved by xdotool, even outside the
    // window, ends it at the tick after.
    RunShell("xdotool mousemove 700 700");
    // xdotool moves the pointer outside the program, so the test waits until the toolkit reports
    // the new place before it gives the tick.
    ASSERT_TRUE(RunEventLoopUntil([] { return wxGetMousePosition() == wxPoint(700, 700); }, std::chrono::seconds(10)));
    next(wxGetMousePosition());
    EXPECT_FALSE(main->IsAutoAway()) << "the pointer moved";
    for (int tick = 2; tick < 10; ++tick)
        next(wxGetMousePosition());
    // Ticks two to nine made 8 idle seconds. These 4 and the one that the next tick adds bring it
    // to 13 at the tenth.
    now += wxTimeSpan::Seconds(4);
    next(wxGetMousePosition());
    EXPECT_TRUE(main->IsAutoAway()) << "the counter reached the next tenth with the pointer still";
    RunShell("xdotool mousemove 710 705");
    ASSERT_TRUE(RunEventLoopUntil([] { return wxGetMousePosition() == wxPoint(710, 705); }, std::chrono::seconds(10)));
    next(wxGetMousePosition());
    EXPECT_FALSE(main->IsAutoAway());
}

TEST_F(Commands, SpeakerModeAppliesOnceAndStoppedMetersStayEmpty)
{
    Open();
    ClearLines();
    main->SetSpeakerMode(true);
    // The mode is already on, so the second call must not apply the options again; the count of
    // one shows it.
    main->SetSpeakerMode(true);
    EXPECT_EQ(CountLogged("3 Audio options applied."), 1u);
    EXPECT_TRUE(main->GetModel()->GetOptions().audio.IsSpeakerMode());
    main->SetSpeakerMode(false);

    main->ApplySpeakerVolume(42);
    EXPECT_EQ(CountLogged("3 Setting speaker volume to 42"), 1u);
    EXPECT_EQ(main->GetModel()->GetOptions().audio.outputVolume.Get(), 42);
    main->ApplyMicrophoneVolume(17);
    EXPECT_EQ(CountLogged("3 Setting micrphone volume to 17"), 1u);

    // Levels arrive before the meters start, so there is something that starting and stopping
    // could leave behind on them.
    main->GetModel()->OnAudioLevel(-40, -30);
    main->GetModel()->OnAudioLevel(-20, -10);
    main->StartLevelMeters();
    main->StopLevelMeters();
    // Stopping meters that are already stopped must change nothing.
    main->StopLevelMeters();
    for (const char* name : {"Volume.AudioIn.Volume", "Volume.AudioOut.Volume"}) {
        // The cast gives null both when the skin has no such child and when the child is no
        // CVolume, so one check covers the two.
        auto* meter = dynamic_cast<CVolume*>(main->GetSkin()->FindChild(name));
        ASSERT_NE(meter, nullptr) << name;
        EXPECT_EQ(meter->GetLevel(), 0u) << name;
        EXPECT_EQ(meter->GetLimit(), 0u) << name;
    }
}

}  // namespace
