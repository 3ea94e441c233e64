// The skinned message box: the style's keys and panel, text wrapped into the client area, link lines on
// their buttons, growth, and a real box driven by xdotool under openbox.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/timer.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/skin_commands.h"
#include "controls_fixture.h"
#include "dialog_fixture.h"
#include "dialogs/message_box.h"
#include "dialogs/message_dlg.h"
#include "foundation/desktop.h"
#include "skin/skin.h"
#include "skin/skinned_dlg.h"

namespace {

// A fixed font, so line heights and widths are the same on every machine.
constexpr const char* kLook = R"(<Color name="Back" color="#e6e6e6"/><Color name="Face" color="#a0b4dc"/>
    <Print name="Print.Message" size="14" font="DejaVu Sans Mono" color="#000000"/>
    <Print name="Caption" size="12" font="DejaVu Sans" color="#000000"/>)";

// Puts `links` between the client area and the panels; it may be empty. The area runs from 30
// below the top to 70 above the bottom of a box 160 high, so it starts 60 high and 300 wide. All
// four panels start hidden, and the box shows the one for its style. Button names repeat across
// panels.
std::string MessageSkin(const std::string& links)
{
    return std::string(kLook) + R"(<Dialog name="Dialog.MessageBox" width="320" height="160" brush="Back">
      <Static name="Window.Caption" left="10" top="4" width="300" height="20" style="Caption"/>
      <Static name="Client.Area" left="10" top="30" right="10" bottom="70"/>)" +
           links + R"(
      <Static name="Panel.Button.OK" left="0" right="0" bottom="10" height="40" hidden="1">
        <Button name="Button.OK" left="120" top="0" width="80" height="30" brush="Face" text="OK" style="Caption"/></Static>
      <Static name="Panel.Button.OKCancel" left="0" right="0" bottom="10" height="40" hidden="1">
        <Button name="Button.OK" left="60" top="0" width="80" height="30" brush="Face" text="OK" style="Caption"/>
        <Button name="Button.Cancel" left="180" top="0" width="80" height="30" brush="Face" text="Cancel" style="Caption"/></Static>
      <Static name="Panel.Button.YesNo" left="0" right="0" bottom="10" height="40" hidden="1">
        <Button name="Button.Yes" left="60" top="0" width="80" height="30" brush="Face" text="Yes" style="Caption"/>
        <Button name="Button.No" left="180" top="0" width="80" height="30" brush="Face" text="No" style="Caption"/></Static>
      <Static name="Panel.Button.YesNoCancel" left="0" right="0" bottom="10" height="40" hidden="1">
        <Button name="Button.Yes" left="20" top="0" width="80" height="30" brush="Face" text="Yes" style="Caption"/>
        <Button name="Button.No" left="120" top="0" width="80" height="30" brush="Face" text="No" style="Caption"/>
        <Button name="Button.Cancel" left="220" top="0" width="80" height="30" brush="Face" text="Cancel" style="Caption"/></Static>
    </Dialog>)";
}

// The top of 0 is only a placeholder, since the box moves the button to its link's line. With a
// single button, a second link line finds none left.
constexpr const char* kOneLink = R"(<Button name="Button.URL1" left="10" top="0" width="300" height="18" brush="Face" style="Caption"/>)";

// The box opened by SkinMessageBox is the only message box on the screen.
CMessageDlg* OpenBox()
{
    // Gives null until SkinMessageBox has opened its box, so callers ask again at each tick. Boxes
    // that are built but not shown are passed over.
    for (wxWindow* top : wxTopLevelWindows)
        if (auto* box = dynamic_cast<CMessageDlg*>(top); box && box->IsShown())
            return box;
    return nullptr;
}

