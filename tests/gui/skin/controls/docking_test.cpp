// Moving, resizing and docking skinned windows under openbox, with the
// pointer driven by xdotool: move-only windows, edge resizing down to the
// minimum, presses below the drag threshold, and a page dragged out of the
// main window into a floating container and dropped back.
#include <gtest/gtest.h>
#include <wx/panel.h>

#include "gui/skin/controls_fixture.h"
#include "skin/command_events.h"
#include "skin/dock_element.h"
#include "skin/drag_element.h"
#include "skin/drag_manager.h"
#include "skin/float_container.h"
#include "skin/skinned_frm.h"
#include "skin/skinned_pnl.h"
#include "skin/static.h"

namespace {

class Docking : public SkinWindowTest {
protected:
    void SetUp() override
    {
        SkinWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        openbox = StartOpenbox();
        ASSERT_TRUE(openbox);
        drags = std::make_unique<CDragManager>();
        ASSERT_TRUE(skin->AddCommand("Tap", 1800, 0, 0));
        ASSERT_TRUE(LoadSkin(R"(<Color name="Back" color="#dcdcdc"/><Color name="Blue" color="#3c64c8"/>
            <Color name="Green" color="#3caa46"/><Color name="Dark" color="#404040"/>
            <Print name="Caption" size="12" font="DejaVu Sans" color="#ffffff"/>
            <Dialog name="Dialog.Docker" width="240" height="300" brush="Dark">
              <Static name="Window.Caption" left="0" top="0" width="240" height="24" style="Caption"/>
              <Static name="Dock.Area" left="4" top="28" right="4" bottom="4"/>
            </Dialog>)"));
    }
    void TearDown() override
    {
        SkinWindowTest::TearDown();
        drags.reset();
    }
    // A frame over a root read from `xml`, with one child read from `child` when given.
    CSkinnedFrm* Frame(const std::string& xml, const wxString& title, const wxPoint& at, const std::string& child = "")
    {
        CWindow* root = MakeElement<CDialog>(xml);
        if (!child.empty())
            root->AddChild(MakeElement<CWindow>(child));
        auto* frame = new CSkinnedFrm(root, nullptr, wxID_ANY, title, wxBORDER_NONE);
        frame->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
            ++hostPresses;
            event.Skip();
        });
        frame->Move(at);
        frame->Show();
        EXPECT_TRUE(WaitViewable(std::string(title.utf8_str())));
        return frame;
    }
    // Presses at a client point, moves by steps to another, and releases.
    static void Drag(wxWindow* window, wxPoint from, wxPoint to, int steps = 6)
    {
        wxPoint start = window->ClientToScreen(from);
        wxPoint end = start + (to - from);
        // The pointer is seen over the window before the press, so the press lands there.
        RunShell("xdotool mousemove " + std::to_string(start.x) + " " + std::to_string(start.y));
        RunEventLoopUntil([&] { return wxGetMousePosition() == start; }, std::chrono::seconds(5));
        RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(100));
        RunShell("xdotool mousedown 1");
        RunEventLoopUntil([window] { return CDragElement::GetPressedWindow() == window; }, std::chrono::seconds(5));
        for (int i = 1; i <= steps; ++i) {
            wxPoint p = start + wxPoint((end.x - start.x) * i / steps, (end.y - start.y) * i / steps);
            RunShell("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
            RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(60));
        }
    }
    static void Release()
    {
        RunShell("xdotool mouseup 1");
        RunEventLoopUntil([] { return CDragElement::GetPressedWindow() == nullptr; }, std::chrono::seconds(5));
        RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(150));
    }

    std::unique_ptr<COpenbox> openbox;
    std::unique_ptr<CDragManager> drags;
    int hostPresses = 0;
};

