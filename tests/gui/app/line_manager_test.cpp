// The line buttons: which picture each line shows, and what a click on a line does to the calls.
#include <gtest/gtest.h>

#include "app/line_manager.h"
#include "call_pages_fixture.h"
#include "skin/skin.h"

namespace {

// Four line buttons and one colour per line state.
constexpr const char* kLines = R"(
    <Color name="Click.Line.Ringing" color="#e02020"/><Color name="Click.Line.Conference" color="#20a020"/>
    <Color name="Click.Line.Select" color="#2040e0"/><Color name="Click.Line.Talking" color="#e0e020"/>
    <Color name="Click.Line.Normal" color="#a0a0a0"/>
    <Dialog name="Dialog.Phone" width="200" height="40">
      <Static name="Panel.Lines" left="0" top="0" width="200" height="40">
        <Button name="Line.1" left="0" top="0" width="40" height="40"/>
        <Button name="Line.2" left="50" top="0" width="40" height="40"/>
        <Button name="Line.3" left="100" top="0" width="40" height="40"/>
        <Button name="Line.4" left="150" top="0" width="40" height="40"/>
      </Static>
      <Button name="Elsewhere" left="0" top="0" width="10" height="10"/>
    </Dialog>)";

// The tests put calls into the line slots of the base fixture's `phone`, move the selection by
// click or by call, and read the outcome in two ways. Pictures() tells what the buttons show,
// while `window` records in order what the manager asks of the main window. `lines` works on the
// tree that `root` owns, so `root` is declared first and therefore destroyed last.
class LineButtons : public CallPagesTest {
protected:
    void SetUp() override
    {
        CallPagesTest::SetUp();
        ASSERT_TRUE(LoadSkin(kLines));
        root.reset(CSkin::CreateWindow("Dialog.Phone"));
        ASSERT_NE(root, nullptr);
        lines = std::make_unique<CLineManager>(root.get(), "Panel.Lines");
    }
    // The visual each button shows, by the short name of its state.
    std::vector<std::string> Pictures()
    {
        // The buttons are read only after a Refresh, so a change made to the model just before the
        // call already shows in the result.
        lines->Refresh(*phone, nullptr);
        std::vector<std::string> seen;
        // GetLineButton answers null past the last button, which ends the loop: four buttons give
        // four entries.
        for (size_t i = 0; CWindow* button = lines->GetLineButton(i); ++i) {
            // The "?" stays when a button has no brush or a brush that is none of the five
            // visuals. Visuals are compared by address, so the button must hold the very object
            // that FindVisual returns.
            std::string shown = "?";
            for (const char* state : {"Ringing", "Conference", "Select", "Talking", "Normal"})
                if (button->GetBrush() && button->GetBrush() == CSkin::FindVisual(wxString("Click.Line.") + state))
                    shown = state;
            seen.push_back(shown);
        }
        return seen;
    }

    std::unique_ptr<CWindow> root;
    std::unique_ptr<CLineManager> lines;
    RecordingSwitcher window;
};

using Rows = std::vector<std::string>;

