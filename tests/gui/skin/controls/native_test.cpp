// Native controls inside skins: which class makes which control with which
// style, state following the element, and a real HTML view and text field on
// a skinned frame (clipboard, scrolling, keys to the host) driven by xdotool.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "gui/skin/controls_fixture.h"
#include "skin/command_events.h"
#include "skin/html_window.h"
#include "skin/native.h"
#include "skin/native_ref.h"
#include "skin/text_ctrl.h"

namespace {

// Builds trees of native elements from XML snippets and compares each element with the toolkit
// control it puts on a real frame. The first two tests attach a tree by hand to a plain frame and
// keep the root in a unique_ptr; the last hands its root to a skinned frame and drives it with
// real pointer and key input. Where an id is checked, the command is registered under the
// element's name before the element is made. Input and posted commands arrive through the event
// loop, so their effects are waited for, while state changes and directly processed events are
// checked at once.
class NativeControls : public ControlsTest {
protected:
    // A plain frame as host; the tree is attached to it as the skin manager would. Undecorated like
    // every skinned window: a decorated one waits for the window manager's frame extents, and a
    // window manager restarted between tests may never send them.
    wxFrame* PlainHost(const wxString& title)
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(100, 100), wxSize(400, 300), wxBORDER_NONE);
        frame->Show();
        // EXPECT rather than ASSERT: gtest's fatal assertions return without a value, which a
        // function returning a pointer cannot do.
        EXPECT_TRUE(WaitViewable(std::string(title.utf8_str())));
        return frame;
    }
};

TEST_F(NativeControls, TheClassChoosesTheControlAndTheFlagsItsStyle)
{
    // Links the name "Field" to id 1400, which the control made for that element must carry as its
    // window id.
    ASSERT_TRUE(skin->AddCommand("Field", 1400, 0, 0));
    // Each row gives the exact style the element must ask for. A missing class or one in the wrong
    // case yields no control and style 0. "1", "yes" and "true" all switch a flag on. Without a
    // border attribute a text field asks for wxBORDER_NONE, while an HTML view asks for no border
    // flag; with one, only the HTML view adds a flag, wxBORDER_SIMPLE.
    struct Case {
        const char* xml;
        const char* kind;  // "", "text" or "html"
        long style;
    } cases[] = {
        {R"(<Native name="None" left="0" top="0" width="50" height="20"/>)", "", 0},
        {R"(<Native name="Lower" class="wxtextctrl" left="0" top="0" width="50" height="20"/>)", "", 0},
        {R"(<Native name="Field" class="wxTextCtrl" left="10" top="10" width="120" height="20"/>)", "text",
         wxTE_PROCESS_ENTER | wxBORDER_NONE},
        {R"(<Native name="Memo" class="wxTextCtrl" readonly="1" multiline="yes" left="10" top="40" width="120" height="60"/>)",
         "text", wxTE_PROCESS_ENTER | wxBORDER_NONE | wxTE_READONLY | wxTE_MULTILINE},
        {R"(<Native name="Secret" class="wxTextCtrl" border="true" password="1" noscroll="1" left="10" top="110" width="120" height="28"/>)",
         "text", wxTE_PROCESS_ENTER | wxTE_PASSWORD | wxTE_NO_VSCROLL},
        {R"(<Native name="Page" class="wxHtmlWindow" border="1" left="150" top="10" width="100" height="100"/>)", "html",
         wxBORDER_SIMPLE},
        {R"(<Native name="Bare" class="wxHtmlWindow" noscroll="1" left="150" top="120" width="100" height="100"/>)", "html",
         wxHW_SCROLLBAR_NEVER},
    };
    wxFrame* host = PlainHost("native classes");
    std::unique_ptr<CWindow> root(MakeElement<CDialog>(R"(<Dialog name="Main" width="400" height="300"/>)"));
    for (const Case& c : cases)
        root->AddChild(MakeElement<CNative>(c.xml));
    // Attached after the last child is added, so this one call covers the whole tree.
    root->Attach(host);
    for (const Case& c : cases) {
        // The name is the text between the first two double quotes: <Native name="Memo" class=...
        // gives Memo. So name must stay the first attribute in every row.
        auto* element = dynamic_cast<CNative*>(root->FindChild(wxString(c.xml).AfterFirst('"').BeforeFirst('"')));
        ASSERT_TRUE(element) << c.xml;
        wxWindow* control = element->GetControl();
        EXPECT_EQ(element->GetControlStyle(), c.style) << c.xml;
        if (std::string(c.kind).empty()) {
            EXPECT_EQ(control, nullptr) << c.xml;
            // The checks below use the control, so rows that expect none stop here.
            continue;
        }
        ASSERT_TRUE(control) << c.xml;
        // Found by its name under the host, as dialogs find it.
        EXPECT_EQ(wxWindow::FindWindowByName(element->GetName(), host), control);
        EXPECT_EQ(control->GetRect(), element->GetAbsoluteRect()) << c.xml;
        if (std::string(c.kind) == "text") {
            EXPECT_TRUE(dynamic_cast<CTextCtrl*>(control)) << c.xml;
            // Masked, unlike the exact comparison above: the live window may carry further style
            // bits, but none of the requested ones may be lost.
            EXPECT_EQ(control->GetWindowStyleFlag() & c.style, c.style) << c.xml;
        } else {
            EXPECT_TRUE(dynamic_cast<CHtmlWindow*>(control)) << c.xml;
            EXPECT_EQ(control->GetWindowStyleFlag() & c.style, c.style) << c.xml;
        }
    }
    TNative<wxTextCtrl> field(host, "Field");
    ASSERT_TRUE(field.Get());
    EXPECT_EQ(field->GetId(), 1400);
    // "Page" exists but is an HTML view, so asking for it as a text control must give null rather
    // than a wrongly typed pointer.
    EXPECT_EQ(TNative<wxTextCtrl>(host, "Page").Get(), nullptr);
    EXPECT_TRUE(TNative<wxHtmlWindow>(host, "Page").Get());
    SaveScreenshot(host, "native_classes");
    // Destroy only schedules a top-level window for deletion at idle time, so the tree in `root`
    // is deleted first, when the test returns.
    host->Destroy();
}