class MessageBoxes : public SkinTest {
protected:
    // No skin is loaded here, because the tests choose between skins with and without link buttons
    // and one of them needs to start with none.
    void SetUp() override
    {
        SkinTest::SetUp();
        REQUIRE_GUI_TOOLKIT();
        RegisterSkinCommands();
    }
    // A box built as SkinMessageBox builds it, not shown.
    std::unique_ptr<CMessageDlg> Box(const wxString& text)
    {
        CWindow* copy = CSkin::CreateWindow("Dialog.MessageBox");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(copy);
        // The text is wrapped and the links are placed during construction, so the tests can read
        // the result without opening a loop.
        return std::make_unique<CMessageDlg>(copy, nullptr, text, "Caption", wxNO_BORDER | wxFRAME_SHAPED);
    }
    static std::vector<std::string> Lines(const CMessageDlg& box)
    {
        std::vector<std::string> lines;
        // Converted to UTF-8 strings so that a failed comparison prints readable text.
        for (const wxString& line : box.GetLines())
            lines.emplace_back(line.utf8_str());
        return lines;
    }
    // Characters of the fixed font that fit into the client area.
    int Columns(CMessageDlg& box)
    {
        wxClientDC dc(&box);
        // Sets the same font as the box uses for its text; measured with the default font, the
        // count would not match the wrapping.
        CMessageDlg::SetupDC(dc, &box);
        // The font is monospaced, so "x" stands for any character, and the division rounds down to
        // whole characters. In the area 300 wide, a character 11 wide would give 27.
        return box.GetClientArea()->GetRect().width / dc.GetTextExtent("x").x;
    }
};

TEST_F(MessageBoxes, TextIsWrappedIntoTheClientArea)
{
    ASSERT_TRUE(LoadSkin(MessageSkin(kOneLink)));
    int columns = Columns(*Box(""));
    // Guards the subtraction below: with fewer than 6 columns the result would be negative and
    // turn into a huge length when cast to size_t.
    ASSERT_GT(columns, 10);
    // Leaves 6 columns free, while a space and ten letters need 11, so the second word has to move
    // to the next line.
    std::string fits(static_cast<size_t>(columns - 6), 'a');
    // Five characters too wide for any line. Such a word is not broken but gets a line to itself,
    // whether it comes first or last.
    std::string wide(static_cast<size_t>(columns + 5), 'w');
    struct Case {
        std::string text;
        // Line breaks at the end are dropped, but those at the start or in the middle leave empty
        // lines. Spaces inside a line stay, while those at its start go. A link line with a button
        // leaves an empty line for it to cover; with one button, the second of two links vanishes.
        std::vector<std::string> lines;
    } cases[] = {
        {"a\n\nb", {"a", "", "b"}},
        {"a\n", {"a"}},
        {"a\n\n\n", {"a"}},
        {"\na", {"", "a"}},
        {"", {}},
        {"a   b", {"a   b"}},
        {"   lead", {"lead"}},
        {fits + " bbbbbbbbbb", {fits, "bbbbbbbbbb"}},
        {wide + " c", {wide, "c"}},
        {"c " + wide, {"c", wide}},
        {"see\nHTTP://x\nend", {"see", "", "end"}},
        {"http://one\nhttps://two\nend", {"", "end"}},
    };
    for (const Case& c : cases) {
        auto box = Box(wxString::FromUTF8(c.text.c_str()));
        EXPECT_EQ(Lines(*box), c.lines) << c.text;
    }
}

TEST_F(MessageBoxes, ALinkLineTakesTheNextButtonWithItsTextAsWritten)
{
    // Two links and one button: the first link takes the button and the second disappears, so
    // "end" follows directly on the empty line.
    ASSERT_TRUE(LoadSkin(MessageSkin(kOneLink)));
    auto box = Box("see\nHTTP://x\nhttp://y\nend");
    CWindow* link = box->GetSkin()->FindChild("Button.URL1");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->IsShown());
    // The prefix is recognised whatever its case, but the button keeps the text exactly as
    // written.
    EXPECT_EQ(link->GetText(), "HTTP://x");
    EXPECT_EQ(link->GetId(), kCommandOpenUrl);
    EXPECT_EQ(Lines(*box), (std::vector<std::string>{"see", "", "end"}));
    // On the second line of the client area.
    wxClientDC dc(box.get());
    CMessageDlg::SetupDC(dc, box.get());
    // A line takes the character height plus 2. "see" is the first line, so the button sits one
    // such step below the top of the client area.
    EXPECT_EQ(link->GetRect().y, box->GetClientArea()->GetRect().y + dc.GetCharHeight() + 2);

    // Without link buttons the link lines vanish and what follows moves up.
    box.reset();
    // A new skin object, so that the dialog with the link button cannot carry over into the one
    // loaded next.
    skin = std::make_unique<CMemorySkin>();
    ASSERT_TRUE(LoadSkin(MessageSkin("")));
    EXPECT_EQ(Lines(*Box("see\nhttp://x\nend")), (std::vector<std::string>{"see", "end"}));
}

