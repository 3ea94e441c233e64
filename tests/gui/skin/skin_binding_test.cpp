// The skin manager's binding of trees to real windows: painting, the mouse
// routed through the root (XTest moves and presses), wheels handed to the
// window under the pointer, look-ups, broadcasts and restrictions with keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "binding_fixture.h"
#include "skin/bitmap.h"
#include "skin/skin_element.h"
#include "skin/skinned_dlg.h"
#include "skin/skinned_frm.h"
#include "skin/skinned_pnl.h"
#include "skin/static.h"

namespace {

// Drives skinned windows with real pointer input and hand-made events, then checks what the
// elements logged, which element is hovered or pressed, and which command ids reached the host.
// SetUp registers the commands and visuals that the markup refers to by name, so trees are built
// after it. Elements wrapped in CLogged share the fixture's one log, where tests look for entries
// and compare their positions, while handlers bound in MainFrame fill posted and hostPresses.
// Input from xdotool takes effect through the event loop, so tests wait with MoveUntil or Until
// before they read any state.
class SkinBinding : public SkinWindowTest {
protected:
    void SetUp() override
    {
        SkinWindowTest::SetUp();
        // A fatal failure or skip in the base SetUp only leaves that function, so it has to be
        // checked again here before more is started.
        if (HasFatalFailure() || IsSkipped())
            return;
        openbox = std::make_unique<COpenbox>();
        ASSERT_TRUE(openbox->WaitReady());
        // T has no entry here, so its id stays 0; the test of a pressed element without a command
        // depends on that.
        for (const auto& [name, id] : std::vector<std::pair<const char*, int>>{{"A", 1201}, {"B", 1202}, {"S", 1203},
                                                                                 {"P", 1204}, {"W", 1206}})
            ASSERT_TRUE(skin->AddCommand(name, id, 0, 0));
        // K is the one command with a key, so a tree holds exactly one accelerator once a K button
        // is added to it.
        ASSERT_TRUE(skin->AddCommand("K", 1008, 'O', wxACCEL_CTRL));
        ASSERT_TRUE(LoadSkin(R"(<Color name="Back" color="#dcdcdc"/><Color name="Blue" color="#3c64c8"/>
            <Color name="Green" color="#3caa46"/><Color name="Red" color="#c83232"/><Color name="Grey" color="#808080"/>
            <Style name="Face" normal="Blue" active="Green" pressed="Red" disabled="Grey"/>
            <Print name="Caption" size="14" font="DejaVu Sans" color="#ffffff"/>)"));
    }
    // A frame showing a tree with A and B (buttons), S (static), P (bitmap) and T (no command).
    CSkinnedFrm* MainFrame(const wxString& title, bool show = true)
    {
        auto* root = MakeElement<CDialog>(R"(<Dialog name="Main" width="300" height="200" brush="Back"/>)");
        root->AddChild(MakeElement<CLogged<CButton>>(
            R"(<Button name="A" text="A" left="20" top="20" width="100" height="50" brush="Face" style="Caption"/>)", &log));
        root->AddChild(MakeElement<CLogged<CButton>>(
            R"(<Button name="B" text="B" left="160" top="20" width="100" height="50" brush="Face" style="Caption"/>)", &log));
        root->AddChild(MakeElement<CLogged<CStatic>>(
            R"(<Static name="S" text="S" left="20" top="100" width="80" height="40" brush="Face" style="Caption"/>)", &log));
        root->AddChild(MakeElement<CLogged<CBitmap>>(
            R"(<Bitmap name="P" left="120" top="100" width="60" height="40" brush="Face"/>)", &log));
        root->AddChild(MakeElement<CLogged<CStatic>>(
            R"(<Static name="T" text="T" left="200" top="100" width="60" height="40" brush="Face" style="Caption"/>)", &log));
        // Takes the finished tree; the tests reach it again through the manager or the frame's
        // GetSkin.
        auto* frame = new CSkinnedFrm(root, nullptr, wxID_ANY, title, wxBORDER_NONE);
        frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { posted.push_back(event.GetId()); });
        // Counts presses that get as far as the window; Skip lets the normal handling of the press
        // go on.
        frame->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
            ++hostPresses;
            event.Skip();
        });
        if (show) {
            frame->Show();
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value.
            EXPECT_TRUE(WaitViewable(std::string(title.utf8_str())));
        }
        return frame;
    }
    // Searches the live tree bound to the host, not the loaded description. The host must be
    // bound: GetSkin gives null for others, and the result is used unchecked.
    CWindow* Element(wxWindow* host, const char* name) { return manager->GetSkin(host)->FindChild(name); }
    // Where the entry sits in the log; -1 when absent.
    int IndexOf(const std::string& entry) const
    {
        // Finds the first occurrence only, so tests clear the log before the step whose order they
        // check.
        auto found = std::find(log.begin(), log.end(), entry);
        return found == log.end() ? -1 : static_cast<int>(found - log.begin());
    }

    std::unique_ptr<COpenbox> openbox;
    // Entries read "<name> <what>", such as "A leave" or "W wheel 120 at 50,40"; elements are
    // given its address.
    MouseLog log;
    // Command ids from wxEVT_BUTTON in order of arrival, so a command sent twice shows up as two
    // entries.
    std::vector<int> posted;
    int hostPresses = 0;
};

