// The main window in this process, built from the default skin pack over the
// phone model and the stand-in engine: its start-up order, its layout and the
// state of its buttons after each change of the model.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <deque>
#include <memory>

#include "app/call.h"
#include "app/page_contact.h"
#include "app/page_dial_pad.h"
#include "app/page_history.h"
#include "app/phone_win.h"
#include "app/skin_commands.h"
#include "dialogs/message_dlg.h"
#include "binding_fixture.h"
#include "foundation/account.h"
#include "foundation/history.h"
#include "foundation/localisation.h"
#include "phone_fixture.h"
#include "read_file.h"
#include "skin/drag_manager.h"
#include "skin/entry.h"
#include "skin/float_container.h"
#include "skin/loader_pack.h"
#include "skin/element_functions.h"
#include "skin/native_ref.h"
#include "skin/select.h"
#include "skin/command_events.h"
#include "skin/skinned_dlg.h"
#include "skin/skin_manager.h"

namespace {

// Each test writes its settings, makes the phone and then the window, drains the event queue,
// changes the model or sends a command, and reads the skin elements back. The order is fixed:
// CPhone finds the settings files already written, and CPhoneWin keeps working on the phone it was
// given. Button commands that the window posts to itself are collected in `posted`, so a test can
// check them without following what they lead to.
class MainWindowTest : public PhoneTest {
protected:
    // A failed ASSERT here makes the test framework skip the test body but still run TearDown,
    // which therefore has to cope with members that were never made.
    void SetUp() override
    {
        PhoneTest::SetUp();
        SetCoordinateScale(kUnscaled, kUnscaled);
        dragManager = std::make_unique<CDragManager>();
        skinManager = std::make_unique<CSkinManager>();
        // The seal is opened through the engine's own table; the stand-in takes over afterwards.
        EngineApi().version = CM_API_VERSION;
        ASSERT_EQ(FillCallManagerApi(&EngineApi()), 0);
        CLoaderPack::SetPackKey(ReadFile(KQ_SKIN_PACK_KEY_FILE));
        pack = std::make_unique<CLoaderPack>();
        RegisterSkinCommands();
        ASSERT_TRUE(pack->LoadFile(KQ_DEFAULT_SKIN_PACK, "Skin.xml"));
        // The two menus are hidden in the description by name, before MakeWindow creates a window
        // from it.
        CSkin::HideChildren("Dialog.Phone", "Active.Menu");
        CSkin::HideChildren("Dialog.Phone", "Manual.Menu");
        ASSERT_TRUE(LoadLanguage("english"));
        CSkin::LoadTexts();
        UseStandIn();
    }
    // Takes things down in the reverse order of their making. Destroy() on a top-level window only
    // schedules the deletion, so the event loop has to run until the window is really gone; only
    // then may the phone it points to be freed. `win` is null in a test that never made a window.
    void TearDown() override
    {
        if (win) {
            win->Destroy();
            RunEventLoopUntil([&] { return !wxTheApp->IsScheduledForDestruction(win) && !GetPhoneWin(); },
                              std::chrono::seconds(10));
        }
        phone.reset();
        pack.reset();
        skinManager.reset();
        dragManager.reset();
        PhoneTest::TearDown();
    }
    // Writes a Config.xml without the update check and the start at login. Its presence alone also
    // keeps the window from taking this for a first run. `extra` goes in as further sections,
    // after the profile and inside the options element.
    void WriteConfig(const std::string& extra = "", bool dontSignUp = true)
    {
        WriteSettingsFile("Config.xml",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options><general><check_for_updates>0"
                          "</check_for_updates><start_with_os>0</start_with_os></general><profile><dont_signup>" +
                              std::string(dontSignUp ? "1" : "0") + "</dont_signup></profile>" + extra +
                              "</options>\n");
    }
    // The window, with a recorder of the button commands it posts to itself.
    void MakeWindow()
    {
        // The phone is made first and reaches `win` before the constructor returns, so a dialog
        // opened during construction can be answered by code that uses `phone`, but not `win`.
        phone = std::make_unique<CPhone>();
        win = new CPhoneWin(CSkin::CreateWindow("Dialog.Phone"), phone.get(), wxNullIcon);
        RecordPosted();
    }
    void RecordPosted()
    {
        // Handlers bound later are asked first, so this one sees each command before the window's
        // own handlers do. Skip() then passes the event on; without it the recorder would swallow
        // the command.
        win->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
            posted.push_back({event.GetId(), event.GetInt()});
            event.Skip();
        });
    }
    // A call in a line slot, established and made the current one.
    CCall* Establish(const char* number)
    {
        // The model does not delete the call when it is removed again: whoever calls RemoveCall
        // has to delete it too.
        CCall* call = phone->AddLineCall(new CCall(nullptr, nullptr, nullptr, number, "", "", ""));
        call->OnEstablished(0);
        phone->SetCurrentCall(call);
        return call;
    }
    CWindow* Element(const char* name) const { return win->GetSkin()->FindChild(name); }
    // Looks for the exact pair of id and value anywhere in the record. It tells nothing about
    // order or number, so a test clears `posted` first when older entries could match.
    bool Posted(int id, int value) const
    {
        return std::find(posted.begin(), posted.end(), std::make_pair(id, value)) != posted.end();
    }
    void Drain()
    {
        // The condition never holds and the time limit is zero, so the loop gets only a brief
        // turn. Events still pending after that are processed by the second call.
        RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(0));
        wxTheApp->ProcessPendingEvents();
    }

    std::unique_ptr<CDragManager> dragManager;
    std::unique_ptr<CSkinManager> skinManager;
    std::unique_ptr<CLoaderPack> pack;
    CPhoneWin* win = nullptr;
    std::vector<std::pair<int, int>> posted;
};

}  // namespace

