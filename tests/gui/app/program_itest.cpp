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
