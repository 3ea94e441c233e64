// The program's contacts page as a user meets it: the address book of the settings folder listed in the
// main window, and filtered by what is typed into the dial field.
#include "program_fixture.h"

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