TEST_F(MainWindowTest, StartUpRunsInOrderAndEndsWithTheAutomaticSignIn)
{
    // The second argument writes dont_signup as 0, and the sign-in command is expected at the end
    // of the start-up.
    WriteConfig("", false);
    MakeWindow();
    Drain();
    EXPECT_EQ(GetPhoneWin(), win);
    EXPECT_FALSE(win->IsFirstRun());
    // The engine started, the window is shown, the dial pad is the right dock's page.
    std::vector<std::string> slots = Slots({"InitializeLibrary"});
    // Exactly one entry: the engine was initialised, and not twice.
    EXPECT_EQ(slots.size(), 1u);
    EXPECT_TRUE(win->IsShown());
    ASSERT_NE(win->GetDialPadPage(), nullptr);
    EXPECT_EQ(win->GetRightDock().GetCurrent(), win->GetDialPadPage());
    EXPECT_TRUE(win->GetDockElement().Holds(win->GetDialPadPage()));
    // The right area hidden and the window fitted to the body; the skin has no bottom area.
    EXPECT_FALSE(Element("Right.Area")->IsShown());
    EXPECT_EQ(Element("Bottom.Area"), nullptr);
    // This is the width with the right area closed. With the area open the window is 668 wide,
    // which the dial pad test waits for.
    EXPECT_EQ(win->GetSize(), wxSize(340, 600));
    // The dial pad waits in the hidden right area, not in the client pane.
    EXPECT_FALSE(win->GetDialPadPage()->IsShown());
    EXPECT_NE(win->GetDockElement().GetShown(), win->GetDialPadPage());
    // The menu bar's titles answer 1028 and their entries are hidden.
    CWindow* title = Element("Menu.Kavrin");
    EXPECT_EQ(title->GetId(), kCommandMenuBarTitle);
    EXPECT_FALSE(Element("Menu.Kavrin.Exit")->IsShown());
    EXPECT_TRUE(Posted(kCommandAutoSignIn, 1));
    EXPECT_FALSE(Posted(kCommandFirstRun, 0));
}

TEST_F(MainWindowTest, TheFirstRunAsksBeforeTheEngineStartsAndPostsTheWelcome)
{
    // No Config.xml anywhere: the start-at-login question, answered Yes.
    std::vector<std::string> slotsWhileAsked;
    // Counts the dialogs seen so far: 0 means the one on screen is the question, anything above
    // means it is the welcome.
    int answered = 0;
    wxTimer answer;
    // The question is modal and comes up inside the window's constructor, so MakeWindow does not
    // return until it is answered. The timer still fires in the dialog's own event loop and can
    // end it from there. `win` is not yet set at that point.
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* top : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(top);
            if (dialog && dialog->IsModal()) {
                if (answered++ > 0) {
                    // The welcome that the first run posts: closed, so no wizard follows.
                    dialog->EndModal(5101);
                    return;
                }
                // Taken while the question is still open. An engine started too early would leave
                // an entry here.
                slotsWhileAsked = Slots({"InitializeLibrary"});
                // No update check from this test: it would outlive it.
                phone->GetOptions().general.checkForUpdates = false;
                dialog->EndModal(5103);
                return;
            }
        }
    });
    answer.Start(50);
    MakeWindow();
    // The welcome was only posted, so it opens here, and the timer has to go on running until this
    // returns.
    Drain();
    answer.Stop();
    EXPECT_EQ(answered, 2) << "the question, then the welcome";
    EXPECT_TRUE(win->IsFirstRun());
    EXPECT_TRUE(slotsWhileAsked.empty()) << "the engine started before the question";
    EXPECT_EQ(Slots({"InitializeLibrary"}).size(), 1u);
    EXPECT_TRUE(phone->GetOptions().general.startWithOs.Get());
    EXPECT_TRUE(HasSettingsFile("Config.xml"));
    EXPECT_TRUE(Posted(kCommandFirstRun, 0));
    // The two endings of the start-up exclude each other: the first run posts the welcome in place
    // of the automatic sign-in.
    EXPECT_FALSE(Posted(kCommandAutoSignIn, 1));
}