// Follows one button through hover, a cancelled press and a completed click, each stage starting
// from the pointer state the last one left.
TEST_F(SkinBinding, ThePointerCrossesPressesAndClicksThroughTheRoot)
{
    CSkinnedFrm* frame = MainFrame("binding crossings");
    CWindow* a = Element(frame, "A");
    CWindow* b = Element(frame, "B");
    // A covers x 20 to 120 and y 20 to 70, so 70,45 is its centre; 210,45 is the centre of B in
    // the same way.
    ASSERT_TRUE(MoveUntil(frame, 70, 45, [&] { return Has(a, kElementHover); }));
    SaveScreenshot(frame, "binding_hover_a");
    // Drops the entries of the first approach, leaving only what the crossing from A to B causes.
    log.clear();
    ASSERT_TRUE(MoveUntil(frame, 210, 45, [&] { return Has(b, kElementHover); }));
    // Leave A, then enter B, before the move itself reaches B.
    ASSERT_GE(IndexOf("A leave"), 0);
    // The check above proves "A leave" is present. As an absent entry gives -1, these two
    // comparisons then also prove that "B enter" and "B motion" were logged.
    EXPECT_LT(IndexOf("A leave"), IndexOf("B enter"));
    EXPECT_LT(IndexOf("B enter"), IndexOf("B motion"));
    EXPECT_FALSE(Has(a, kElementHover));
    EXPECT_EQ(CWindow::GetHoverElement(), b);
    // The lowest elements end at y 140, so 150,180 is over the bare root, which does not count as
    // a hovered element.
    ASSERT_TRUE(MoveUntil(frame, 150, 180, [&] { return CWindow::GetHoverElement() == nullptr; }));
    EXPECT_GE(IndexOf("B leave"), 0);

    // Pressed, dragged out, released outside: no command.
    ASSERT_TRUE(MoveUntil(frame, 70, 45, [&] { return Has(a, kElementHover); }));
    RunShell("xdotool mousedown 1");
    ASSERT_TRUE(Until([&] { return Has(a, kElementPressed); }));
    SaveScreenshot(frame, "binding_pressed_a");
    RunShell("xdotool mousemove " + At(frame, 150, 180));
    // The pressed look goes as soon as the pointer leaves, while the button is still held down.
    ASSERT_TRUE(Until([&] { return !Has(a, kElementPressed); }));
    RunShell("xdotool mouseup 1");
    ASSERT_TRUE(Until([] { return CWindow::GetPressedElement() == nullptr; }));
    // The condition is never true, so the loop runs for the full 200 ms. Without it the check for
    // no command could pass just because a late one had not arrived yet.
    RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(posted.empty());

    // Pressed and released over it: one command.
    ASSERT_TRUE(MoveUntil(frame, 70, 45, [&] { return Has(a, kElementHover); }));
    RunShell("xdotool mousedown 1 mouseup 1");
    ASSERT_TRUE(Until([&] { return !posted.empty(); }));
    // Gives a second command time to arrive; comparing the whole vector then rejects duplicates as
    // well as a wrong id.
    RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(posted, std::vector<int>{1201});
}