TEST_F(MessageBoxes, ATallTextGrowsTheBoxByTheDifferenceAndAnEmptyOneKeepsTheSkinsSize)
{
    ASSERT_TRUE(LoadSkin(MessageSkin(kOneLink)));
    auto empty = Box("");
    EXPECT_TRUE(empty->GetLines().empty());
    // An empty text needs no height, and the box keeps the 320 by 160 of the skin rather than
    // shrinking.
    EXPECT_EQ(empty->GetClientSize(), wxSize(320, 160));

    auto tall = Box("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    wxClientDC dc(tall.get());
    CMessageDlg::SetupDC(dc, tall.get());
    // Ten lines of character height plus 2. With a character height of 17 that makes 190, so the
    // box would grow by 130 to a height of 290.
    int textHeight = (dc.GetCharHeight() + 2) * 10;
    // Makes sure the text really exceeds the area's original height of 60; otherwise there would
    // be no growth to check.
    ASSERT_GT(textHeight, 60);
    EXPECT_EQ(tall->GetClientArea()->GetRect().height, textHeight);
    EXPECT_EQ(tall->GetClientSize(), wxSize(320, 160 + textHeight - 60));
}

TEST_F(MessageBoxes, StylesPanelsAndAMissingSkin)
{
    // Must come before LoadSkin. With no dialog to build, the call returns 0 at once instead of
    // opening a loop, so no steps are needed to end it.
    EXPECT_EQ(SkinMessageBox("text", "caption", 0, nullptr), 0) << "no Dialog.MessageBox";
    // Styles outside 0 to 3 give an empty name, on both sides of the range.
    struct Panel {
        int style;
        const char* name;
    } panels[] = {{0, "Panel.Button.OK"}, {1, "Panel.Button.OKCancel"}, {2, "Panel.Button.YesNo"},
                  {3, "Panel.Button.YesNoCancel"}, {7, ""}, {-1, ""}};
    for (const Panel& p : panels)
        EXPECT_EQ(ButtonPanelName(p.style), p.name) << p.style;

    ASSERT_TRUE(LoadSkin(MessageSkin(kOneLink)));
    // Return stands for OK or Yes. Escape stands for Cancel with style 0 too, although that panel
    // has no such button, and for No with style 3, although that panel does have a Cancel button.
    struct Ids {
        int style;
        int affirmative;
        int escape;
    } ids[] = {{0, 5100, 5101}, {1, 5100, 5101}, {2, 5103, 5104}, {3, 5103, 5104}};
    for (const Ids& i : ids) {
        auto box = Box("x");
        // Box builds without a style, so the ids are set here by hand.
        box->SetButtonIds(i.style);
        EXPECT_EQ(box->GetAffirmativeId(), i.affirmative) << i.style;
        EXPECT_EQ(box->GetEscapeId(), i.escape) << i.style;
    }
    auto other = Box("x");
    int affirmative = other->GetAffirmativeId();
    int escape = other->GetEscapeId();
    // An unknown style leaves both ids as they were; it neither clears them nor falls back to
    // those of style 0.
    other->SetButtonIds(7);
    EXPECT_EQ(other->GetAffirmativeId(), affirmative);
    EXPECT_EQ(other->GetEscapeId(), escape);
    // The skin's buttons reach the box's ids through the command table.
    auto box = Box("x");
    // The lookup also finds buttons inside hidden panels. "Button.OK" and "Button.Cancel" occur in
    // two panels each, and a shared name brings the same id, so it does not matter which one is
    // found.
    EXPECT_EQ(box->GetSkin()->FindChild("Button.Yes")->GetId(), 5103);
    EXPECT_EQ(box->GetSkin()->FindChild("Button.No")->GetId(), 5104);
    EXPECT_EQ(box->GetSkin()->FindChild("Button.Cancel")->GetId(), 5101);
    EXPECT_EQ(box->GetSkin()->FindChild("Button.OK")->GetId(), 5100);
}

class MessageBoxWindows : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // Without this check a failed base SetUp would go on to load a skin into a fixture that is
        // not ready.
        if (HasFatalFailure())
            return;
        RegisterSkinCommands();
        ASSERT_TRUE(LoadSkin(MessageSkin(kOneLink)));
    }
    // Shows a box of `style` and runs `press` once it is on the screen; the id that ended it.
    int Run(int style, const std::string& text, const std::function<bool(CMessageDlg*)>& press, const std::string& shot = "")
    {
        CMessageDlg* box = nullptr;
        bool keyboard = false;
        // SkinMessageBox blocks until the box is closed, so the steps are made before it is
        // called. The first step stores the box that the second one uses.
        CModalSteps steps({[&] {
                               box = OpenBox();
                               if (!box || !WaitViewableNow(box))
                                   return false;
                               if (!shot.empty())
                                   SaveScreenArea(wxRect(box->ClientToScreen(wxPoint(0, 0)), box->GetClientSize()), shot);
                               return true;
                           },
                           [&] {
                               if (!keyboard) {
                                   // The point lies on the caption element, which spans 10 to 310
                                   // across and 4 to 24 down, and so hits no button or link.
                                   RunShell("xdotool mousemove " + At(box, 300, 20) + " click 1");
                                   keyboard = true;
                                   // Returning false puts off `press` to the next tick, which
                                   // gives the loop time to handle the click first.
                                   return false;
                               }
                               // `press` runs again at each tick until it returns true, so it can
                               // wait for something without blocking the loop.
                               return press(box);
                           }});
        int result = SkinMessageBox(wxString::FromUTF8(text.c_str()), "Question", style, nullptr);
        EXPECT_TRUE(steps.Finished());
        return result;
    }
    static bool WaitViewableNow(wxWindow* window)
    {
        // Being on the screen is not enough, since keys go to the focused window. The focus must
        // lie inside this box, and FindFocus can be null.
        return RunShell("xwininfo -name '" + std::string(window->GetLabel().utf8_str()) + "' 2>/dev/null")
                   .find("IsViewable") != std::string::npos &&
               wxWindow::FindFocus() && wxGetTopLevelParent(wxWindow::FindFocus()) == window;
    }
};