TEST_F(MainWindowTest, TheButtonsFollowTheModel)
{
    WriteConfig();
    MakeWindow();
    Drain();
    struct Expect {
        const char* element;
        bool enabled;
    };
    // A row names just the buttons that matter to it. The history record is not taken back between
    // rows, so "Show.History" is checked only up to the row that adds it.
    const struct {
        const char* name;
        std::function<void()> setup;
        std::vector<Expect> enabled;
        bool meters;
    } cases[] = {
        {"nothing going on", [] {},
         {{"Manual.Fax", false}, {"Manual.Auto", false}, {"Manual.Dial", false}, {"Manual.Menu", false},
          {"Manual.Hang", false}, {"Manual.Hold", false}, {"Manual.Transfer", false}, {"Show.Active", false},
          {"Show.History", false}},
         false},
        {"a typed number", [&] { win->GetDialFilter().SetValue("555"); },
         {{"Manual.Fax", true}, {"Manual.Auto", true}, {"Manual.Dial", true}, {"Manual.Menu", true},
          {"Manual.Hang", false}, {"Manual.Hold", false}},
         false},
        {"a history record", [&] { phone->AddHistory(new CHistory); }, {{"Show.History", true}}, false},
        {"an established current call", [&] { Establish("555"); },
         {{"Manual.Fax", true}, {"Manual.Auto", true}, {"Manual.Dial", false}, {"Manual.Menu", false},
          {"Manual.Hang", true}, {"Manual.Hold", true}, {"Manual.Transfer", true}, {"Show.Active", true}},
         true},
        {"the current call held", [&] { phone->AddHeldCall(Establish("555")); },
         {{"Manual.Hold", true}, {"Manual.Transfer", true}, {"Manual.Hang", true}},
         true},
        {"only a waiting call in the line",
         [&] { phone->AddWaitingCall(phone->AddLineCall(new CCall(nullptr, nullptr, nullptr, "666", "", "", ""))); },
         {{"Manual.Dial", true}, {"Manual.Hang", true}, {"Manual.Hold", false}, {"Manual.Transfer", false},
          {"Manual.Fax", false}, {"Show.Active", true}},
         false},
    };
    for (const auto& row : cases) {
        // Each row starts from a model without calls and an empty field.
        for (size_t i = 0; i < phone->GetLineCount(); ++i)
            if (CCall* call = phone->GetLineCall(i)) {
                // Unlinked before it is deleted, so that the model keeps no pointer to a freed
                // call. Empty slots answer null and are passed over.
                phone->RemoveCall(call);
                delete call;
            }
        win->GetDialFilter().ShowHint();
        row.setup();
        // Without this, a level meter command left from an earlier row could satisfy the check at
        // the end of this one.
        posted.clear();
        // The buttons have to be right as soon as this returns: they are read before the queue is
        // drained. The level meter command is posted, so its check comes after Drain().
        win->UpdatePages();
        for (const Expect& expect : row.enabled)
            EXPECT_EQ(Element(expect.element)->IsEnabled(), expect.enabled) << row.name << ": " << expect.element;
        // The row's name doubles as the key here, so renaming the held row means changing this
        // text too. The std::string makes it a comparison of characters and not of addresses.
        EXPECT_EQ(Element("Manual.Hold")->IsChecked(), std::string(row.name) == "the current call held") << row.name;
        Drain();
        EXPECT_TRUE(Posted(kCommandLevelMeters, row.meters ? 1 : 0)) << row.name;
    }
}

TEST_F(MainWindowTest, TheAccountBlockFollowsTheDefaultAccount)
{
    WriteConfig();
    MakeWindow();
    Drain();
    COptions& options = phone->GetOptions();
    auto visible = [&](const char* name) { return Element(name)->IsShown(); };
    win->UpdatePages();
    // Without an account the whole block is hidden, sign-in and sign-out buttons included.
    EXPECT_FALSE(visible("Group.Account"));
    auto* account = new CAccount;
    account->name = "alice";
    phone->AddAccount(account);
    // The default account is found by name. With "bob" set there is still an account, so the block
    // stays visible, but none matches and neither button is offered, although alice is registered.
    const struct {
        const char* name;
        const char* defaultAccount;
        long state;
        bool signIn;
        bool signOut;
    } cases[] = {{"not registered", "alice", 0, true, false},
                 {"registered", "alice", kAccountRegistered, false, true},
                 {"default account unknown", "bob", kAccountRegistered, false, false}};
    for (const auto& row : cases) {
        options.profile.account = row.defaultAccount;
        account->SetState(row.state);
        win->UpdatePages();
        EXPECT_TRUE(visible("Group.Account")) << row.name;
        EXPECT_EQ(visible("Button.Register"), row.signIn) << row.name;
        EXPECT_EQ(visible("Button.Unregister"), row.signOut) << row.name;
    }
}

