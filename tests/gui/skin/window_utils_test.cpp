// Window utilities under a real window manager, menus from skin elements,
// pictures, the phone-number list and dialog-data exchange with elements.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include "desktop_fixture.h"
#include "foundation/property_exchange.h"
#include "foundation/text_utils.h"
#include "skin/phone_number_menu.h"
#include "skin/skin_menu.h"
#include "skin/skin_pictures.h"
#include "skin/window_utils.h"
#include "skin_fixture.h"

namespace {

// Runs the skin's window helpers against live X windows or against elements parsed from small
// inline descriptions. The tests that need a window manager start openbox as a local object, show
// frames and then poll window properties by title, because the manager answers requests in its own
// time; the event loop must keep turning while they wait. The other tests load a description,
// create its element tree, which the test owns, and pass elements to the helper directly.
// Top-level windows are given up with Destroy or Close, followed by a turn of the event loop.
class WindowUtils : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        REQUIRE_GUI_TOOLKIT();
        // wxWidgets registers only the BMP handler by itself, so without this call the PNG written
        // and decoded in the picture test would fail.
        wxInitAllImageHandlers();
    }
};

TEST_F(WindowUtils, KeepAboveMaximiseAndAttentionReachTheWindowManager)
{
    REQUIRE_PROGRAMS("openbox", "xprop", "xdotool");
    COpenbox openbox;
    ASSERT_TRUE(openbox.WaitReady()) << "openbox did not start";
    auto* frame = new wxFrame(nullptr, wxID_ANY, "utils window", wxPoint(50, 50), wxSize(300, 200));
    frame->Show();
    // The property is read afresh on each call, so the polled conditions and the failure messages
    // both see the state of that moment.
    auto state = [] { return WindowProperty("utils window", "_NET_WM_STATE"); };
    // The window manager sets WM_STATE once it manages the window. Waiting for it keeps the state
    // requests below from racing with the first mapping.
    ASSERT_TRUE(RunEventLoopUntil([] { return WindowProperty("utils window", "WM_STATE").find("Normal") != std::string::npos; },
                                  std::chrono::seconds(10)));
    SetKeepAbove(frame, true);
    EXPECT_TRUE(RunEventLoopUntil([&] { return state().find("_NET_WM_STATE_ABOVE") != std::string::npos; },
                                  std::chrono::seconds(10)))
        << state();
    SetKeepAbove(frame, false);
    // A state with no entries left passes too, since the search only has to miss the ABOVE atom.
    EXPECT_TRUE(RunEventLoopUntil([&] { return state().find("_NET_WM_STATE_ABOVE") == std::string::npos; },
                                  std::chrono::seconds(10)))
        << state();
    MaximizeFrame(frame);
    EXPECT_TRUE(RunEventLoopUntil([&] { return state().find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos; },
                                  std::chrono::seconds(10)))
        << state();
    // The state atom can change before wxWidgets learns the new size. The frame starts 300 pixels
    // wide, so a width over 1000 shows the resize has arrived; the display must be wider than
    // that.
    ASSERT_TRUE(RunEventLoopUntil([&] { return frame->GetSize().x > 1000; }, std::chrono::seconds(10)));
    SaveScreenshot(nullptr, "maximised_frame_on_screen");
    // Attention is asked of a window the user is not looking at.
    auto* other = new wxFrame(nullptr, wxID_ANY, "other window", wxPoint(400, 400), wxSize(200, 100));
    other->Show();
    other->Raise();
    RunEventLoopUntil([&] { return other->IsActive(); }, std::chrono::seconds(5));
    RequestAttention(frame);
    EXPECT_TRUE(RunEventLoopUntil(
        [&] {
            // Either sign is enough: the state in _NET_WM_STATE or the hint in WM_HINTS.
            return state().find("DEMANDS_ATTENTION") != std::string::npos ||
                   WindowProperty("utils window", "WM_HINTS").find("Urgency") != std::string::npos;
        },
        std::chrono::seconds(10)))
        << state();
    other->Destroy();
    frame->Destroy();
    // Destroy on a frame only queues its deletion for idle time. The condition is never true, so
    // the loop turns for the full 50 milliseconds and the frames can be deleted while openbox is
    // still running.
    RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(50));
}