TEST_F(MessageBoxWindows, KeysAndCloseEndTheBoxWithTheStylesIds)
{
    // Closing a Yes/No box gives 5101, the Cancel id, while Escape gives 5104, the No id. A caller
    // can therefore tell the two apart.
    struct Case {
        int style;
        const char* action;
        int result;
    } cases[] = {{2, "key Return", 5103}, {2, "key Escape", 5104}, {2, "close", 5101},
                 {0, "key Return", 5100}, {0, "key Escape", 5101}};
    for (const Case& c : cases) {
        // The action is done once and the step is finished; the box then ends by itself while Run
        // waits in SkinMessageBox.
        int result = Run(c.style, "Go on?", [&](CMessageDlg* box) {
            if (std::string(c.action) == "close")
                box->Close();
            else
                RunShell(std::string("xdotool ") + c.action);
            return true;
        });
        EXPECT_EQ(result, c.result) << c.style << " " << c.action;
    }
}

TEST_F(MessageBoxWindows, TheStylesPanelIsShownAndTheTextDrawnInItsColour)
{
    // Style 7 has no panel, yet the box still opens and can be closed; it simply shows no buttons.
    struct Case {
        int style;
        const char* shown;
    } cases[] = {{0, "Panel.Button.OK"}, {1, "Panel.Button.OKCancel"}, {2, "Panel.Button.YesNo"},
                 {3, "Panel.Button.YesNoCancel"}, {7, ""}};
    for (const Case& c : cases) {
        std::vector<std::string> shownPanels;
        bool textColourSeen = false;
        int result = Run(
            c.style, "The quick brown fox jumps over the lazy dog and keeps on running\n\nsecond paragraph",
            [&](CMessageDlg* box) {
                // The panels are looked at while the box is open, because SkinMessageBox has
                // finished with it by the time Run returns.
                for (const char* name : {"Panel.Button.OK", "Panel.Button.OKCancel", "Panel.Button.YesNo", "Panel.Button.YesNoCancel"})
                    if (box->GetSkin()->FindChild(name)->IsShown())
                        shownPanels.emplace_back(name);
                std::string path = SaveScreenArea(wxRect(box->ClientToScreen(wxPoint(0, 0)), box->GetClientSize()),
                                                  "message_box_style_" + std::to_string(c.style));
                wxImage image(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
                // The picture starts at the corner of the box's client area, so the element's
                // position in the box is also its position in the picture.
                wxRect area = box->GetClientArea()->GetAbsoluteRect();
                // One exact match is enough. Smoothed edges of letters blend with the background
                // and do not match, so the search relies on a fully covered pixel. The skin's
                // print is black, so this colour is the box's own.
                for (int y = area.y; y < area.GetBottom() && !textColourSeen; ++y)
                    for (int x = area.x; x < area.GetRight(); ++x)
                        if (image.GetRed(x, y) == 51 && image.GetGreen(x, y) == 51 && image.GetBlue(x, y) == 102) {
                            textColourSeen = true;
                            break;
                        }
                // None of the buttons is pressed, so the result is the Cancel id 5101 for every
                // style, including the one without a panel.
                box->Close();
                return true;
            });
        EXPECT_EQ(result, 5101);
        EXPECT_TRUE(textColourSeen) << c.style;
        // Compares the whole list, so a second panel left showing would fail as well. An empty
        // name stands for an empty list.
        EXPECT_EQ(shownPanels, c.shown[0] ? std::vector<std::string>{c.shown} : std::vector<std::string>{}) << c.style;
    }
}

}  // namespace