TEST_F(MainWindowTest, TheHeaderGrowsByTheAccountErrorRowsAndTheMiddleFollows)
{
    WriteConfig();
    MakeWindow();
    Drain();
    auto* list = dynamic_cast<CSelect*>(Element("Error.List"));
    ASSERT_NE(list, nullptr);
    CWindow* header = Element("Header");
    CWindow* middle = Element("Middle");
    // The service account sits in the options and not in the list of accounts, so it is set up
    // apart from the two added below.
    CAccount& service = phone->GetOptions().specialAccount;
    service.SetName("kavrin");
    auto add = [&](const char* name) {
        auto* account = new CAccount;
        account->name = name;
        phone->AddAccount(account);
        return account;
    };
    CAccount* alice = add("alice");
    CAccount* bob = add("bob");
    // One row of the default skin's "Account.Error.Normal".
    const int row = 46;
    // The numbers are the errors set on the three accounts, where 0 means none. `rows` holds the
    // accounts expected in the list, the service account first and then the others in the order
    // they were added. The steps build on one another, so the list has to shrink as well as grow:
    // 0, 1, 3, 1 and 0 rows.
    const struct {
        const char* name;
        long service, alice, bob;
        std::vector<const void*> rows;
    } cases[] = {
        {"no account in error", 0, 0, 0, {}},
        {"one account", 0, 0, 408, {bob}},
        {"both accounts and the service account", 503, 403, 408, {&service, alice, bob}},
        {"both accounts registered again", 503, 0, 0, {&service}},
        {"all well again", 0, 0, 0, {}},
    };
    for (const auto& step : cases) {
        service.SetRegistrationError(step.service);
        alice->SetRegistrationError(step.alice);
        bob->SetRegistrationError(step.bob);
        // One call both refills the error list and places the panels, so the rows and the geometry
        // can be checked straight after it.
        win->LayoutPanels();
        // Fatal on purpose: the loop below reads one entry for each expected row and must not run
        // past a shorter list.
        ASSERT_EQ(list->GetCount(), step.rows.size()) << step.name;
        for (size_t i = 0; i < step.rows.size(); ++i)
            EXPECT_EQ(list->GetEntry(i)->GetData(), step.rows[i]) << step.name << ", row " << i;
        // The header ends 4 pixels below the last row. With three rows that is the list's top plus
        // 3 * 46 + 4 = 142.
        EXPECT_EQ(header->GetRect().height, list->GetRect().y + row * static_cast<int>(step.rows.size()) + 4)
            << step.name;
        // The middle overlaps the header by one pixel: a header at 0 with a height of 100 puts the
        // middle at 99.
        EXPECT_EQ(middle->GetRect().y, header->GetRect().y + header->GetRect().height - 1) << step.name;
    }
}

TEST_F(MainWindowTest, AProvisioningLoginIsKeptInTheSettingsOnlyWhenTheUserAsks)
{
    WriteConfig();
    // The login needs only the model, so no window is made and `win` stays null.
    phone = std::make_unique<CPhone>();
    // The row that keeps nothing runs first, while the stored user name is still empty. The second
    // leaves "carol" stored, which the cancelled login at the end must not change.
    const struct {
        const char* name;
        bool remember;
    } cases[] = {{"not kept", false}, {"kept", true}};
    for (const auto& row : cases) {
        // The user types a login and sets the box, then confirms.
        wxTimer answer;
        bool answered = false;
        answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* top : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<CSkinnedDlg*>(top);
                if (!dialog || !dialog->IsModal())
                    continue;
                // ChangeValue sets the text without sending the event that typing would send, so
                // the values have to be read from the fields when the dialog is confirmed.
                TNative<wxTextCtrl>(dialog, "Provision.User")->ChangeValue("carol");
                TNative<wxTextCtrl>(dialog, "Provision.Pass")->ChangeValue("s3cret-word");
                SetNamedElementChecked(dialog, dialog->GetSkin(), "Provision.Remember.UserPass", row.remember);
                answered = true;
                // Stopped before the dialog ends, so that no later tick answers another one.
                answer.Stop();
                dialog->EndModal(kCommandAffirmative);
                return;
            }
        });
        answer.Start(50);
        // Blocks in the modal dialog until the timer above ends it. `answered` then shows that the
        // result came from that dialog.
        ASSERT_TRUE(CPhoneWin::ProvisioningLogin(nullptr, phone.get(), wxNullIcon)) << row.name;
        ASSERT_TRUE(answered) << row.name;
        // The fetch uses what was typed either way.
        EXPECT_EQ(ToUtf8(phone->GetProvision().preference.user.Get()), "carol") << row.name;
        EXPECT_EQ(ToUtf8(phone->GetProvision().preference.password.Get()), "s3cret-word") << row.name;
        const CProvisionOptions& login = phone->GetOptions().provision;
        EXPECT_EQ(login.rememberUsernamePassword.Get(), row.remember) << row.name;
        EXPECT_EQ(ToUtf8(login.username.Get()), row.remember ? "carol" : "") << row.name;
        // Writes the settings, so that the checks below look at what really reaches the file and
        // not only at the options in memory.
        phone->LoadSaveConfig(true, false);
        std::string config = ReadSettingsFile("Config.xml");
        EXPECT_EQ(config.find("carol") != std::string::npos, row.remember) << row.name << "\n" << config;
        // Never in clear, kept or not.
        EXPECT_EQ(config.find("s3cret-word"), std::string::npos) << row.name;
    }
    // Cancelled: nothing changes.
    wxTimer cancel;
    cancel.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(top); dialog && dialog->IsModal()) {
                cancel.Stop();
                dialog->EndModal(kCommandEscape);
                return;
            }
    });
    cancel.Start(50);
    // Escape makes the login return false, and the name kept by the last row is still there.
    EXPECT_FALSE(CPhoneWin::ProvisioningLogin(nullptr, phone.get(), wxNullIcon));
    EXPECT_EQ(ToUtf8(phone->GetOptions().provision.username.Get()), "carol");
}