TEST_F(Docking, WindowsMoveAndSizeableOnesResizeByTheirEdges)
{
    CSkinnedFrm* plain = Frame(R"(<Dialog name="Plain" width="200" height="150" brush="Blue"/>)", "plain window", {100, 100});
    CDragElement* plainDrag = drags->FindDragElement(plain);
    ASSERT_TRUE(plainDrag);
    EXPECT_EQ(plainDrag->GetEdge(), 0);
    // Not sizeable: its edges only move it.
    EXPECT_EQ(plainDrag->ActionAt(wxPoint(2, 2)), DragAction::Move);
    wxPoint before = plain->GetPosition();
    Drag(plain, {100, 75}, {140, 105});
    Release();
    EXPECT_EQ(plain->GetPosition(), before + wxPoint(40, 30));
    EXPECT_EQ(plain->GetSize(), wxSize(200, 150));

    // Below the drag threshold: neither moved nor dragged, and the press still reaches the window.
    before = plain->GetPosition();
    int presses = hostPresses;
    Drag(plain, {100, 75}, {105, 75}, 2);
    EXPECT_FALSE(CDragElement::IsDragging());
    Release();
    EXPECT_EQ(plain->GetPosition(), before);
    EXPECT_GT(hostPresses, presses);

    CSkinnedFrm* sized =
        Frame(R"(<Dialog name="Sized" width="300" height="200" brush="Green" sizeable="1"/>)", "sized window", {500, 300});
    sized->SetMinSize(wxSize(150, 100));
    CDragElement* sizedDrag = drags->FindDragElement(sized);
    ASSERT_TRUE(sizedDrag);
    EXPECT_EQ(sizedDrag->GetEdge(), 8);
    // A press 3 pixels in from the left and the top starts a top-left resize.
    RunShell("xdotool mousemove " + At(sized, 3, 3) + " mousedown 1");
    ASSERT_TRUE(Until([&] { return CDragElement::GetPressedWindow() == sized; }));
    EXPECT_EQ(CDragElement::GetAction(), DragAction::SizeTopLeft);
    EXPECT_EQ(CDragElement::GetActionCursor(), wxCURSOR_SIZENWSE);
    Release();

    // The right edge dragged to the left: 148 pixels leave right - left = 151, the last
    // extent above the minimum (150); 100 more change nothing.
    wxRect start = sized->GetScreenRect();
    Drag(sized, {297, 100}, {297 - 148, 100}, 4);
    EXPECT_EQ(CDragElement::GetAction(), DragAction::SizeRight);
    ASSERT_TRUE(Until([&] { return sized->GetSize().x == 152; }));
    wxPoint now = wxGetMousePosition();
    RunShell("xdotool mousemove " + std::to_string(now.x - 100) + " " + std::to_string(now.y));
    Until([] { return false; }, 1);
    SaveScreenshot(nullptr, "docking_shrunk");
    EXPECT_EQ(sized->GetSize().x, 152);
    EXPECT_EQ(sized->GetScreenPosition(), start.GetPosition());
    // Back to the right: it grows only once the pointer passes where it stopped.
    RunShell("xdotool mousemove " + std::to_string(now.x - 50) + " " + std::to_string(now.y));
    Until([] { return false; }, 1);
    EXPECT_EQ(sized->GetSize().x, 152);
    RunShell("xdotool mousemove " + std::to_string(now.x + 100) + " " + std::to_string(now.y));
    ASSERT_TRUE(Until([&] { return sized->GetSize().x > 152; }));
    Release();
    EXPECT_EQ(sized->GetSize().x, 300 - 148 + 100);
}

// A moved window ends where the pointer puts it, whatever place the toolkit
// last heard of: here it hears of the place before the move, as it does
// when the window manager's reports come late on a busy machine.
TEST_F(Docking, AMovedWindowStaysUnderThePointerWhenItsPlaceIsReportedLate)
{
    CSkinnedFrm* plain = Frame(R"(<Dialog name="Plain" width="200" height="150" brush="Blue"/>)", "late window", {100, 100});
    const wxPoint before = plain->GetPosition();
    Drag(plain, {100, 75}, {140, 105}, 4);
    ASSERT_TRUE(CDragElement::IsDragging());
    plain->Move(before);
    const wxPoint pointer = wxGetMousePosition() + wxPoint(40, 0);
    RunShell("xdotool mousemove " + std::to_string(pointer.x) + " " + std::to_string(pointer.y));
    RunEventLoopUntil([&] { return wxGetMousePosition() == pointer; }, std::chrono::seconds(5));
    Release();
    EXPECT_TRUE(Until([&] { return plain->GetPosition() == before + wxPoint(80, 30); }))
        << "at " << plain->GetPosition().x << "," << plain->GetPosition().y;
}

