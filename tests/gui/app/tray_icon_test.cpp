// The tray icon in a real notification area (trayer under openbox): its place, tooltip, clicks and context
// menu; the icon list without a desktop; and the copy of the tray menu.
#include <wx/artprov.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tray_icon.h"
#include "desktop_fixture.h"
#include "foundation/utf8.h"
#include "peer_process.h"
#include "tray_panel.h"

namespace {

// A plain icon of one colour, easy to find on a screenshot.
wxIcon ColourIcon(const wxColour& colour)
{
    wxBitmap bitmap(22, 22);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(colour));
        dc.Clear();
    }
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    return icon;
}

// The tray menu as the main window builds it from the skin: items, a
// separator and a submenu with its own commands.
std::unique_ptr<wxMenu> TrayMenu()
{
    auto menu = std::make_unique<wxMenu>();
    menu->Append(1011, "Contacts", "the contacts page");
    menu->AppendSeparator();
    auto* status = new wxMenu;
    status->Append(1020, "Online");
    status->AppendCheckItem(1022, "Busy", "busy help");
    menu->AppendSubMenu(status, "Status", "the status");
    menu->AppendSeparator();
    auto* exit = new wxMenuItem(menu.get(), 1029, "Exit\tCtrl+Q", "leave");
    exit->SetBitmap(wxArtProvider::GetBitmap(wxART_QUIT, wxART_MENU));
    menu->Append(exit);
    return menu;
}

// Records the button commands that reach it.
class CTrayOwner : public wxFrame {
public:
    CTrayOwner() : wxFrame(nullptr, wxID_ANY, "Tray Test Owner", wxPoint(40, 120), wxSize(240, 120))
    {
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { commands.push_back(event.GetId()); });
    }
    std::vector<int> commands;
};

// A popup drawn on the screen: its middle is not the black of the empty root window.
bool PopupDrawn(Display* display, wxRect* where)
{
    for (const wxRect& popup : Popups(display)) {
        const wxColour middle = ScreenPixel(wxPoint(popup.x + popup.width / 2, popup.y + popup.height / 2));
        if (middle.Red() + middle.Green() + middle.Blue() > 60) {
            *where = popup;
            return true;
        }
    }
    return false;
}

// Runs steps from a timer, so they also run inside the menu's own event loop;
// a step returns true once done. The next tick is counted from the end of a
// step, so steps slower than the interval still leave the loop its idle time.
class CSteps : public wxTimer {
public:
    explicit CSteps(std::vector<std::function<bool()>> steps) : m_steps(std::move(steps)) { StartOnce(kTickMilliseconds); }
    ~CSteps() override { Stop(); }
    void Notify() override
    {
        if (m_busy)
            return;
        m_busy = true;
        if (m_next < m_steps.size() && m_steps[m_next]())
            ++m_next;
        m_busy = false;
        if (!Finished())
            StartOnce(kTickMilliseconds);
    }
    bool Finished() const { return m_next == m_steps.size(); }

private:
    static constexpr int kTickMilliseconds = 50;

    std::vector<std::function<bool()>> m_steps;
    size_t m_next = 0;
    bool m_busy = false;
};

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_GUI_TOOLKIT();
        REQUIRE_PROGRAMS("openbox", "trayer", "xdotool");
        display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }
    static bool Until(const std::function<bool()>& done, int seconds = 15)
    {
        return RunEventLoopUntil(done, std::chrono::seconds(seconds));
    }
    static std::string At(const wxPoint& point) { return std::to_string(point.x) + " " + std::to_string(point.y); }

    Display* display = nullptr;
};

}  // namespace