TEST_F(NativeControls, TheControlFollowsTheElementsState)
{
    wxFrame* host = PlainHost("native state");
    std::unique_ptr<CWindow> root(MakeElement<CDialog>(R"(<Dialog name="Main" width="400" height="300"/>)"));
    auto* group = MakeElement<CWindow>(R"(<Group name="Group" left="20" top="20" width="300" height="200"/>)");
    auto* field = MakeElement<CNative>(R"(<Native name="Field" class="wxTextCtrl" text="hello" left="10" top="10" width="120" height="24"/>)");
    root->AddChild(group);
    group->AddChild(field);
    root->Attach(host);
    wxWindow* control = field->GetControl();
    ASSERT_TRUE(control);
    EXPECT_EQ(static_cast<wxTextCtrl*>(control)->GetValue(), "hello");
    // Host coordinates add up the parents' offsets: the group at 20,20 plus the field at 10,10
    // gives 30,30.
    EXPECT_EQ(control->GetRect(), wxRect(30, 30, 120, 24));
    EXPECT_TRUE(control->IsShown());

    group->Show(false);
    EXPECT_FALSE(control->IsShown());
    // Hidden while its group is hidden too, so that showing the group alone can be seen not to
    // bring the control back.
    field->Show(false);
    group->Show(true);
    EXPECT_FALSE(control->IsShown()) << "the element itself is still hidden";
    field->Show(true);
    EXPECT_TRUE(control->IsShown());

    field->Enable(false);
    EXPECT_FALSE(control->IsEnabled());
    field->Enable(true);
    // The element is enabled again first, so the restriction alone accounts for the disabled
    // control.
    field->Restrict(true);
    EXPECT_FALSE(control->IsEnabled());
    field->Restrict(false);
    EXPECT_TRUE(control->IsEnabled());

    // A resized skin places the control anew.
    group->SetSize(wxRect(50, 60, 300, 200));
    root->UpdateState();
    // The group's new origin plus the field's unchanged offset: 50 + 10 and 60 + 10.
    EXPECT_EQ(control->GetPosition(), wxPoint(60, 70));
    host->Destroy();
}