// Presses a static, a button and a bitmap in turn and compares the host's count around each press.
TEST_F(SkinBinding, OnlyPressesOnStaticsReachTheHost)
{
    CSkinnedFrm* frame = MainFrame("binding host presses");
    struct Case {
        const char* element;
        // Centre of the element in client coordinates: S covers 20 to 100 by 100 to 140, which
        // gives 60,120.
        wxPoint at;
        bool hostSees;
    } cases[] = {{"S", {60, 120}, true}, {"A", {70, 45}, false}, {"P", {150, 120}, false}};
    for (const Case& c : cases) {
        CWindow* element = Element(frame, c.element);
        ASSERT_TRUE(MoveUntil(frame, c.at.x, c.at.y, [&] { return Has(element, kElementHover); })) << c.element;
        // The count runs on through the cases, so only its growth during this press tells whether
        // the host saw it.
        int before = hostPresses;
        RunShell("xdotool mousedown 1");
        // Waiting for press and release in turn makes sure the press has been handled before the
        // count is read.
        ASSERT_TRUE(Until([&] { return CWindow::GetPressedElement() == element; })) << c.element;
        RunShell("xdotool mouseup 1");
        ASSERT_TRUE(Until([] { return CWindow::GetPressedElement() == nullptr; })) << c.element;
        EXPECT_EQ(hostPresses > before, c.hostSees) << c.element;
        // Away, so the next press is no double click on the same spot.
        ASSERT_TRUE(MoveUntil(frame, 150, 180, [&] { return CWindow::GetHoverElement() == nullptr; }));
    }
}

// Drags from T across two buttons with the mouse button held, and expects T to keep both the hover
// and the events until release.
TEST_F(SkinBinding, APressedElementWithoutCommandGetsEveryEvent)
{
    CSkinnedFrm* frame = MainFrame("binding thumb");
    CWindow* thumb = Element(frame, "T");
    ASSERT_EQ(thumb->GetId(), 0);
    ASSERT_TRUE(MoveUntil(frame, 230, 120, [&] { return Has(thumb, kElementHover); }));
    RunShell("xdotool mousedown 1");
    ASSERT_TRUE(Until([&] { return CWindow::GetPressedElement() == thumb; }));
    // Cleared after the press, so that the approach to T does not supply the motion entries waited
    // for below.
    log.clear();
    // Dragged over B and over A: neither hears of it, the thumb gets the moves.
    RunShell("xdotool mousemove " + At(frame, 210, 45));
    ASSERT_TRUE(Until([&] { return IndexOf("T motion") >= 0; }));
    RunShell("xdotool mousemove " + At(frame, 70, 45));
    // The stop over B logged at least one motion; a second is awaited here as a sign that the drag
    // went on.
    ASSERT_TRUE(Until([&] { return std::count(log.begin(), log.end(), "T motion") >= 2; }));
    // The pointer is over A by now, yet the hover has not moved there.
    EXPECT_EQ(CWindow::GetHoverElement(), thumb);
    RunShell("xdotool mouseup 1");
    ASSERT_TRUE(Until([&] { return IndexOf("T up") >= 0; }));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The log is not empty here, since "T up" was just found in it.
    for (const std::string& entry : log)
        EXPECT_EQ(entry.rfind("T ", 0), 0u) << entry;
    EXPECT_TRUE(posted.empty());
}