TEST_F(Docking, APageFloatsOutAndDocksBack)
{
    CSkinnedFrm* main = Frame(R"(<Dialog name="Dialog.Phone" width="320" height="420" brush="Back"/>)", "docking main",
                              {100, 100}, R"(<Window name="Dock.Area" left="10" top="40" width="300" height="360"/>)");
    CDockElement dock(main);
    CWindow* area = main->GetSkin()->FindChild("Dock.Area");
    dock.SetRect(area->GetAbsoluteRect(), main->GetScreenRect());
    auto* contactsSkin = MakeElement<CDialog>(R"(<Dialog name="Dialog.Contact" width="300" height="360" brush="Blue"/>)");
    contactsSkin->AddChild(
        MakeElement<CStatic>(R"(<Static name="Tap" text="contacts" left="20" top="20" width="120" height="30" style="Caption"/>)"));
    auto* contacts = new CSkinnedPnl(contactsSkin, main, wxID_ANY, "Contacts", 0);
    auto* history = new CSkinnedPnl(MakeElement<CDialog>(R"(<Dialog name="Dialog.History" width="300" height="360" brush="Green"/>)"),
                                    main, wxID_ANY, "History", 0);
    dock.AddPanel(contacts);
    dock.AddPanel(history);
    EXPECT_TRUE(dock.Holds(contacts) && dock.Holds(history));
    wxWindow* first = dock.GetShown();
    ASSERT_TRUE(first);
    wxWindow* second = first == contacts ? history : contacts;
    EXPECT_FALSE(second->IsShown());
    EXPECT_EQ(first->GetRect(), area->GetAbsoluteRect());
    SaveScreenshot(main, "docking_docked");

    // A move below the threshold does not undock.
    Drag(first, {150, 200}, {154, 200}, 2);
    Release();
    EXPECT_EQ(first->GetParent(), main);
    EXPECT_TRUE(dock.Holds(first));

    // Dragged out: a "Dialog.Docker" container opens with the page at "Dock.Area"; the area shows the other page.
    Drag(first, {150, 200}, {150 + 500, 200 + 60}, 12);
    auto* container = dynamic_cast<CFloatContainer*>(first->GetParent());
    ASSERT_TRUE(container);
    EXPECT_EQ(container->GetMinSize(), wxSize(200, 350));
    EXPECT_EQ(container->GetPanel(), first);
    EXPECT_EQ(first->GetRect(), container->GetSkin()->FindChild("Dock.Area")->GetAbsoluteRect());
    EXPECT_EQ(container->GetSkin()->FindChild("Window.Caption")->GetText(), first->GetLabel());
    EXPECT_FALSE(dock.Holds(first));
    EXPECT_EQ(dock.GetShown(), second);
    EXPECT_TRUE(second->IsShown());
    Release();
    // Released away from the main window: it keeps floating, beside it.
    EXPECT_EQ(first->GetParent(), container);
    EXPECT_FALSE(container->GetScreenRect().Intersects(main->GetScreenRect()));
    SaveScreenshot(nullptr, "docking_floating");

    // 1155 raises the container.
    main->Raise();
    PostCommandInt(container, kCommandRaiseFloating, 0);
    Until([] { return false; }, 1);

    // Dropped on the main window it docks again and its container goes.
    // Both places come from the X server: the toolkit's idea of where a frame is
    // lags behind the window manager's moves, and so would the drop rectangle.
    dock.SetRect(area->GetAbsoluteRect(), wxRect(main->ClientToScreen(wxPoint(0, 0)), main->GetSize()));
    wxPoint over = main->ClientToScreen(wxPoint(160, 200)) - first->ClientToScreen(wxPoint(0, 0));
    Drag(first, {100, 100}, wxPoint(100, 100) + over, 12);
    Release();
    ASSERT_TRUE(Until([&] { return first->GetParent() == main; }));
    EXPECT_TRUE(dock.Holds(first));
    EXPECT_EQ(dock.GetShown(), first);
    EXPECT_FALSE(second->IsShown());
    ASSERT_TRUE(Until([&] {
        wxTheApp->ProcessIdle();
        return std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), container) == wxTopLevelWindows.end();
    }));
    SaveScreenshot(main, "docking_redocked");
}

}  // namespace
