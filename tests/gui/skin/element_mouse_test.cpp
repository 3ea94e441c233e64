// Hover, press and click of elements in a real window driven by xdotool, and
// the command events they post.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "desktop_fixture.h"
#include "skin/command_events.h"
#include "skin/element_functions.h"
#include "skin/element_ref.h"
#include "skin_fixture.h"

namespace {

// Drives a skin button in a real window with xdotool and checks its hover and pressed flags and
// the command events it posts. The fixture loads a skin with the button nested three dialogs deep,
// shows it in a host window and records each button event in a list. The tests move or click the
// pointer, then run the event loop until a flag or the list changes, because input and posted
// events are handled only while the loop runs. Other tests post events directly, from the main
// thread or a worker.
struct Posted {
    int id;
    wxString text;
    void* element;
    CWindow* live;  // the element as a reference made from the event finds it
};

class ElementMouse : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        REQUIRE_GUI_TOOLKIT();
        REQUIRE_PROGRAMS("xdotool", "xwininfo");
        CRecordingVisual::Add("Blue", wxColour(40, 90, 200));
        CRecordingVisual::Add("Green", wxColour(40, 170, 60));
        CRecordingVisual::Add("Red", wxColour(200, 40, 40));
        CRecordingVisual::Add("Back", wxColour(230, 230, 230));
        // The command has the same name as the button, and its id 1234 is what the button's click
        // event must carry.
        ASSERT_TRUE(skin->AddCommand("Deep", 1234, 0, 0));
        ASSERT_TRUE(LoadSkin(R"(<Style name="Face" normal="Blue" active="Green" pressed="Red"/><Dialog name="D" width="300" height="200" brush="Back">
            <Dialog name="L1" left="20" top="20" width="260" height="160">
              <Dialog name="L2" left="10" top="10" width="200" height="120">
                <Button name="Deep" brush="Face" extra="payload" left="40" top="30" width="100" height="50"/>
              </Dialog></Dialog></Dialog>)"));
        // The fixture owns the tree; the host and `deep` only point into it, so the tree has to
        // outlive the window.
        root.reset(CSkin::CreateWindow("D"));
        deep = root->FindChild("Deep");
        host = new CTestHost(root.get(), wxSize(300, 200), "element mouse");
        // Bound without an id, so it also catches the ids 7 and 8 posted directly. The reference
        // is resolved while the event is handled, which shows whether the element is still in the
        // tree at that moment.
        host->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
            posted.push_back({event.GetId(), event.GetString(), event.GetClientData(), CElementRef(event).Get()});
        });
        host->ShowFrame();
        ASSERT_TRUE(WaitViewable("element mouse"));
        ASSERT_TRUE(host->WaitPainted());
    }
    void TearDown() override
    {
        // Teardown also runs when setup stopped early, and then there may be no host.
        if (host)
            host->Close();
        // The condition is never true, so the loop runs for the full 50 ms. This lets the closed
        // window go away before the tree it shows is freed.
        RunEventLoopUntil([] { return false; }, std::chrono::milliseconds(50));
        root.reset();
        SkinTest::TearDown();
    }
    // Screen coordinates of a point in the host's client area.
    std::string At(int x, int y)
    {
        // xdotool moves the pointer in screen coordinates, so the window's position on the desktop
        // has to be added.
        wxPoint p = host->ClientToScreen(wxPoint(x, y));
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
    bool Until(const std::function<bool()>& done) { return RunEventLoopUntil(done, std::chrono::seconds(10)); }
    // The first move into the element: a window just mapped may miss a
    // pointer event, so the move is repeated until the element sees it.
    bool Hover(int x, int y)
    {
        for (int attempt = 0; attempt < 60; ++attempt) {
            // The x position alternates by one pixel, because moving the pointer to where it
            // already is would produce no motion event. With 60 attempts of 250 ms each, it gives
            // up after about 15 seconds.
            RunShell("xdotool mousemove " + At(x + attempt % 2, y));
            if (RunEventLoopUntil([this] { return Has(kElementHover); }, std::chrono::milliseconds(250)))
                return true;
        }
        return false;
    }
    // Reads the live element, so it must not be called once a test has deleted the button and set
    // `deep` to null.
    bool Has(uint64_t bit) const { return (deep->GetFlags() & bit) != 0; }

    std::unique_ptr<CWindow> root;
    CWindow* deep = nullptr;
    CTestHost* host = nullptr;
    std::vector<Posted> posted;
};

