// The program as a user meets it: its main window drawn from the default skin,
// its pages switched with their keys, and its settings saved when it ends.
#include <set>

#include "program_fixture.h"

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(ProgramTest, TheMainWindowShowsItsPagesAndExitSavesTheThreeSettingsFiles)
{
    WriteConfig();
    ProgramRun run;
    ASSERT_TRUE(Start(run));
    XWindowInfo window = WaitWindow(kMainTitle);
    ASSERT_TRUE(window.viewable) << Log();
    // The skin's body, without the right and bottom areas.
    EXPECT_EQ(window.rect.GetSize(), wxSize(340, 600));
    std::string shot = Screenshot(kMainTitle, "program_main_window");
    EXPECT_GT(ColourCount(shot), 20u) << shot;

    // Alt+3: the dial pad in the right area, which widens the window.
    Keys(window.id, "alt+3");
    XWindowInfo wide = WaitGeometry(kMainTitle, [](const wxRect& rect) { return rect.width == 660; });
    EXPECT_EQ(wide.rect.GetSize(), wxSize(660, 600));
    shot = Screenshot(kMainTitle, "program_dial_pad");
    EXPECT_GT(ColourCount(shot), 20u) << shot;

    // Alt+9 opens the bottom area under both and keeps the right one.
    Keys(window.id, "alt+9");
    XWindowInfo tall = WaitGeometry(kMainTitle, [](const wxRect& rect) { return rect.height == 880; });
    EXPECT_EQ(tall.rect.GetSize(), wxSize(660, 880));
    shot = Screenshot(kMainTitle, "program_bottom_area");
    // Alt+9 again closes it; the root is not sizeable, so the window follows.
    Keys(window.id, "alt+9");
    XWindowInfo back = WaitGeometry(kMainTitle, [](const wxRect& rect) { return rect.height == 600; });
    EXPECT_EQ(back.rect.GetSize(), wxSize(660, 600));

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
    ASSERT_TRUE(Start(first));
    XWindowInfo window = WaitWindow(kMainTitle);
    ASSERT_TRUE(window.viewable) << Log();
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
        ProgramRun second;
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(Start(second));
        EXPECT_EQ(second.WaitExit(std::chrono::seconds(30)), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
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
    ASSERT_TRUE(Start(again));
    XWindowInfo restarted = WaitWindow(kMainTitle);
    EXPECT_TRUE(restarted.viewable) << Log();
    RequestClose(restarted.id);
    EXPECT_EQ(again.WaitExit(std::chrono::seconds(30)), 0) << Log();
    EXPECT_FALSE(std::filesystem::exists(settings / "KavrinQuorvel_socket"));
}