TEST_F(TrayTest, TheIconSitsInTheTrayAndAnswersClicksAndTheMenu)
{
    COpenbox openbox;
    ASSERT_TRUE(openbox.WaitReady());
    PeerProcess trayer;
    ASSERT_TRUE(trayer.Start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                              "32", "--SetDockType", "true", "--transparent", "false", "--tint", "0xffffff"},
                             "trayer.log"));
    const Atom selection =
        XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display))).c_str(), 0);
    ASSERT_TRUE(Until([&] { return XGetSelectionOwner(display, selection) != 0; })) << trayer.Output();

    CTrayList trays;
    auto* owner = new CTrayOwner;
    owner->Show();
    ASSERT_TRUE(WaitViewable("Tray Test Owner"));
    std::unique_ptr<wxMenu> menu = TrayMenu();
    ASSERT_TRUE(AddTrayIcon(owner, ColourIcon(wxColour(200, 30, 30)), menu.get()));
    ASSERT_NE(FindTrayIcon(owner), nullptr);
    EXPECT_TRUE(FindTrayIcon(owner)->IsIconInstalled());

    std::vector<wxRect> icons;
    ASSERT_TRUE(Until([&] {
        icons = TrayIcons(display);
        return icons.size() == 1;
    })) << RunShell("xwininfo -root -tree");
    const wxPoint middle(icons[0].x + icons[0].width / 2, icons[0].y + icons[0].height / 2);
    ASSERT_TRUE(Until([&] {
        wxColour seen = ScreenPixel(middle);
        return seen.Red() > 150 && seen.Green() < 80;
    })) << "the icon's picture is drawn in the panel";

    // Hovering brings the tooltip.
    ASSERT_EQ(PopupCount(display), 0);
    wxRect tooltip;
    ASSERT_TRUE(Until([&] {
        RunShell("xdotool mousemove " + At(middle + wxPoint(1, 0)) + " mousemove " + At(middle));
        return RunEventLoopUntil([&] { return PopupDrawn(display, &tooltip); }, std::chrono::milliseconds(1500));
    }));
    SaveScreenArea(wxRect(wxGetDisplaySize().x - 300, 0, 300, tooltip.GetBottom() + 10), "tray_tooltip");
    EXPECT_LT(tooltip.width, 200) << "one short line";

    // A click hides the window, another shows it again.
    RunShell("xdotool click 1");
    ASSERT_TRUE(Until([&] { return !owner->IsShown(); }));
    RunShell("xdotool click 1");
    ASSERT_TRUE(Until([&] { return owner->IsShown(); }));
    ASSERT_TRUE(WaitViewable("Tray Test Owner"));

    // The context menu: a copy of the tray menu; its choice reaches the window
    // as a button command. The menu runs its own loop, so the steps run from a timer.
    {
        CSteps steps({[&] { return PopupCount(display) > 0; },
                      [&] {
                          SaveScreenArea(wxRect(wxGetDisplaySize().x - 400, 0, 400, 300), "tray_menu");
                          RunShell("xdotool key Up Return");  // the last item: Exit
                          return true;
                      }});
        RunShell("xdotool mousemove " + At(middle) + " click 3");
        ASSERT_TRUE(Until([&] { return steps.Finished() && !owner->commands.empty(); }));
    }
    EXPECT_EQ(owner->commands, std::vector<int>{1029});

    // While a modal dialog runs over the window there is no menu; the click
    // after it proves the right click was handled.
    owner->Disable();
    RunShell("xdotool click 3");
    RunShell("xdotool click 1");
    ASSERT_TRUE(Until([&] { return !owner->IsShown(); }));
    EXPECT_EQ(PopupCount(display), 0) << "no menu over a disabled window";
    owner->Enable();

    // An update shows the new picture; removal takes the icon out of the panel.
    EXPECT_TRUE(UpdateTrayIcon(owner, ColourIcon(wxColour(30, 160, 30))));
    ASSERT_TRUE(Until([&] {
        wxColour seen = ScreenPixel(middle);
        return seen.Green() > 120 && seen.Red() < 80;
    }));
    SaveScreenArea(wxRect(wxGetDisplaySize().x - 300, 0, 300, 60), "tray_updated");
    EXPECT_TRUE(RemoveTrayIcon(owner));
    EXPECT_EQ(FindTrayIcon(owner), nullptr);
    ASSERT_TRUE(Until([&] { return TrayIcons(display).empty(); }));
    EXPECT_FALSE(RemoveTrayIcon(owner));
    owner->Destroy();
    trayer.Stop();
}

TEST_F(TrayTest, WithoutAnIconUpdateAndRemoveChangeNothing)
{
    wxFrame owner(nullptr, wxID_ANY, "no tray");
    EXPECT_FALSE(AddTrayIcon(&owner, ColourIcon(*wxRED), nullptr)) << "no tray list";
    {
        CTrayList trays;
        EXPECT_FALSE(UpdateTrayIcon(&owner, ColourIcon(*wxRED)));
        EXPECT_FALSE(RemoveTrayIcon(&owner));
        EXPECT_EQ(FindTrayIcon(&owner), nullptr);
    }
    EXPECT_FALSE(UpdateTrayIcon(&owner, ColourIcon(*wxRED)));
}

TEST_F(TrayTest, CopyMenuKeepsItemsSeparatorsAndSubmenus)
{
    std::unique_ptr<wxMenu> menu = TrayMenu();
    std::unique_ptr<wxMenu> copy(CopyMenu(menu.get()));
    struct Row {
        int id;  // -1: the copy's own id for a submenu item
        const char* label;
        const char* help;
        wxItemKind kind;
        bool submenu;
        bool bitmap;
    } rows[] = {
        {1011, "Contacts", "the contacts page", wxITEM_NORMAL, false, false},
        {0, "", "", wxITEM_SEPARATOR, false, false},
        {-1, "Status", "the status", wxITEM_NORMAL, true, false},
        {0, "", "", wxITEM_SEPARATOR, false, false},
        {1029, "Exit\tCtrl+Q", "leave", wxITEM_NORMAL, false, true},
    };
    ASSERT_EQ(copy->GetMenuItemCount(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const wxMenuItem* item = copy->FindItemByPosition(i);
        const Row& row = rows[i];
        EXPECT_EQ(item->GetKind(), row.kind) << i;
        if (row.kind == wxITEM_SEPARATOR)
            continue;
        if (row.id >= 0)
            EXPECT_EQ(item->GetId(), row.id) << i;
        EXPECT_EQ(ToUtf8(item->GetItemLabel()), row.label) << i;
        EXPECT_EQ(ToUtf8(item->GetHelp()), row.help) << i;
        EXPECT_EQ(item->GetSubMenu() != nullptr, row.submenu) << i;
        EXPECT_EQ(item->GetBitmap().IsOk(), row.bitmap) << i;
    }
    const wxMenu* status = copy->FindItemByPosition(2)->GetSubMenu();
    ASSERT_NE(status, menu->FindItemByPosition(2)->GetSubMenu()) << "the submenu is copied too";
    ASSERT_EQ(status->GetMenuItemCount(), 2u);
    EXPECT_EQ(status->FindItemByPosition(0)->GetId(), 1020);
    EXPECT_EQ(status->FindItemByPosition(1)->GetId(), 1022);
    EXPECT_EQ(status->FindItemByPosition(1)->GetKind(), wxITEM_CHECK);
    EXPECT_EQ(ToUtf8(status->FindItemByPosition(1)->GetHelp()), "busy help");
}