// Moving the focus within a window must not count as activating it. The test checks that the first
// text control takes GTK's focus and that the window is still minimized afterwards.
TEST_F(WindowUtils, TheFocusMovesInsideAMinimizedWindowWithoutBringingItBack)
{
    REQUIRE_PROGRAMS("openbox", "xprop", "xwininfo");
    COpenbox openbox;
    ASSERT_TRUE(openbox.WaitReady()) << "openbox did not start";
    auto* frame = new wxFrame(nullptr, wxID_ANY, "minimized window", wxPoint(50, 50), wxSize(300, 200));
    auto* first = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(10, 10), wxSize(200, 30));
    new wxTextCtrl(frame, wxID_ANY, "", wxPoint(10, 50), wxSize(200, 30));
    // Minimized before it is mapped, as a minimized start does.
    frame->Iconize(true);
    frame->Show();
    auto iconic = [] { return WindowProperty("minimized window", "WM_STATE").find("Iconic") != std::string::npos; };
    ASSERT_TRUE(RunEventLoopUntil(iconic, std::chrono::seconds(15)));
    FocusFirstChild(frame, true);
    // A GTK window remembers its focus widget even while it is not on screen, so the result can be
    // checked without bringing the window back.
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(frame->GetHandle())), first->GetHandle());
    // A window shown afterwards is mapped by openbox after it has handled every
    // request made before it, a request to bring the minimized window back too.
    auto* later = new wxFrame(nullptr, wxID_ANY, "later window", wxPoint(400, 400), wxSize(200, 100), wxBORDER_NONE);
    later->Show();
    ASSERT_TRUE(WaitViewable("later window"));
    EXPECT_TRUE(iconic()) << WindowProperty("minimized window", "WM_STATE");
    // WM_STATE alone is not relied on: the window manager must also list the window as hidden, and
    // the X server must not report it as viewable.
    EXPECT_NE(WindowProperty("minimized window", "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN"), std::string::npos);
    EXPECT_EQ(RunShell("xwininfo -name 'minimized window' 2>/dev/null").find("IsViewable"), std::string::npos);
    later->Destroy();
    frame->Destroy();
    // Deleted frames leave wxTopLevelWindows, so this wait ends as soon as both are gone, or after
    // five seconds at most.
    RunEventLoopUntil([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(5));
}

TEST_F(WindowUtils, MenusFromSkinElements)
{
    ASSERT_TRUE(skin->AddCommand("Menu.Kavrin.Settings.Preference", 1008, 'P', kSkinCtrl));
    ASSERT_TRUE(skin->AddCommand("Menu.Kavrin.Exit", 1029, 0, 0));
    ASSERT_TRUE(skin->AddCommand("Menu.Kavrin.Profile", 1004, 0, 0));
    ASSERT_TRUE(skin->AddCommand("Menu.Kavrin.Status", 1027, 0, 0));
    ASSERT_TRUE(skin->AddCommand("Menu.Kavrin.Status.Online", 1020, 0, 0));
    ASSERT_TRUE(skin->AddCommand("Menu.Help.About", 1001, 0, 0));
    skin->AddFile("Icon.png", "");
    // Six top-level elements become four menu entries. Gap has no command, so it turns into a
    // separator and its child is dropped; Exit is disabled and Profile is restricted below, so
    // both are left out; Status has a child and becomes a submenu.
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="Menu">
        <Button name="Menu.Kavrin.Settings.Preference" text="Preferences"/>
        <Button name="Gap"><Button name="Menu.Help.About" text="Lost"/></Button>
        <Button name="Menu.Kavrin.Exit" text="Exit" disabled="1"/>
        <Button name="Menu.Kavrin.Profile" text="Profile"/>
        <Button name="Menu.Kavrin.Status" text="Status"><Button name="Menu.Kavrin.Status.Online" text="Online"
          checked="1"/></Button>
        <Button name="Menu.Help.About" text="About" extra="Icon.png"/></Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("Menu"));
    // The restriction has to be in place before the menu is built, because it decides whether
    // command 1004 gets an entry.
    root->RestrictCommand(true, 1004);
    wxMenu* menu = BuildMenuFromSkin(new wxMenu, root.get());
    // The menu is never attached to a menu bar, so the test must delete it; its items and submenu
    // go with it.
    std::unique_ptr<wxMenu> owner(menu);
    ASSERT_EQ(menu->GetMenuItemCount(), 4u);
    struct Case {
        size_t index;
        const char* label;  // with the accelerator text
        // Zero means the id is not compared, as for the separator and the submenu.
        int id;
        bool separator;
        bool submenu;
    } cases[] = {
        {0, "Preferences\tCtrl+P", 1008, false, false},
        {1, "", 0, true, false},
        {2, "Status", 0, false, true},
        {3, "About", 1001, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        wxMenuItem* item = menu->FindItemByPosition(c.index);
        EXPECT_EQ(item->IsSeparator(), c.separator);
        EXPECT_EQ(item->IsSubMenu(), c.submenu);
        if (!c.separator)
            EXPECT_EQ(item->GetItemLabel(), c.label);
        if (c.id)
            EXPECT_EQ(item->GetId(), c.id);
    }
    // Online carries a checked attribute, so its entry must be checkable as well as checked,
    // unlike a plain command.
    wxMenuItem* online = menu->FindItemByPosition(2)->GetSubMenu()->FindItemByPosition(0);
    EXPECT_EQ(online->GetId(), 1020);
    EXPECT_TRUE(online->IsCheckable());
    EXPECT_TRUE(online->IsChecked());
    // FindItem searches submenus too, so a null result means the command is nowhere in the menu.
    EXPECT_EQ(menu->FindItem(1029), nullptr);
    EXPECT_EQ(menu->FindItem(1004), nullptr);
}