namespace {

TEST_F(MessageBoxWindows, AClickOnALinkLineStartsTheBrowserWithThatLineAsOneArgument)
{
    // Takes the place of the user's browser until the end of the test, so it must be made before
    // the box opens.
    CLauncherStub browser;
    // The space, "&", "$(...)" and ";" would split or change the text if it passed through a
    // shell. Arriving as one unchanged line shows that it was handed over as a single argument.
    const std::string link = "HTTP://example.org/get?a=1&b=$(touch x);ls";
    bool clicked = false;
    bool openAfterLink = false;
    std::vector<std::string> opened;
    // No deadline applies until the link has been clicked; the real one is set then.
    auto giveUp = std::chrono::steady_clock::time_point::max();
    int result = Run(0, "Download it from\n" + link + "\nand restart.", [&](CMessageDlg* box) {
        CWindow* button = box->GetSkin()->FindChild("Button.URL1");
        // The first tick clicks and the later ones wait for the browser. Without the flag, each
        // tick would click again and start another launch.
        if (!clicked) {
            EXPECT_EQ(std::string(button->GetText().utf8_str()), link);
            SaveScreenArea(wxRect(box->ClientToScreen(wxPoint(0, 0)), box->GetClientSize()), "message_box_link");
            wxRect at = button->GetAbsoluteRect();
            EXPECT_TRUE(MoveUntil(box, at.x + at.width / 2, at.y + at.height / 2,
                                  [&] { return CWindow::GetHoverElement() == button; }));
            RunShell("xdotool click 1");
            clicked = true;
            giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            return false;
        }
        // The script renames its file into place when it is complete, so this gives either nothing
        // or the full list, never a part of it.
        opened = browser.Arguments();
        // A browser that never starts fails the test instead of holding the box open.
        if (opened.empty() && std::chrono::steady_clock::now() < giveUp)
            return false;
        // Taken before the box is closed just below, since only then does it tell whether the
        // click left the box open.
        openAfterLink = box->IsModal();
        box->Close();
        return true;
    });
    // The 5101 comes from the Close call above; a link that ended the box would have left a
    // different result.
    EXPECT_EQ(result, 5101);
    EXPECT_TRUE(openAfterLink) << "the link does not end the box";
    EXPECT_EQ(opened, std::vector<std::string>{link});
}

}  // namespace