// First sends made-up wheel events to the wrong window, where rotation and position can be set
// exactly, then turns the real wheel over the right one.
TEST_F(SkinBinding, AWheelTurnGoesToTheSkinnedWindowUnderThePointer)
{
    CSkinnedFrm* first = MainFrame("binding wheel first");
    auto* root = MakeElement<CDialog>(R"(<Dialog name="Second" width="200" height="120" brush="Back"/>)");
    root->AddChild(MakeElement<CLogged<CStatic>>(
        R"(<Static name="W" text="W" left="20" top="20" width="160" height="80" brush="Face" style="Caption"/>)", &log));
    auto* second = new CSkinnedFrm(root, nullptr, wxID_ANY, "binding wheel second", wxBORDER_NONE);
    second->Show();
    ASSERT_TRUE(WaitViewable("binding wheel second"));
    // With both windows at one position, translated and untranslated coordinates would be equal
    // and the test could not tell them apart.
    ASSERT_TRUE(Until([&] { return second->GetScreenPosition() != first->GetScreenPosition(); }));
    SaveScreenshot(nullptr, "binding_two_windows");

    // Received by the first window with the pointer over the second: handed
    // over in the second's coordinates, in whole notches.
    wxPoint over = second->ClientToScreen(wxPoint(50, 40));
    // The turns share one running remainder, so their order matters. With a delta of 120, the
    // first 60 is half a notch and is held back, the second completes 120, -240 passes as two
    // notches in one event, and -30 is held back again.
    struct Turn {
        int rotation;
        const char* delivered;  // empty: nothing yet
    } turns[] = {{60, ""}, {60, "W wheel 120 at 50,40"}, {-240, "W wheel -240 at 50,40"}, {-30, ""}};
    for (const Turn& turn : turns) {
        log.clear();
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.m_wheelRotation = turn.rotation;
        wheel.m_wheelDelta = 120;
        wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
        // The position is relative to the receiving window, as in a real event. Going through the
        // screen to the second window must give 50,40 again.
        wheel.SetPosition(first->ScreenToClient(over));
        wheel.SetEventObject(first);
        // ProcessEvent runs the handlers before it returns, so the log can be read at once without
        // the event loop.
        first->GetEventHandler()->ProcessEvent(wheel);
        // Stays empty when no wheel entry was logged, which is how the table writes "nothing yet".
        std::string wheelEntry;
        for (const std::string& entry : log)
            if (entry.find("wheel") != std::string::npos)
                wheelEntry = entry;
        EXPECT_EQ(wheelEntry, turn.delivered) << turn.rotation;
        // W is the only logged element of the second window, so any other initial would mean the
        // first window's tree heard the turn.
        EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& e) { return e[0] != 'W'; }));
    }

    // A real wheel turn over the second window reaches its tree as whole notches.
    CWindow* w = Element(second, "W");
    ASSERT_TRUE(MoveUntil(second, 100, 60, [&] { return Has(w, kElementHover); }));
    log.clear();
    // X button 4 is the wheel turned up, hence the positive rotation expected below.
    RunShell("xdotool click 4");
    ASSERT_TRUE(Until([&] {
        // Compares only the start of the entry, leaving the coordinates of the real pointer open.
        return std::any_of(log.begin(), log.end(), [](const std::string& e) { return e.rfind("W wheel 120", 0) == 0; });
    }));
}

// Asks the manager in both directions, window to tree and element to window, before and after a
// panel is detached.
TEST_F(SkinBinding, LookUpsFindTreesAndHostsUntilDetached)
{
    CSkinnedFrm* first = MainFrame("binding look-ups");
    auto* other = new wxWindow(first, wxID_ANY);  // never bound
    EXPECT_EQ(manager->GetSkin(other), nullptr);
    EXPECT_EQ(manager->GetSkin(first), first->GetSkin());
    EXPECT_EQ(manager->GetHost(Element(first, "B")), first);
    auto* root = MakeElement<CDialog>(R"(<Dialog name="Panel" width="100" height="50" brush="Back"/>)");
    root->AddChild(MakeElement<CStatic>(R"(<Static name="Inside" width="10" height="10"/>)"));
    // The constructor binds the panel itself: the manager knows it below with no further call.
    auto* panel = new CSkinnedPnl(root, first, wxID_ANY, "a page", 0);
    EXPECT_EQ(panel->GetLabel(), "a page");
    EXPECT_EQ(manager->GetSkin(panel), root);
    // A nested element leads to its host too, not just the root.
    EXPECT_EQ(manager->GetHost(root->FindChild("Inside")), panel);
    EXPECT_EQ(manager->GetSkin(first), first->GetSkin());  // not the last attached
    EXPECT_EQ(manager->FindElementOfSkin(root), manager->FindElement(panel));
    // Detaching ends the binding but leaves the tree alive, as root is still searched below.
    manager->Detach(panel);
    EXPECT_EQ(manager->GetSkin(panel), nullptr);
    EXPECT_EQ(manager->GetHost(root->FindChild("Inside")), nullptr);
    manager->Detach(panel);  // unknown by now: nothing
    manager->Detach(other);
    EXPECT_EQ(manager->GetSkin(first), first->GetSkin());
}

