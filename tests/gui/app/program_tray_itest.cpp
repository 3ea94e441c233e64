// The program's tray icon in a real notification area (trayer under openbox): on a desktop the icon sits in
// the panel, a click hides the main window and the next one brings it back to the front, and the icon's
// menu, the skin's tray menu, ends the program.
#include "program_fixture.h"
#include "tray_panel.h"

namespace {

// The X window id in the form xwininfo prints it.
std::string HexId(unsigned long id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

}  // namespace

TEST_F(ProgramTest, OnADesktopTheTrayIconHidesAndRaisesTheWindowAndItsMenuExits)
{
    REQUIRE_PROGRAMS("trayer");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::unique_ptr<Display, int (*)(Display*)> closer(display, XCloseDisplay);
    PeerProcess trayer;
    ASSERT_TRUE(trayer.Start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                              "32", "--SetDockType", "true", "--transparent", "false", "--tint", "0xffffff"},
                             (dir.Path() / "trayer.log").string()));
    const Atom selection =
        XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display))).c_str(), 0);
    ASSERT_TRUE(WaitFor([&] { return XGetSelectionOwner(display, selection) != 0; }, std::chrono::seconds(30)))
        << trayer.Output();

    WriteConfig();
    ProgramRun run;
    ASSERT_TRUE(Start(run, {}, {"GNOME_DESKTOP_SESSION_ID=this-is-deprecated"}));
    XWindowInfo window = WaitWindow(kMainTitle);
    ASSERT_TRUE(window.viewable) << Log();
    std::vector<wxRect> icons;
    ASSERT_TRUE(WaitFor(
        [&] {
            icons = TrayIcons(display);
            return icons.size() == 1;
        },
        std::chrono::seconds(30)))
        << RunShell("xwininfo -root -tree");
    const wxRect icon = icons[0];
    const std::string middle =
        std::to_string(icon.x + icon.width / 2) + " " + std::to_string(icon.y + icon.height / 2);
    SaveScreenArea(wxRect(icon.x - 40, 0, icon.width + 80, 40), "program_tray_icon");

    // A click hides the window; the next shows it again as the active window.
    RunShell("xdotool mousemove " + middle + " click 1");
    EXPECT_TRUE(WaitFor([&] { return !FindXWindow(kMainTitle).viewable; }, std::chrono::seconds(20)))
        << "the window stays";
    RunShell("xdotool mousemove " + middle + " click 1");
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string active = RunShell("xdotool getactivewindow 2>/dev/null");
            return FindXWindow(kMainTitle).viewable && HexId(std::strtoul(active.c_str(), nullptr, 10)) == window.id;
        },
        std::chrono::seconds(20)))
        << "the window is not back in front";

    // The right button brings the tray menu (far taller than the icon's tooltip); its last item exits.
    RunShell("xdotool mousemove " + middle + " click 3");
    wxRect menu;
    ASSERT_TRUE(WaitFor(
        [&] {
            // Drawn once its middle is no longer the black of the empty screen.
            for (const wxRect& popup : Popups(display)) {
                const wxColour middle = ScreenPixel(wxPoint(popup.x + popup.width / 2, popup.y + popup.height / 2));
                if (popup.height > 100 && middle.Red() + middle.Green() + middle.Blue() > 60)
                    menu = popup;
            }
            return !menu.IsEmpty();
        },
        std::chrono::seconds(20)))
        << "no tray menu";
    SaveScreenArea(menu, "program_tray_menu");
    RunShell("xdotool key Up Return");
    EXPECT_EQ(run.WaitExit(std::chrono::seconds(30)), 0) << Log();
    trayer.Stop();
}