// Deep sits at (70, 60) to (170, 110) in the host: blue, green under the mouse, red while pressed.
TEST_F(ElementMouse, DownLeaveEnterUpClicksOnceThreeLevelsDeep)
{
    ASSERT_TRUE(Hover(120, 80));
    SaveScreenshot(host, "element_hover");
    RunShell("xdotool mousedown 1");
    ASSERT_TRUE(Until([this] { return Has(kElementPressed); }));
    SaveScreenshot(host, "element_pressed");
    RunShell("xdotool mousemove " + At(250, 180));
    // Leaving with the button held clears both flags, yet the press is remembered: coming back
    // sets the pressed flag again without a new mouse down.
    ASSERT_TRUE(Until([this] { return !Has(kElementPressed) && !Has(kElementHover); }));
    SaveScreenshot(host, "element_left_while_pressed");
    RunShell("xdotool mousemove " + At(100, 70));
    ASSERT_TRUE(Until([this] { return Has(kElementPressed); })) << "pressed again on re-entry";
    RunShell("xdotool mouseup 1");
    ASSERT_TRUE(Until([this] { return posted.size() == 1; }));
    // Keeps the loop running for another 300 ms, so that a second click event would have time to
    // arrive.
    EXPECT_FALSE(RunEventLoopUntil([this] { return posted.size() > 1; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(posted[0].id, 1234);
    EXPECT_EQ(posted[0].text, "payload");
    EXPECT_EQ(posted[0].element, deep);
    EXPECT_EQ(posted[0].live, deep);
    EXPECT_EQ(CWindow::GetPressedElement(), nullptr);
}

TEST_F(ElementMouse, ReleaseOutsideOrLostCaptureClicksNothing)
{
    ASSERT_TRUE(Hover(120, 80));
    RunShell("xdotool mousedown 1");
    ASSERT_TRUE(Until([this] { return Has(kElementPressed); }));
    RunShell("xdotool mousemove " + At(250, 180));
    ASSERT_TRUE(Until([this] { return !Has(kElementPressed); }));
    RunShell("xdotool mouseup 1");
    // Waits until the release has been handled, so that the next press starts from a clean state.
    ASSERT_TRUE(Until([] { return CWindow::GetPressedElement() == nullptr; }));

    // The capture taken away while the button is down: the press is forgotten, nothing clicks.
    ASSERT_TRUE(Hover(120, 80));
    RunShell("xdotool mousedown 1");
    ASSERT_TRUE(Until([this] { return Has(kElementPressed); }));
    wxMouseCaptureLostEvent lost(host->GetId());
    lost.SetEventObject(host);
    // The event is handled inside this call, so the checks below need no event loop.
    host->ProcessWindowEvent(lost);
    EXPECT_FALSE(Has(kElementPressed));
    EXPECT_EQ(CWindow::GetPressedElement(), nullptr);
    RunShell("xdotool mouseup 1");
    // The list is never emptied in this test, so this one check covers both the release outside
    // and the lost capture.
    EXPECT_FALSE(RunEventLoopUntil([this] { return !posted.empty(); }, std::chrono::milliseconds(500)));
    // The loss was only simulated by an event, so the host may still hold the real capture.
    if (host->HasCapture())
        host->ReleaseMouse();
}

TEST_F(ElementMouse, AnEventsElementIsNullOnceItLeftTheTree)
{
    // Posted for the element, which goes away before the event is handled (a list refilled).
    ClickElement(host, deep);
    // Removing the child hands it back to the caller, who deletes it. The click event is still
    // waiting in the queue at this point.
    delete deep->GetParent()->RemoveChild(deep);
    deep = nullptr;
    ASSERT_TRUE(Until([this] { return posted.size() == 1; }));
    // The event still carries the old address of the deleted element, so it may be compared but
    // not dereferenced. The reference gives null instead.
    EXPECT_NE(posted[0].element, nullptr);
    EXPECT_EQ(posted[0].live, nullptr);
}

TEST_F(ElementMouse, CommandsPostedFromAnyThreadArriveOnTheGuiThread)
{
    // Ids of zero or below and a null window post nothing. The worker thread is joined before the
    // loop runs, so its event has to wait in the queue after the thread has ended.
    struct Case {
        const char* name;
        std::function<void()> post;
        bool arrives;
    } cases[] = {
        {"int with id 0", [this] { PostCommandInt(host, 0, 5); }, false},
        {"negative id", [this] { PostCommandString(host, -3, "x"); }, false},
        {"no window", [] { PostCommandText(nullptr, 7, "x"); }, false},
        {"text", [this] { PostCommandText(host, 7, "hello"); }, true},
        {"from a worker thread", [this] { std::thread([this] { PostCommandData(host, 8, this); }).join(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        c.post();
        // An expected event ends the wait as soon as it arrives, within 5 seconds at most. Proving
        // that nothing comes costs the full 300 ms.
        EXPECT_EQ(RunEventLoopUntil([this] { return !posted.empty(); }, std::chrono::milliseconds(c.arrives ? 5000 : 300)),
                  c.arrives);
    }
}

}  // namespace