TEST_F(WindowUtils, PicturesFitDecodeAndTrayIcons)
{
    wxImage picture(200, 100);
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 100; ++y)
            picture.SetRGB(x, y, x < 100 ? 255 : 0, 0, x < 100 ? 0 : 255);
    // Keeping the proportions, 200x100 at half scale is 100x50, of which 50 columns are kept.
    // Column 45 then comes from about column 90, which is red; squeezing the whole width into 50
    // columns would take it from about 180, which is blue.
    ASSERT_TRUE(ScaleImageToFit(picture, 50, 50));
    EXPECT_EQ(picture.GetSize(), wxSize(50, 50));
    // Only the left (red) half remains.
    EXPECT_EQ(picture.GetRed(45, 25), 255);
    EXPECT_EQ(picture.GetBlue(45, 25), 0);
    wxImage none;
    EXPECT_FALSE(ScaleImageToFit(none, 50, 50));

    wxImage dot(3, 2);
    // The three channels differ, so a swapped channel would show, and PNG is lossless, so green
    // must come back as exactly 2.
    dot.SetRGB(0, 0, 1, 2, 3);
    wxMemoryOutputStream png;
    ASSERT_TRUE(dot.SaveFile(png, wxBITMAP_TYPE_PNG));
    std::string bytes(png.GetLength(), '\0');
    png.CopyTo(bytes.data(), bytes.size());
    wxImage decoded = ImageFromBase64(Base64Encode(bytes.data(), bytes.size()));
    ASSERT_TRUE(decoded.IsOk());
    EXPECT_EQ(decoded.GetSize(), wxSize(3, 2));
    EXPECT_EQ(decoded.GetGreen(0, 0), 2);
    EXPECT_FALSE(ImageFromBase64("").IsOk());
    EXPECT_FALSE(ImageFromBase64("bm90IGFuIGltYWdl").IsOk());

    // Statuses 0 to 7 have an icon name; 8 and -1 lie just outside that range and give an empty
    // one.
    struct Case {
        int status;
        const char* file;
    } icons[] = {{0, "Icon.Tray.Offline.png"}, {1, "Icon.Tray.Invisible.png"}, {2, "Icon.Tray.Online.png"},
                 {3, "Icon.Tray.Away.png"},    {4, "Icon.Tray.Busy.png"},      {5, "Icon.Tray.Phone.png"},
                 {6, "Icon.Tray.Lunch.png"},   {7, "Icon.Tray.BeBack.png"},    {8, ""},
                 {-1, ""}};
    for (const auto& c : icons)
        EXPECT_EQ(GetTrayIconName(c.status), c.file) << c.status;
    skin->AddFile("Icon.Tray.Online.png", bytes);
    // Three outcomes: status 2 has a name and a file in the skin, 3 has a name but no file was
    // added for it, and 9 has no name at all.
    EXPECT_TRUE(GetTrayIconFile(skin.get(), 2).IsOk());
    EXPECT_FALSE(GetTrayIconFile(skin.get(), 3).IsOk());
    EXPECT_FALSE(GetTrayIconFile(skin.get(), 9).IsOk());
}

