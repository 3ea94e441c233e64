// The program's contacts page and header as a user meets them: the address book of the settings folder
// listed in the main window and filtered by what is typed into the dial field, and the status chosen in the
// header's chooser shown there.
#include "program_fixture.h"
#include "read_file.h"

namespace {

// Pixels of the picture inside `area` dark enough to be text.
size_t DarkPixels(const std::string& path, const wxRect& area)
{
    wxImage image(path, wxBITMAP_TYPE_PNG);
    size_t count = 0;
    for (int y = std::max(0, area.GetTop()); y <= area.GetBottom() && y < image.GetHeight(); ++y)
        for (int x = std::max(0, area.GetLeft()); x <= area.GetRight() && x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 90)
                ++count;
    return count;
}

// Pixels inside `area` that differ between two pictures of the same size.
size_t ChangedPixels(const std::string& first, const std::string& second, const wxRect& area)
{
    wxImage a(first, wxBITMAP_TYPE_PNG);
    wxImage b(second, wxBITMAP_TYPE_PNG);
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return 0;
    size_t count = 0;
    for (int y = std::max(0, area.GetTop()); y <= area.GetBottom() && y < a.GetHeight(); ++y)
        for (int x = std::max(0, area.GetLeft()); x <= area.GetRight() && x < a.GetWidth(); ++x)
            if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                a.GetBlue(x, y) != b.GetBlue(x, y))
                ++count;
    return count;
}

}  // namespace

TEST_F(ProgramTest, TheContactsPageListsTheAddressBookAndFollowsTheDialField)
{
    WriteConfig();
    std::ofstream(settings / "Contacts.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<contacts>"
        << "<contact><phone>100</phone><display>Ann Lee</display></contact>"
        << "<contact><phone>200</phone><display>Bob Stone</display></contact>"
        << "<contact><phone>300</phone><display>Carl Ann</display></contact>"
        << "<contact><phone>400</phone><display>Dora Quinn</display></contact></contacts>\n";
    ProgramRun run;
    XWindowInfo window = StartMainWindow(run);
    ASSERT_TRUE(window.viewable);
    // Alt+1: the contacts page.
    Keys(window.id, "alt+1");
    // Taken once the window is drawn: a window not painted yet is one black picture.
    std::string all;
    EXPECT_TRUE(WaitFor(
        [&] {
            all = Screenshot(kMainTitle, "program_contacts_page");
            return ColourCount(all) > 20;
        },
        std::chrono::seconds(30)))
        << all;
    XWindowInfo shown = FindXWindow(kMainTitle);
    // Below the page buttons, whatever area the page takes: four rows of names and numbers.
    wxRect pages(0, 275, shown.rect.width, shown.rect.height - 275 - 60);
    size_t fourRows = DarkPixels(all, pages);
    EXPECT_GT(fourRows, 400u) << all;

    // "Ann" leaves two rows.
    Keys(window.id, "A n n");
    std::string two;
    EXPECT_TRUE(WaitFor(
        [&] {
            two = Screenshot(kMainTitle, "program_contacts_filtered");
            return DarkPixels(two, pages) < fourRows * 3 / 4;
        },
        std::chrono::seconds(20)))
        << two;
    EXPECT_GT(DarkPixels(two, pages), fourRows / 3) << two;

    RequestClose(window.id);
    EXPECT_EQ(run.WaitExit(std::chrono::seconds(30)), 0) << Log();
}

TEST_F(ProgramTest, TheHeaderShowsTheStatusChosenInItsChooser)
{
    WriteConfig();
    ProgramRun run;
    XWindowInfo window = StartMainWindow(run);
    ASSERT_TRUE(window.viewable);
    // The status text beside the profile picture, and the place its chooser opens below it.
    const wxRect status(54, 77, 92, 30);
    const wxRect below(54, 108, 140, 120);
    std::string online;
    ASSERT_TRUE(WaitFor(
        [&] {
            online = Screenshot(kMainTitle, "program_status_online");
            return DarkPixels(online, status) > 30;
        },
        std::chrono::seconds(30)))
        << online;

    RunShell("xdotool windowactivate --sync " + window.id + " mousemove --window " + window.id +
             " 100 92 click 1 2>/dev/null");
    std::string menu;
    ASSERT_TRUE(WaitFor(
        [&] {
            menu = Screenshot(kMainTitle, "program_status_menu");
            return ChangedPixels(online, menu, below) > 500;
        },
        std::chrono::seconds(20)))
        << "no status menu: " << menu;
    // Online, Offline, Invisible, Away, Busy (the separators are passed over).
    RunShell("xdotool key Down Down Down Down Down Return 2>/dev/null");
    EXPECT_TRUE(WaitFor([&] { return ReadFile(settings / "Config.xml").find("<state>4</state>") != std::string::npos; },
                        std::chrono::seconds(20)))
        << ReadFile(settings / "Config.xml");
    std::string busy;
    EXPECT_TRUE(WaitFor(
        [&] {
            busy = Screenshot(kMainTitle, "program_status_busy");
            return ChangedPixels(online, busy, below) == 0 && ChangedPixels(online, busy, status) > 30 &&
                   DarkPixels(busy, status) > 30;
        },
        std::chrono::seconds(20)))
        << busy;

    RequestClose(window.id);
    EXPECT_EQ(run.WaitExit(std::chrono::seconds(30)), 0) << Log();
}