TEST_F(MainWindowTest, ClickingTheDialPadsFiveReachesTheMainWindowAsItsCommand)
{
    REQUIRE_PROGRAMS("openbox", "xdotool", "xprop", "xwininfo");
    COpenbox openbox;
    // The window manager has to be running before the window is made, as it is what maps and
    // places it.
    ASSERT_TRUE(openbox.WaitReady());
    WriteConfig();
    MakeWindow();
    Drain();
    ASSERT_TRUE(WaitViewable("Kavrin Quorvel"));
    // "Show.DialPad" opens the right area with the pad.
    ::PostCommandData(win, kCommandShowDialPad, nullptr);
    CPageDialPad* pad = win->GetDialPadPage();
    // Waits for the full width too, not just for the pad: 340 pixels closed, 668 open. Positions
    // taken before the layout has settled would be stale.
    ASSERT_TRUE(RunEventLoopUntil([&] { return pad->IsShownOnScreen() && win->GetSize().x == 668; },
                                  std::chrono::seconds(20)));
    EXPECT_TRUE(Element("Show.DialPad")->IsChecked());
    CWindow* five = pad->GetSkin()->FindChild("DialPad.Digit5");
    ASSERT_NE(five, nullptr);
    // The command table numbers the digits from 1131 for "0", so "5" is 1136.
    const int fiveCommand = 1136;
    EXPECT_EQ(five->GetId(), fiveCommand);
    // The rectangle is relative to the pad's client area, so it still has to go through
    // ClientToScreen before the pointer can use it.
    wxRect rect = five->GetAbsoluteRect();
    wxPoint centre(rect.x + rect.width / 2, rect.y + rect.height / 2);
    bool hovered = false;
    // Up to 40 tries of 250 ms each, about ten seconds. `attempt % 2` shifts the target by one
    // pixel in turn, say 500, 501, 500, so that each try really moves the pointer and makes a new
    // motion event. The screen position is worked out anew each time in case the window has moved.
    for (int attempt = 0; attempt < 40 && !hovered; ++attempt) {
        wxPoint at = pad->ClientToScreen(centre);
        RunShell("xdotool mousemove " + std::to_string(at.x + attempt % 2) + " " + std::to_string(at.y));
        hovered = RunEventLoopUntil([&] { return CWindow::GetHoverElement() == five; }, std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(hovered) << "the pointer never reached the key";
    // Cleared once the key is hovered, so that a match can only come from the click that follows.
    posted.clear();
    RunShell("xdotool click 1");
    EXPECT_TRUE(RunEventLoopUntil([&] { return Posted(fiveCommand, 0); }, std::chrono::seconds(10)));
}

TEST_F(MainWindowTest, TheNumberPadsKeysAreTheDialKeysWhereverTheWindowHasTheFocus)
{
    REQUIRE_PROGRAMS("openbox", "xdotool", "xprop", "xwininfo");
    COpenbox openbox;
    ASSERT_TRUE(openbox.WaitReady());
    WriteConfig();
    MakeWindow();
    Drain();
    ASSERT_TRUE(WaitViewable("Kavrin Quorvel"));
    // The dial pad is not shown: the keys belong to the window itself. The dial
    // field has the focus, and without a call every key types its character there.
    ASSERT_FALSE(win->GetDialPadPage()->IsShown());
    posted.clear();
    // The anchors make the search match the whole title only. `--sync` waits until the window is
    // active, so that the keys which follow go to it.
    RunShell("xdotool search --name '^Kavrin Quorvel$' windowactivate --sync %1 key --clearmodifiers "
             "KP_5 KP_Multiply KP_0 KP_9 2>/dev/null");
    // "5" is 1136 (the table numbers "0" as 1131), "*" 1142.
    const std::vector<int> keys = {1136, 1142, 1131, 1140};
    std::vector<int> dialKeys;
    EXPECT_TRUE(RunEventLoopUntil(
        [&] {
            // The condition runs many times over a growing record, so the list is built afresh on
            // each pass; otherwise the keys would be counted again and again.
            dialKeys.clear();
            // Keeps only the ids of the dial keys, since the window posts other commands to itself
            // as well.
            for (const auto& [id, value] : posted)
                if (id >= 1131 && id <= 1146)
                    dialKeys.push_back(id);
            // With `>=` a key reported twice also ends the wait, and the comparison below then
            // fails at once instead of running into the time limit.
            return dialKeys.size() >= keys.size();
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(dialKeys, keys);
    // The characters arrive in typing order: 5, multiply, 0 and 9 give "5*09".
    EXPECT_EQ(ToUtf8(win->GetDialFilter().GetValue()), "5*09");
}

TEST_F(MainWindowTest, ADialPadPulledOutOfTheRightAreaStaysWholeInItsOwnWindow)
{
    WriteConfig();
    MakeWindow();
    Drain();
    ::PostCommandData(win, kCommandShowDialPad, nullptr);
    CPageDialPad* pad = win->GetDialPadPage();
    ASSERT_TRUE(RunEventLoopUntil([&] { return pad->IsShown() && Element("Right.Area")->IsShown(); },
                                  std::chrono::seconds(20)));
    // Pulled out as a drag does: it floats in a container of its own.
    CDragManager::Get()->BeginDrag(pad);
    // Starting the drag alone gives the pad a new parent; no pointer movement is needed.
    auto* container = dynamic_cast<CFloatContainer*>(pad->GetParent());
    ASSERT_NE(container, nullptr);
    // The place the container's own skin sets aside for a page. It serves as the reference for the
    // checks that follow.
    const wxRect place = container->GetSkin()->FindChild("Dock.Area")->GetAbsoluteRect();
    EXPECT_EQ(pad->GetRect(), place);
    // The main window lays itself out, closes the right area and selects the pad again:
    // the pad stays in its container, where it was, and shown; its container is raised instead.
    win->LayoutPanels();
    EXPECT_EQ(pad->GetRect(), place);
    // Handles the command before it returns, unlike PostCommandData, so the state can be checked
    // right after a click.
    auto click = [&](int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        win->ProcessWindowEvent(event);
    };
    // The right area was open, so this command closes it. The pad must not go with it, as it no
    // longer lives there.
    click(kCommandShowRight);
    EXPECT_FALSE(Element("Right.Area")->IsShown());
    // Another page is chosen first, so that choosing the dial pad is a real change of page.
    click(kCommandShowActive);
    click(kCommandShowDialPad);
    Drain();
    EXPECT_EQ(pad->GetParent(), container);
    EXPECT_EQ(pad->GetRect(), place);
    EXPECT_TRUE(pad->IsShown());
    // Not docked: its page button is not checked.
    EXPECT_FALSE(Element("Show.DialPad")->IsChecked());
}

TEST_F(MainWindowTest, TheCommandLineShowsItsTextInABoxAndAnswersOnlyShow)
{
    WriteConfig();
    MakeWindow();
    Drain();
    // Each box that comes up is read (its lines and caption) and closed.
    std::vector<std::string> boxes;
    wxTimer answer;
    // The timer runs through all the rows. A line that should show nothing is proved by an empty
    // `boxes`, not by a time limit.
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* box = dynamic_cast<CMessageDlg*>(top); box && box->IsModal()) {
                std::string text;
                for (const wxString& line : box->GetLines())
                    text += (text.empty() ? "" : " ") + ToUtf8(line);
                // The lines of the box are joined with spaces and followed by the caption, so
                // "show=hello world" reads "hello world | Kavrin Quorvel" wherever the text was
                // wrapped.
                boxes.push_back(text + " | " + ToUtf8(box->GetTitle()));
                box->EndModal(kCommandAffirmative);
                return;
            }
    });
    answer.Start(30);
    // The word before the equals sign must be exactly "show", in upper or lower case. A missing
    // sign, a space before it or a longer word such as "shown" brings up no box.
    const struct {
        const char* line;
        std::vector<std::string> boxes;
    } cases[] = {
        {"show=hello world", {"hello world | Kavrin Quorvel"}},
        {"SHOW=x", {"x | Kavrin Quorvel"}},
        // A language key shows its text.
        {"show=account_options_password", {"Password | Kavrin Quorvel"}},
        {"show", {}},
        {"show =x", {}},
        {"shown=x", {}},
        {"", {}},
    };
    for (const auto& row : cases) {
        boxes.clear();
        win->ApplyCommandLine(wxString::FromUTF8(row.line));
        Drain();
        EXPECT_EQ(boxes, row.boxes) << row.line;
    }
}

namespace {

// The phones of a contacts page's rows, in order.
std::vector<std::string> ContactRows(CPageContact* page)
{
    // Rows that are not contact entries are left out, so the result can be shorter than the list.
    std::vector<std::string> rows;
    CSelect* list = page->GetList().GetList();
    for (size_t i = 0; i < list->GetCount(); ++i)
        if (auto* row = dynamic_cast<CEntryContact*>(list->GetEntry(i)))
            rows.push_back(ToUtf8(row->GetPerson()->GetPhone()));
    return rows;
}

// The numbers of a history page's rows, in order.
std::vector<std::string> HistoryRows(CPageHistory* page)
{
    std::vector<std::string> rows;
    CSelect* list = page->GetList().GetList();
    // The data of each row is taken as a CHistory without a check, so this fits only a list that
    // holds nothing but history records.
    for (size_t i = 0; i < list->GetCount(); ++i)
        rows.push_back(ToUtf8(static_cast<CHistory*>(list->GetEntry(i)->GetData())->number));
    return rows;
}

}  // namespace

TEST_F(MainWindowTest, TheContactAndHistoryPagesFollowTheDialFieldAndTheHistory)
{
    WriteConfig();
    // Written before MakeWindow, as the phone made there has to find the contacts.
    WriteSettingsFile("Contacts.xml", "<contacts><contact><phone>100</phone><display>Ann Lee</display></contact>"
                                      "<contact><phone>200</phone><display>Bob Stone</display></contact></contacts>");
    MakeWindow();
    Drain();
    CPageContact* contacts = win->GetContactPage();
    CPageHistory* history = win->GetHistoryPage();
    ASSERT_NE(contacts, nullptr);
    ASSERT_NE(history, nullptr);
    // The window has its own error list: the page leaves the errors to it.
    EXPECT_FALSE(contacts->ShowsAccountErrors());
    EXPECT_EQ(ContactRows(contacts), (std::vector<std::string>{"100", "200"}));
    EXPECT_TRUE(history->GetSkin()->FindChild("NoHistory")->IsShown());

    for (const char* number : {"100", "300"}) {
        auto* record = new CHistory;
        record->number = number;
        record->name = number;
        // Goes through the window and not straight to the model, so the page has its new row
        // without a further refresh.
        win->AddHistory(record);
    }
    EXPECT_EQ(HistoryRows(history), (std::vector<std::string>{"300", "100"})) << "newest first";

    // Typing into the dial field filters both pages.
    win->GetDialFilter().SetValue("Bob");
    // Text set in the field reaches the pages through the event queue. FilterContacts, used
    // further down, filters at once and needs no drain.
    Drain();
    EXPECT_EQ(ContactRows(contacts), (std::vector<std::string>{"200"}));
    EXPECT_TRUE(history->GetSkin()->FindChild("NotFound")->IsShown());
    // "10" is found in 100 but not in 200 or 300, so both pages keep one row. The empty filter
    // after it brings every row back.
    win->FilterContacts("10");
    EXPECT_EQ(ContactRows(contacts), (std::vector<std::string>{"100"}));
    EXPECT_EQ(HistoryRows(history), (std::vector<std::string>{"100"}));
    win->FilterContacts("");
    EXPECT_EQ(ContactRows(contacts), (std::vector<std::string>{"100", "200"}));
    EXPECT_EQ(HistoryRows(history), (std::vector<std::string>{"300", "100"}));
}

TEST_F(MainWindowTest, TheContactMenuHidesOfflineContactsAndSortsByNameOrPresence)
{
    WriteConfig();
    WriteSettingsFile("Contacts.xml", "<contacts><contact><phone>100</phone><display>bob</display></contact>"
                                      "<contact><phone>200</phone><display>Ann</display></contact>"
                                      "<contact><phone>300</phone><display>Cid</display></contact></contacts>");
    MakeWindow();
    Drain();
    CPageContact* page = win->GetContactPage();
    ASSERT_NE(page, nullptr);
    // Only Cid is given a presence; the other two count as offline in the steps below.
    phone->GetContacts().Item(2)->SetPresence(kStateBusy);  // Cid
    auto click = [&](int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        win->ProcessWindowEvent(event);
    };
    // The steps build on one another. Sorting by name ignores case: Ann, bob, Cid gives 200, 100,
    // 300, where a comparison by character code would put Cid before bob. By presence Cid comes
    // first, and the two offline contacts follow by name.
    struct Step {
        int command;
        bool onlineOnly;
        std::vector<std::string> rows;
    } steps[] = {
        {kCommandSortContactsByName, false, {"200", "100", "300"}},
        {kCommandHideOffline, true, {"300"}},
        {kCommandShowOffline, false, {"200", "100", "300"}},
        {kCommandSortContactsByPresence, false, {"300", "200", "100"}},
        // The order chosen stays for later fills.
        {kCommandFilterChanged, false, {"300", "200", "100"}},
    };
    for (const Step& step : steps) {
        // This id only marks the step that refills the page directly; it is not sent as a command.
        if (step.command == kCommandFilterChanged)
            win->RefreshContacts();
        else
            click(step.command);
        EXPECT_EQ(page->IsOnlineOnly(), step.onlineOnly) << step.command;
        EXPECT_EQ(ContactRows(page), step.rows) << step.command;
    }
}

TEST_F(MainWindowTest, ThePagesDeleteAndBlockTheSelectedRowOnlyAfterTheUsersYes)
{
    WriteConfig();
    WriteSettingsFile("Contacts.xml", "<contacts><contact><phone>100</phone><display>Ann</display></contact>"
                                      "<contact><phone>200</phone><display>Bob</display></contact></contacts>");
    MakeWindow();
    Drain();
    // The newest record comes first on the page, so the rows are 303, 302, 301 and row 1 is 302.
    for (const char* number : {"301", "302", "303"}) {
        auto* record = new CHistory;
        record->number = number;
        record->name = number;
        win->AddHistory(record);
    }
    CPageContact* contacts = win->GetContactPage();
    CPageHistory* history = win->GetHistoryPage();
    // Each question is answered in turn; its text is kept.
    std::deque<int> answers;
    std::vector<std::string> asked;
    wxTimer answer;
    // A box is closed only while a reply is queued, because front() must not be called on an empty
    // deque.
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* box = dynamic_cast<CMessageDlg*>(top); box && box->IsModal() && !answers.empty()) {
                std::string text;
                for (const wxString& line : box->GetLines())
                    text += (text.empty() ? "" : " ") + ToUtf8(line);
                asked.push_back(text);
                box->EndModal(answers.front());
                answers.pop_front();
                return;
            }
    });
    answer.Start(30);
    // The reply is queued before the command is sent, since the command does not return until its
    // question is answered. An empty queue afterwards proves that the question came up. The final
    // clear keeps an unused reply from answering the next question.
    auto command = [&](wxWindow* page, int id, int reply) {
        answers.push_back(reply);
        wxCommandEvent event(wxEVT_BUTTON, id);
        page->ProcessWindowEvent(event);
        EXPECT_TRUE(answers.empty()) << id << ": no question was asked";
        answers.clear();
    };

    // The middle record: No keeps it, Yes takes it out of the page and of History.txt.
    history->GetList().Select(1, false);
    command(history, 1085, kCommandNo);
    EXPECT_EQ(HistoryRows(history), (std::vector<std::string>{"303", "302", "301"}));
    history->GetList().Select(1, false);
    command(history, 1085, kCommandYes);
    EXPECT_EQ(HistoryRows(history), (std::vector<std::string>{"303", "301"}));
    std::string file = ReadSettingsFile("History.txt");
    // The file is read back as well, since a row gone from the page could still be in the saved
    // history.
    EXPECT_EQ(file.find("302"), std::string::npos) << file;
    EXPECT_NE(file.find("301"), std::string::npos) << file;

    // Bob: blocked after Yes (and kept in Privacy.xml), still blocked after a No to unblocking.
    CPerson* bob = phone->GetContacts().Item(1);
    // Makes sure that the second contact really is Bob before he is blocked and deleted by
    // pointer.
    ASSERT_EQ(ToUtf8(bob->GetPhone()), "200");
    // This one selection serves all three block and unblock commands, so they must leave the row
    // selected.
    contacts->GetList().SelectEntry(bob, false);
    command(contacts, 1091, kCommandNo);
    EXPECT_FALSE(phone->IsBlocked(bob));
    command(contacts, 1091, kCommandYes);
    EXPECT_TRUE(phone->IsBlocked(bob));
    EXPECT_NE(ReadSettingsFile("Privacy.xml").find("200"), std::string::npos);
    command(contacts, 1092, kCommandNo);
    EXPECT_TRUE(phone->IsBlocked(bob));
    // Two questions for the history record, two for blocking and one for unblocking make five.
    // Index 2 is therefore the first question about Bob.
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_NE(asked[2].find("Bob"), std::string::npos) << "the question names the contact: " << asked[2];

    // Deleting him: No keeps him, Yes takes him out of the page and of Contacts.xml.
    command(contacts, 1085, kCommandNo);
    EXPECT_EQ(ContactRows(contacts), (std::vector<std::string>{"100", "200"}));
    contacts->GetList().SelectEntry(bob, false);
    // `bob` is not used again after this command, which takes the contact out of the model.
    command(contacts, 1085, kCommandYes);
    EXPECT_EQ(ContactRows(contacts), (std::vector<std::string>{"100"}));
    // The block entry for 200 is kept in Privacy.xml, so only Contacts.xml is searched here.
    EXPECT_EQ(ReadSettingsFile("Contacts.xml").find("200"), std::string::npos);
}