TEST_F(LineButtons, EachLineShowsTheFirstMatchingStateOfItsCall)
{
    EXPECT_EQ(lines->IndexOfLineButton(lines->GetLineButton(2)), 2);
    // "Elsewhere" is a child of the dialog but not of "Panel.Lines", so it has no index.
    EXPECT_EQ(lines->IndexOfLineButton(root->FindChild("Elsewhere")), -1);
    EXPECT_EQ(lines->GetLineButton(4), nullptr);
    EXPECT_EQ(Pictures(), (Rows{"Normal", "Normal", "Normal", "Normal"})) << "no call, no selection";

    CCall* first = LineCall("1");
    CCall* second = LineCall("2");
    phone->AddConferenceCall(first);
    phone->AddConferenceCall(second);
    lines->SelectLineIndex(*phone, window, 2);
    EXPECT_EQ(window.seen, Rows{"SelectCall none"}) << "an empty line: ready to dial";
    EXPECT_EQ(Pictures(), (Rows{"Conference", "Conference", "Select", "Normal"}));
    phone->RemoveConferenceCall(first);
    phone->RemoveConferenceCall(second);

    // A call ringing in on the selected line keeps its own picture until it is answered.
    phone->SelectLine(3);
    CCall* ringing = LineCall("3");
    phone->AddWaitingCall(ringing);
    lines->SelectCallLine(*phone, ringing);
    EXPECT_EQ(lines->GetSelectedButton(), lines->GetLineButton(3));
    EXPECT_EQ(Pictures(), (Rows{"Talking", "Talking", "Normal", "Ringing"}));
    // Once it no longer waits, the call on the selected line shows "Select". Selection therefore
    // ranks below ringing but above "Talking".
    phone->RemoveWaitingCall(ringing);
    EXPECT_EQ(Pictures(), (Rows{"Talking", "Talking", "Normal", "Select"}));
    lines->SelectCallLine(*phone, first);
    EXPECT_EQ(Pictures(), (Rows{"Select", "Talking", "Normal", "Talking"}));
    lines->SelectCallLine(*phone, nullptr);
    EXPECT_EQ(lines->GetSelectedButton(), nullptr) << "no call, no line";

    // An ended call leaves the conference too, so no line points at a deleted call.
    phone->AddConferenceCall(second);
    // RemoveCall only unlinks the call. The test still owns it, and asks about the conference
    // before the delete, while the pointer is valid.
    phone->RemoveCall(second);
    EXPECT_FALSE(phone->IsConferenceCall(second));
    delete second;
    EXPECT_EQ(Pictures(), (Rows{"Talking", "Normal", "Normal", "Talking"}));
}

TEST_F(LineButtons, ClickingALineHoldsTheCallLeftUnlessItStillRings)
{
    ASSERT_NE(LineCall("1"), nullptr);
    lines->SelectLineIndex(*phone, window, 0);
    EXPECT_EQ(window.seen, Rows{"SelectCall 1"});

    window.seen.clear();
    lines->OnLineClicked(*phone, window, lines->GetLineButton(0));
    EXPECT_EQ(window.seen, Rows{"SelectCall 1"}) << "the selected line again: nothing is held";

    // Line 3 while the model has one slot: slots appended, no call current.
    window.seen.clear();
    // The order matters: the call being left is held first, and only then is the empty line
    // selected. Index 3 needs four slots, so the count grows from 1 to 4.
    lines->OnLineClicked(*phone, window, lines->GetLineButton(3));
    EXPECT_EQ(window.seen, (Rows{"HoldForSwitch 1", "SelectCall none"}));
    EXPECT_EQ(phone->GetLineCount(), 4u);
    EXPECT_EQ(phone->GetSelectedLine(), 3u);
    EXPECT_EQ(phone->GetCurrentCall(), nullptr);

    CCall* ringing = LineCall("9");
    EXPECT_EQ(phone->IndexOfLineCall(ringing), 3u);
    // A waiting call is one not yet answered, so leaving its line must record no "HoldForSwitch".
    phone->AddWaitingCall(ringing);
    window.seen.clear();
    lines->OnLineClicked(*phone, window, lines->GetLineButton(0));
    EXPECT_EQ(window.seen, Rows{"SelectCall 1"}) << "the unanswered call is left ringing";

    window.seen.clear();
    lines->OnLineClicked(*phone, window, root->FindChild("Elsewhere"));
    lines->OnLineClicked(*phone, window, nullptr);
    EXPECT_EQ(window.seen, Rows{}) << "not a line button";
    EXPECT_EQ(lines->GetSelectedButton(), lines->GetLineButton(0));
}

TEST_F(LineButtons, ASkinWithoutThePanelIgnoresEverything)
{
    // The panel name matches nothing in the tree, so this manager has no buttons. The click below
    // passes it a real button that belongs to the other manager.
    CLineManager none(root.get(), "No.Such.Panel");
    CCall* call = LineCall("1");
    none.SelectLineIndex(*phone, window, 0);
    none.OnLineClicked(*phone, window, lines->GetLineButton(0));
    none.SelectCallLine(*phone, call);
    none.Refresh(*phone, nullptr);
    EXPECT_EQ(window.seen, Rows{});
    EXPECT_EQ(none.GetLineButton(0), nullptr);
    EXPECT_EQ(none.GetSelectedButton(), nullptr);
    // The skin gives "Line.1" no brush and Pictures() is not called here, so a brush could only
    // have come from `none`.
    EXPECT_EQ(root->FindChild("Line.1")->GetBrush(), nullptr);
}

}  // namespace
