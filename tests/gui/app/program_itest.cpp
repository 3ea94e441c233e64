// The program as a user meets it: its main window drawn from the default skin,
// its pages switched with their keys, and its settings saved when it ends.
#include <set>

#include "program_fixture.h"
#include "read_file.h"

namespace {

// Places in the default skin's main window (window coordinates, no account errors).
const wxRect kClientPane(12, 275, 316, 268);
const wxRect kRightPane(340, 275, 316, 268);
const wxRect kContactTab(12, 237, 76, 32);
const wxRect kHistoryTab(92, 237, 76, 32);
const wxRect kDialPadTab(172, 237, 76, 32);
// An empty card is white with a grey frame; a page draws its rows, texts or keys.
constexpr size_t kDrawnPage = 12;

}  // namespace

TEST_F(ProgramTest, TheMainWindowShowsItsPagesAndExitSavesTheThreeSettingsFiles)
{
    WriteConfig();
    ProgramRun run;
    XWindowInfo window = StartMainWindow(run);
    ASSERT_TRUE(window.viewable);
    // The pointer away from the tabs, whose hover look is not their checked one.
    RunShell("xdotool mousemove 0 0");
    // The skin's body, without the right area; the start page fills the client pane.
    EXPECT_EQ(window.rect.GetSize(), wxSize(340, 600));
    std::string shot = Screenshot(kMainTitle, "program_main_window");
    EXPECT_GT(ColourCount(shot), 20u) << shot;
    EXPECT_GT(ColourCount(shot, kClientPane), kDrawnPage) << "the client pane is empty: " << shot;
    EXPECT_TRUE(TabChecked(shot, kContactTab)) << shot;
    EXPECT_FALSE(TabChecked(shot, kDialPadTab)) << shot;
    EXPECT_FALSE(TabChecked(shot, kHistoryTab)) << shot;
    // The dial field has the focus and shows its hint unselected.
    EXPECT_EQ(SelectionPixels(shot, wxRect(18, 127, 200, 24)), 0u) << "the hint shows selected: " << shot;

    // Alt+3: the dial pad in the right area, which widens the window; the
    // contacts stay in the client pane and both tabs are checked.
    Keys(window.id, "alt+3");
    XWindowInfo wide = WaitGeometry(kMainTitle, [](const wxRect& rect) { return rect.width == 668; });
    EXPECT_EQ(wide.rect.GetSize(), wxSize(668, 600));
    shot = Screenshot(kMainTitle, "program_dial_pad");
    EXPECT_GT(ColourCount(shot, kRightPane), kDrawnPage) << "the dial pad is not drawn: " << shot;
    EXPECT_GT(ColourCount(shot, kClientPane), kDrawnPage) << "the client pane lost its page: " << shot;
    EXPECT_TRUE(TabChecked(shot, kDialPadTab)) << shot;
    EXPECT_TRUE(TabChecked(shot, kContactTab)) << shot;

    // Alt+1 shows the contacts again, where they are: nothing moves.
    Keys(window.id, "alt+1");
    shot = Screenshot(kMainTitle, "program_contacts_again");
    EXPECT_EQ(FindXWindow(kMainTitle).rect.GetSize(), wxSize(668, 600));
    EXPECT_TRUE(TabChecked(shot, kContactTab)) << shot;
    EXPECT_GT(ColourCount(shot, kClientPane), kDrawnPage) << shot;

    // Alt+0 closes the right area: the title bar's buttons keep to the right edge
    // and yet the window narrows to the body again; the dial pad's tab is unchecked.
    Keys(window.id, "alt+0");
    XWindowInfo narrow = WaitGeometry(kMainTitle, [](const wxRect& rect) { return rect.width == 340; });
    EXPECT_EQ(narrow.rect.GetSize(), wxSize(340, 600));
    shot = Screenshot(kMainTitle, "program_right_area_closed");
    EXPECT_FALSE(TabChecked(shot, kDialPadTab)) << shot;
    EXPECT_TRUE(TabChecked(shot, kContactTab)) << shot;

    // Escape iconizes the window; it does not end the program.
    Keys(window.id, "Escape");
    EXPECT_TRUE(WaitFor(
        [&] {
            return RunShell("xprop -id " + window.id + " _NET_WM_STATE 2>/dev/null").find("_NET_WM_STATE_HIDDEN") !=
                   std::string::npos;
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(run.Running());

    for (const char* file : {"Config.xml", "Contacts.xml", "Privacy.xml"})
        std::filesystem::remove(settings / file);
    RequestClose(window.id);
    EXPECT_EQ(run.WaitExit(std::chrono::seconds(30)), 0) << Log();
    for (const char* file : {"Config.xml", "Contacts.xml", "Privacy.xml"})
        EXPECT_TRUE(std::filesystem::exists(settings / file)) << file;
    EXPECT_NE(ReadFile(settings / "Config.xml").find("<window_main>"), std::string::npos);
    // The channel's socket goes with the program.
    EXPECT_FALSE(std::filesystem::exists(settings / "KavrinQuorvel_socket"));
}

TEST_F(ProgramTest, ABottomAreaOpensAndClosesWithAlt9AndTheWindowFollows)
{
    // The default pack with a bottom area for the contacts and the history, and
    // without the right one: the dial pad, its start page, lives in the client pane.
    SealVariant("Areas.kss", "Window.Dialog.Phone.xml",
                {{"<Static name=\"Right.Dock\"", "<Static name=\"Right.Unused\""},
                 {"extra=\"Dialog.Contact\">",
                "extra=\"Dialog.DialPad\">\n"
                "    <Button name=\"Show.Bottom\" left=\"0\" top=\"0\" width=\"1\" height=\"1\" hidden=\"true\"/>\n"
                "    <Static name=\"Bottom.Area\" left=\"0\" top=\"600\" width=\"0\" height=\"280\" right=\"0\" "
                "hidden=\"true\">\n"
                "      <Static name=\"Bottom.Dock\" left=\"12\" top=\"0\" width=\"0\" height=\"268\" right=\"12\" "
                "brush=\"Card.Back\"/>\n"
                "    </Static>"}});
    ASSERT_FALSE(HasFatalFailure());
    WriteConfig("<skin>Areas.kss</skin>");
    ProgramRun run;
    XWindowInfo window = StartMainWindow(run);
    ASSERT_TRUE(window.viewable);
    RunShell("xdotool mousemove 0 0");
    EXPECT_EQ(window.rect.GetSize(), wxSize(340, 600));
    std::string shot = Screenshot(kMainTitle, "program_areas_start");
    EXPECT_GT(ColourCount(shot, kClientPane), kDrawnPage) << "the dial pad is not in the client pane: " << shot;
    EXPECT_TRUE(TabChecked(shot, kDialPadTab)) << shot;

    // Alt+9 opens the bottom area under the body; the root is not sizeable, so the window follows.
    Keys(window.id, "alt+9");
    XWindowInfo tall = WaitGeometry(kMainTitle, [](const wxRect& rect) { return rect.height == 880; });
    EXPECT_EQ(tall.rect.GetSize(), wxSize(340, 880));
    shot = Screenshot(kMainTitle, "program_bottom_area");
    EXPECT_GT(ColourCount(shot, wxRect(12, 600, 316, 268)), kDrawnPage) << "the bottom area is empty: " << shot;
    EXPECT_GT(ColourCount(shot, kClientPane), kDrawnPage) << shot;
    EXPECT_TRUE(TabChecked(shot, kContactTab)) << shot;
    EXPECT_TRUE(TabChecked(shot, kDialPadTab)) << shot;

    // Alt+9 again closes it.
    Keys(window.id, "alt+9");
    XWindowInfo back = WaitGeometry(kMainTitle, [](const wxRect& rect) { return rect.height == 600; });
    EXPECT_EQ(back.rect.GetSize(), wxSize(340, 600));
    shot = Screenshot(kMainTitle, "program_bottom_area_closed");
    EXPECT_FALSE(TabChecked(shot, kContactTab)) << shot;

    // Alt+1 opens it with the contacts.
    Keys(window.id, "alt+1");
    tall = WaitGeometry(kMainTitle, [](const wxRect& rect) { return rect.height == 880; });
    EXPECT_EQ(tall.rect.GetSize(), wxSize(340, 880));
    shot = Screenshot(kMainTitle, "program_bottom_area_contacts");
    EXPECT_TRUE(TabChecked(shot, kContactTab)) << shot;

    RequestClose(window.id);
    EXPECT_EQ(run.WaitExit(std::chrono::seconds(30)), 0) << Log();
}

namespace {

// The visible top-level windows titled like the main window (it and the boxes it opens).
std::vector<std::string> TitledWindows()
{
    std::vector<std::string> ids;
    std::string out = RunShell(std::string("xdotool search --onlyvisible --name '^") + kMainTitle + "$' 2>/dev/null");
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        std::string id = out.substr(start, end - start);
        if (!id.empty())
            ids.push_back(id);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return ids;
}

unsigned long ActiveWindow()
{
    std::string out = RunShell("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
    size_t at = out.find("# ");
    return at == std::string::npos ? 0 : std::strtoul(out.c_str() + at + 2, nullptr, 0);
}

}  // namespace

TEST_F(ProgramTest, ALaterStartHandsItsCommandLineToTheRunningInstance)
{
    WriteConfig();
    ProgramRun first;
    XWindowInfo window = StartMainWindow(first);
    ASSERT_TRUE(window.viewable);
    unsigned long id = std::strtoul(window.id.c_str(), nullptr, 0);

    // Without arguments: the iconified window comes back, viewable and active.
    // Asked again until it holds: a window just mapped may not be managed yet.
    ASSERT_TRUE(WaitFor(
        [&] {
            RunShell("xdotool windowminimize " + window.id);
            return !FindXWindow(kMainTitle).viewable;
        },
        std::chrono::seconds(30)));
    {
        // The later start ends by itself, with 0, only when it handed its command line
        // over: one that started in full would keep its own window open.
        ProgramRun second;
        ASSERT_TRUE(Start(second));
        EXPECT_EQ(second.WaitExit(std::chrono::seconds(30)), 0);
    }
    EXPECT_TRUE(WaitFor([&] { return FindXWindow(kMainTitle).viewable && ActiveWindow() == id; },
                        std::chrono::seconds(30)))
        << "active " << ActiveWindow();

    // "show=hello" "world": a box over the window with the text "hello world".
    auto boxOpens = [&](const std::vector<std::string>& args, const std::string& shot) {
        ProgramRun later;
        EXPECT_TRUE(Start(later, args));
        EXPECT_EQ(later.WaitExit(std::chrono::seconds(30)), 0);
        std::vector<std::string> windows;
        bool shown = WaitFor(
            [&] {
                windows = TitledWindows();
                return windows.size() >= 2;
            },
            std::chrono::seconds(30));
        std::string box;
        for (const std::string& w : windows)
            if (std::strtoul(w.c_str(), nullptr, 0) != id)
                box = w;
        if (!shot.empty() && !box.empty())
            EXPECT_GT(ColourCount(ScreenshotBy("-id " + box, shot)), 5u);
        size_t count = windows.size();
        if (!box.empty())
            Keys(box, "Return");
        EXPECT_TRUE(WaitFor([&] { return TitledWindows().size() == 1; }, std::chrono::seconds(30)));
        return shown ? count : 1;
    };
    EXPECT_EQ(boxOpens({"show=hello", "world"}, "program_show_hello_world"), 2u);
    // The command is taken in any case.
    EXPECT_EQ(boxOpens({"SHOW=x"}, ""), 2u);
    // A blank before "=" is another command: nothing opens, so the box of the
    // next start is the only one (a box of the first would be under it).
    {
        ProgramRun ignored;
        ASSERT_TRUE(Start(ignored, {"show =x"}));
        EXPECT_EQ(ignored.WaitExit(std::chrono::seconds(30)), 0);
    }
    EXPECT_EQ(boxOpens({"show=y"}, ""), 2u);

    // A run killed outright leaves its socket file; the next start takes its place.
    first.Kill(SIGKILL);
    EXPECT_EQ(first.WaitExit(std::chrono::seconds(30)), -1);
    ASSERT_TRUE(std::filesystem::exists(settings / "KavrinQuorvel_socket"));
    ASSERT_TRUE(WaitFor([&] { return !FindXWindow(kMainTitle).found; }, std::chrono::seconds(30)));
    ProgramRun again;
    XWindowInfo restarted = StartMainWindow(again);
    ASSERT_TRUE(restarted.viewable);
    RequestClose(restarted.id);
    EXPECT_EQ(again.WaitExit(std::chrono::seconds(30)), 0) << Log();
    EXPECT_FALSE(std::filesystem::exists(settings / "KavrinQuorvel_socket"));
}

TEST_F(ProgramTest, ThePlacementSurvivesRestartsAndAMinimizedStartIsHidden)
{
    WriteConfig();
    {
        ProgramRun run;
        ASSERT_TRUE(Start(run));
        XWindowInfo window = WaitWindow(kMainTitle);
        ASSERT_TRUE(window.viewable) << Log();
        XWindowInfo moved = WaitGeometry(kMainTitle, [&](const wxRect& rect) {
            if (rect.GetTopLeft() == wxPoint(100, 150))
                return true;
            RunShell("xdotool windowmove " + window.id + " 100 150");
            return false;
        });
        EXPECT_EQ(moved.rect.GetTopLeft(), wxPoint(100, 150));
        RequestClose(window.id);
        ASSERT_EQ(run.WaitExit(std::chrono::seconds(30)), 0) << Log();
    }
    std::string config = ReadFile(settings / "Config.xml");
    EXPECT_NE(config.find("<col>100</col>"), std::string::npos) << config;
    EXPECT_NE(config.find("<row>150</row>"), std::string::npos) << config;
    size_t minimized = config.find("<start_minimized>0</start_minimized>");
    ASSERT_NE(minimized, std::string::npos);
    config.replace(minimized, 36, "<start_minimized>1</start_minimized>");
    std::ofstream(settings / "Config.xml") << config;

    ProgramRun run;
    ASSERT_TRUE(Start(run));
    XWindowInfo window = WaitWindow(kMainTitle, false);
    ASSERT_TRUE(window.found) << Log();
    EXPECT_TRUE(WaitFor(
        [&] {
            return RunShell("xprop -id " + window.id + " _NET_WM_STATE 2>/dev/null").find("_NET_WM_STATE_HIDDEN") !=
                   std::string::npos;
        },
        std::chrono::seconds(30)))
        << Log();
    EXPECT_FALSE(FindXWindow(kMainTitle).viewable) << "a minimized start was brought back";
    {
        ProgramRun show;
        ASSERT_TRUE(Start(show));
        EXPECT_EQ(show.WaitExit(std::chrono::seconds(30)), 0);
    }
    XWindowInfo shown = WaitWindow(kMainTitle);
    EXPECT_EQ(shown.rect.GetTopLeft(), wxPoint(100, 150));
    RequestClose(shown.id);
    EXPECT_EQ(run.WaitExit(std::chrono::seconds(30)), 0) << Log();
}

TEST_F(ProgramTest, AMissingPackEndsTheStartWithTheToolkitsOwnBoxAndSavesNothing)
{
    WriteConfig("<skin>NoSuchSkin.kss</skin>");
    std::string before = ReadFile(settings / "Config.xml");
    ProgramRun run;
    ASSERT_TRUE(Start(run));
    // The toolkit's box, captioned with the product's name, over no main window.
    XWindowInfo box = WaitWindow("Kavrin Quorvel");
    ASSERT_TRUE(box.viewable) << Log();
    EXPECT_LT(box.rect.width, 340 + 300);
    EXPECT_GT(ColourCount(Screenshot("Kavrin Quorvel", "program_missing_skin")), 5u);
    Keys(box.id, "Return");
    int code = run.WaitExit(std::chrono::seconds(30));
    EXPECT_NE(code, 0) << Log();
    EXPECT_NE(code, -1) << "still running or killed";
    EXPECT_EQ(ReadFile(settings / "Config.xml"), before);
    EXPECT_FALSE(std::filesystem::exists(settings / "Contacts.xml"));
    EXPECT_FALSE(std::filesystem::exists(settings / "Privacy.xml"));
}

TEST_F(ProgramTest, ALanguageFileOfAnotherLanguageEndsTheStartAfterItsBoxAndTheSettingsAreSaved)
{
    // The default pack again, its English file claiming to be German.
    SealVariant("German.kss", "language.strings.english.xml",
                {{"used_language=\"english\"", "used_language=\"German\""}});
    ASSERT_FALSE(HasFatalFailure());
    WriteConfig("<skin>German.kss</skin>");

    ProgramRun run;
    ASSERT_TRUE(Start(run));
    XWindowInfo box = WaitWindow("Error");
    ASSERT_TRUE(box.viewable) << Log();
    EXPECT_GT(ColourCount(Screenshot("Error", "program_language_mismatch")), 5u);
    Keys(box.id, "Return");
    int code = run.WaitExit(std::chrono::seconds(30));
    EXPECT_NE(code, 0) << Log();
    EXPECT_NE(code, -1) << "still running or killed";
    // The settings went through the model's end: the general section is written in full.
    EXPECT_NE(ReadFile(settings / "Config.xml").find("<start_minimized>"), std::string::npos);
    EXPECT_FALSE(FindXWindow(kMainTitle).found);
}

TEST_F(ProgramTest, TheFirstRunAsksAboutStartingAtLoginBeforeTheEngineBindsItsPorts)
{
    REQUIRE_PROGRAMS("ss");
    // GNOME 2.20 through a stand-in of its session manager; no settings yet.
    std::filesystem::path tools = dir.Path() / "tools";
    std::filesystem::create_directories(tools);
    std::ofstream(tools / "gnome-session") << "#!/bin/sh\necho 'gnome gnome-session 2.20.0'\n";
    std::filesystem::permissions(tools / "gnome-session", std::filesystem::perms::owner_all);
    ProgramRun run;
    ASSERT_TRUE(Start(run, {},
                      {"GNOME_DESKTOP_SESSION_ID=this-is-deprecated",
                       "PATH=" + tools.string() + ":" + std::string(std::getenv("PATH"))}));
    std::string pid = "pid=" + std::to_string(run.Pid()) + ",";
    std::string box;
    ASSERT_TRUE(WaitFor(
        [&] {
            box = RunShell("xdotool search --onlyvisible --pid " + std::to_string(run.Pid()) + " 2>/dev/null");
            return !box.empty();
        },
        std::chrono::seconds(60)))
        << Log();
    box = box.substr(0, box.find('\n'));
    EXPECT_GT(ColourCount(ScreenshotBy("-id " + box, "program_first_run_question")), 5u);
    // Asked while nothing of the engine listens.
    EXPECT_EQ(RunShell("ss -ulnp 2>/dev/null").find(pid), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(settings / "Config.xml"));
    Keys(box, "Return");

    XWindowInfo window = WaitWindow(kMainTitle);
    ASSERT_TRUE(window.viewable) << Log();
    EXPECT_TRUE(WaitFor([&] { return RunShell("ss -ulnp 2>/dev/null").find(pid) != std::string::npos; },
                        std::chrono::seconds(30)))
        << "the engine never bound a port";
    EXPECT_EQ(ReadFile(home / ".config/autostart/KavrinQuorvel.desktop"),
              std::string("[Desktop Entry]\nEncoding=UTF-8\nName=KavrinQuorvel\nComment=VoIP Softphone\nExec=") +
                  KQ_PROGRAM + "\nTerminal=false\nIcon=\nType=Application\n");
    EXPECT_NE(ReadFile(settings / "Config.xml").find("<start_with_os>1</start_with_os>"), std::string::npos);
    // The welcome follows over the window; closed, it leads to no wizard.
    std::string welcome;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::string all = RunShell("xdotool search --onlyvisible --pid " + std::to_string(run.Pid()) + " 2>/dev/null");
            for (size_t start = 0, end; start < all.size(); start = end + 1) {
                end = all.find('\n', start);
                std::string id = all.substr(start, end - start);
                // Neither the window nor the question, which may still be going away.
                if (!id.empty() && std::strtoul(id.c_str(), nullptr, 0) != std::strtoul(window.id.c_str(), nullptr, 0) &&
                    std::strtoul(id.c_str(), nullptr, 0) != std::strtoul(box.c_str(), nullptr, 0))
                    welcome = id;
                if (end == std::string::npos)
                    break;
            }
            return !welcome.empty();
        },
        std::chrono::seconds(30)))
        << Log();
    EXPECT_GT(ColourCount(ScreenshotBy("-id " + welcome, "program_welcome")), 5u);
    // Pressed again while it shows: a key sent before the window manager made it active is lost.
    EXPECT_TRUE(WaitFor(
        [&] {
            std::string shown = RunShell("xdotool search --onlyvisible --pid " + std::to_string(run.Pid()) + " 2>/dev/null");
            if (("\n" + shown).find("\n" + welcome + "\n") == std::string::npos)
                return true;
            Keys(welcome, "Escape");
            return false;
        },
        std::chrono::seconds(30)));
    RequestClose(window.id);
    EXPECT_EQ(run.WaitExit(std::chrono::seconds(30)), 0) << Log();
}

TEST_F(ProgramTest, AProvisioningLoginComesBeforeTheEngineAndCancellingItEndsTheProgram)
{
    REQUIRE_PROGRAMS("ss");
    WriteConfig();
    std::ofstream(settings / "Provision.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<provision><base_urls><base_url>https://127.0.0.1:1/[user]"
           "</base_url></base_urls><options><user_input_authentication>1</user_input_authentication></options>"
           "</provision>\n";
    ProgramRun run;
    ASSERT_TRUE(Start(run));
    XWindowInfo login = WaitWindow("Sign in to your provider");
    ASSERT_TRUE(login.viewable) << Log();
    EXPECT_GT(ColourCount(Screenshot("Sign in to your provider", "program_provisioning_login")), 5u);
    EXPECT_EQ(RunShell("ss -ulnp 2>/dev/null").find("pid=" + std::to_string(run.Pid()) + ","), std::string::npos);
    EXPECT_FALSE(FindXWindow(kMainTitle).viewable);
    Keys(login.id, "Escape");
    EXPECT_EQ(run.WaitExit(std::chrono::seconds(30)), 0) << Log();
}