// With one number or none there is nothing to choose, so the answer comes back without a menu.
// That is why a null host and a null anchor will do here.
TEST_F(WindowUtils, PhoneNumbersWithoutAChoiceNeedNoList)
{
    struct Case {
        const char* name;
        PersonNumbers person;
        const char* number;
    } cases[] = {
        {"only a work phone", {"", "555-1", "", ""}, "555-1"},
        {"only the main number", {"alice@example.org", "", "", ""}, "alice@example.org"},
        {"no number", {"", "", "", ""}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShowPhoneNumberMenu(nullptr, nullptr, c.person), c.number) << c.name;
}

TEST_F(WindowUtils, PhoneNumbersPopUpAndTheChosenOneIsReturned)
{
    REQUIRE_PROGRAMS("openbox", "xprop", "xdotool");
    COpenbox openbox;
    ASSERT_TRUE(openbox.WaitReady());
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="D" width="200" height="120"><Button name="Anchor" left="20" top="20"
        width="60" height="20"/></Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("D"));
    auto* host = new CTestHost(root.get(), wxSize(200, 120), "numbers");
    host->ShowFrame();
    ASSERT_TRUE(host->WaitPainted()) << RunShell("xwininfo -name numbers 2>&1; xprop -name numbers WM_STATE 2>&1; "
                                                 "xwininfo -root -children 2>&1; pgrep -a openbox 2>&1");
    bool pressed = false;
    // Once the list is up, the second entry is picked with the keyboard.
    host->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        event.Skip();
        if (!pressed) {
            pressed = true;
            std::system("(xdotool sleep 0.3 key Down Down Return &) >/dev/null 2>&1");
        }
    });
    // The first Down selects 100 and the second 200, which Return then picks.
    wxString number = ShowPhoneNumberMenu(host, root->FindChild("Anchor"), PersonNumbers{"100", "200", "", "400"});
    EXPECT_TRUE(pressed);
    EXPECT_EQ(number, "200");
    host->Close();
    RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(50));
}

// The boolean gives the direction of the exchange: true copies the variable into the element,
// false copies the element back into the variable.
TEST_F(WindowUtils, ExchangeWithSkinElements)
{
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="D"><Button name="R0"/><Button name="R1"/><Button name="R2"/>
        <Button name="Box"/><Button name="Label" text="old"/></Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("D"));
    CWindow* radios[] = {root->FindChild("R0"), root->FindChild("R1"), root->FindChild("R2")};
    long member = 1;
    // Each button is compared with its own id, so with the member at 1 only R1 ends up checked and
    // the other two are cleared.
    for (long id = 0; id < 3; ++id)
        ExchangeSkinRadio(member, radios[id], true, id);
    EXPECT_FALSE(radios[0]->IsChecked());
    EXPECT_TRUE(radios[1]->IsChecked());
    EXPECT_FALSE(radios[2]->IsChecked());
    radios[1]->Check(false);
    // Seven is no button's id, so any write to the member would show.
    member = 7;
    for (long id = 0; id < 3; ++id)
        ExchangeSkinRadio(member, radios[id], false, id);
    EXPECT_EQ(member, 7) << "none checked leaves the member alone";
    radios[2]->Check(true);
    // Only the checked button writes its id. R2 sets the member to 2, and the unchecked calls
    // before it change nothing.
    for (long id = 0; id < 3; ++id)
        ExchangeSkinRadio(member, radios[id], false, id);
    EXPECT_EQ(member, 2);

    bool on = true;
    ExchangeSkinCheck(on, root->FindChild("Box"), true);
    EXPECT_TRUE(root->FindChild("Box")->IsChecked());
    root->FindChild("Box")->Check(false);
    ExchangeSkinCheck(on, root->FindChild("Box"), false);
    EXPECT_FALSE(on);
    wxString text = "new";
    ExchangeSkinText(text, root->FindChild("Label"), true);
    EXPECT_EQ(root->FindChild("Label")->GetText(), "new");
    // Without an element the exchange leaves the variable as it was.
    ExchangeSkinText(text, nullptr, false);
    EXPECT_EQ(text, "new");
}

}  // namespace