// Counts arrivals per window and uses the stay-on-top flag to see that the broadcast's value was
// acted on.
TEST_F(SkinBinding, BroadcastsReachEveryTopLevelWindowOnceAndNoPanel)
{
    // Bound windows hear broadcasts whether they are shown or not.
    CSkinnedFrm* frame = MainFrame("broadcast frame", false);
    auto* dialog = new CSkinnedDlg(MakeElement<CDialog>(R"(<Dialog name="D" width="120" height="80" brush="Back"/>)"),
                                   nullptr, wxID_ANY, "broadcast dialog", wxBORDER_NONE);
    auto* panel = new CSkinnedPnl(MakeElement<CDialog>(R"(<Dialog name="Pnl" width="50" height="30" brush="Blue"/>)"),
                                  frame, wxID_ANY, wxPoint(0, 150), wxSize(50, 30), 0);
    std::map<wxWindow*, int> received;
    for (wxWindow* window : std::vector<wxWindow*>{frame, dialog, panel})
        window->Bind(EVT_SKIN_BROADCAST, [&received, window](wxCommandEvent& event) {
            ++received[window];
            EXPECT_EQ(event.GetId(), wxID_ANY);
            // Handlers bound later run first, and one that does not skip ends the processing;
            // skipping lets the window's own handling follow.
            event.Skip();
        });
    manager->Broadcast(1);
    EXPECT_EQ(received[frame], 1);
    EXPECT_EQ(received[dialog], 1);
    // The panel has a skin of its own but is a child of the frame. Indexing the map yields 0 for a
    // window that was never counted.
    EXPECT_EQ(received[panel], 0);
    EXPECT_TRUE(frame->HasFlag(wxSTAY_ON_TOP));
    EXPECT_TRUE(dialog->HasFlag(wxSTAY_ON_TOP));
    manager->Broadcast(0);
    EXPECT_FALSE(frame->HasFlag(wxSTAY_ON_TOP));
    EXPECT_FALSE(dialog->HasFlag(wxSTAY_ON_TOP));
}

// Restricts a command while a window holding its element already exists, then lifts the
// restriction again.
TEST_F(SkinBinding, RestrictedCommandsLoseTheirKeysInOpenWindows)
{
    CSkinnedFrm* frame = MainFrame("binding restrictions", false);
    CWindow* keyed = MakeElement<CButton>(
        R"(<Button name="K" text="K" left="20" top="150" width="100" height="40" brush="Face" style="Caption"/>)");
    // Added to the frame's live tree after loading, so the restriction has to reach open windows
    // and not only stored descriptions.
    frame->GetSkin()->AddChild(keyed);
    ASSERT_EQ(keyed->GetId(), 1008);
    // Collects into a fresh vector on every call, so the counts before, during and after the
    // restriction are independent.
    auto keysOf = [](CWindow* root) {
        std::vector<wxAcceleratorEntry> entries;
        CSkin::CollectAccelerators(root, entries);
        return entries.size();
    };
    ASSERT_EQ(keysOf(frame->GetSkin()), 1u);
    // The settings switch the command off through the restriction hook: the
    // open window's element is restricted and its key collected no more.
    ApplyRestrictions("options");
    EXPECT_FALSE(keyed->IsEnabled());
    EXPECT_EQ(keysOf(frame->GetSkin()), 0u);
    frame->Show();
    ASSERT_TRUE(WaitViewable("binding restrictions"));
    SaveScreenshot(frame, "binding_restricted");
    // An empty setting restricts nothing, so the element is enabled again and its key is collected
    // once more.
    ApplyRestrictions("");
    EXPECT_TRUE(keyed->IsEnabled());
    EXPECT_EQ(keysOf(frame->GetSkin()), 1u);
}

}  // namespace