TEST_F(NativeControls, HtmlViewCopiesScrollsAndHandsKeysToTheHost)
{
    ASSERT_TRUE(skin->AddCommand("Chat.Page", 1401, 0, 0));
    ASSERT_TRUE(skin->AddCommand("Chat.Input", 1402, 0, 0));
    // A plain pointer here, since the root goes to the skinned frame instead of being attached by
    // the test.
    auto* root = MakeElement<CDialog>(R"(<Dialog name="Main" width="320" height="260" brush="Back"/>)");
    root->AddChild(MakeElement<CNative>(
        R"(<Native name="Chat.Page" class="wxHtmlWindow" border="1" left="10" top="10" width="300" height="150"/>)"));
    root->AddChild(MakeElement<CNative>(
        R"(<Native name="Chat.Input" class="wxTextCtrl" border="1" left="10" top="180" width="300" height="30"/>)"));
    CSkinnedFrm* frame = Frame(root, "native html");
    std::vector<int> menus;
    frame->Bind(wxEVT_MENU, [&](wxCommandEvent& event) { menus.push_back(event.GetId()); });
    // The accelerator belongs to the frame, not the page, so command 1500 can arrive only if the
    // page lets the key through.
    wxAcceleratorEntry keys[] = {wxAcceleratorEntry(wxACCEL_CTRL, 'P', 1500)};
    frame->SetAcceleratorTable(wxAcceleratorTable(1, keys));
    std::vector<int> entered;
    frame->Bind(wxEVT_TEXT_ENTER, [&](wxCommandEvent& event) { entered.push_back(event.GetId()); });

    auto* page = dynamic_cast<CHtmlWindow*>(wxWindow::FindWindowByName("Chat.Page", frame));
    ASSERT_TRUE(page);
    wxString html = "<html><body>";
    // Forty paragraphs overflow the 150-pixel view, which leaves something to scroll, and the
    // numbered lines show whether the copy reaches from first to last.
    for (int i = 1; i <= 40; ++i)
        html += wxString::Format("<p>line %d of the chat</p>", i);
    html += "</body></html>";
    page->SetPage(html);
    SaveScreenshot(frame, "native_html_top");

    // Select all, then Copy: the page's text on the clipboard.
    wxCommandEvent selectAll(wxEVT_MENU, kHtmlSelectAll);
    // ProcessEvent runs the handler before it returns, so the selection is in place when Copy
    // follows.
    page->GetEventHandler()->ProcessEvent(selectAll);
    wxCommandEvent copy(wxEVT_MENU, kHtmlCopy);
    page->GetEventHandler()->ProcessEvent(copy);
    wxString copied;
    ASSERT_TRUE(wxTheClipboard->Open());
    // Reads the ordinary clipboard, not the X11 primary selection that merely selecting text can
    // fill.
    wxTheClipboard->UsePrimarySelection(false);
    wxTextDataObject data;
    EXPECT_TRUE(wxTheClipboard->GetData(data));
    copied = data.GetText();
    wxTheClipboard->Close();
    EXPECT_TRUE(copied.Strip(wxString::both).StartsWith("line 1 of the chat")) << copied;
    EXPECT_TRUE(copied.Contains("line 40 of the chat")) << copied;

    // 1223 scrolls to the end of the page.
    PostCommandInt(page, kHtmlScrollToEnd, 0);
    int x = 0, y = 0;
    ASSERT_TRUE(Until([&] {
        page->GetViewStart(&x, &y);
        return y > 0;
    }));
    // All three values are in scroll units, and at the bottom the first visible unit plus the
    // visible count equals the total: with a range of 100 and a thumb of 15, the view starts at
    // 85.
    EXPECT_EQ(y + page->GetScrollThumb(wxVERTICAL), page->GetScrollRange(wxVERTICAL));
    SaveScreenshot(frame, "native_html_end");

    // A click gives the page the focus; an accelerator typed there reaches the host.
    menus.clear();
    RunShell("xdotool mousemove " + At(frame, 150, 80) + " click 1");
    // Key presses go to whichever window has the focus, so the shortcut is sent only once the page
    // has it.
    ASSERT_TRUE(Until([&] { return wxWindow::FindFocus() == page; }));
    RunShell("xdotool key ctrl+p");
    ASSERT_TRUE(Until([&] { return !menus.empty(); }));
    EXPECT_EQ(menus, std::vector<int>{1500});

    // Enter in a text field reaches the host as a text-enter command with the element's id.
    RunShell("xdotool mousemove " + At(frame, 150, 195) + " click 1");
    auto* input = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("Chat.Input", frame));
    ASSERT_TRUE(input);
    ASSERT_TRUE(Until([&] { return wxWindow::FindFocus() == input; }));
    RunShell("xdotool type hello");
    // Waits for the whole word, so that Return cannot overtake the typed letters.
    ASSERT_TRUE(Until([&] { return input->GetValue() == "hello"; }));
    RunShell("xdotool key Return");
    ASSERT_TRUE(Until([&] { return !entered.empty(); }));
    // Comparing the whole list also proves that Enter was reported once, not repeated on its way
    // up to the frame.
    EXPECT_EQ(entered, std::vector<int>{1402});
    SaveScreenshot(frame, "native_html_typed");
}

}  // namespace
