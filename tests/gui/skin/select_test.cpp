// Skinned lists: line arithmetic, selection and activation, scrolling with
// its scroll bar, references to missing lists, and a real list with its filter
// box on a skinned frame driven by xdotool (clicks, wheel, typing, arrows).
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/textctrl.h>

#include "controls_fixture.h"
#include "foundation/property_exchange.h"
#include "skin/edit_filter.h"
#include "skin/native.h"
#include "skin/select.h"
#include "skin/select_ref.h"
#include "skin/slider.h"

namespace {

// Counts the entries deleted, to show who owns them.
int g_deleted = 0;
class CCountedEntry : public CTestEntry {
public:
    using CTestEntry::CTestEntry;
    ~CCountedEntry() override { ++g_deleted; }
};

class Lists : public ControlsTest {
protected:
    // A list of `count` entries "e0", "e1", ... of height 20 inside a root, with a scroll bar "Bar".
    CWindow* ListRoot(const std::string& listXml, int count, bool activeLook = true)
    {
        if (!CSkin::FindVisual("ThumbBox"))
            CRecordingVisual::Add("ThumbBox", wxColour(60, 100, 200), wxSize(16, 30));
        auto* root = MakeElement<CDialog>(R"(<Dialog name="Main" width="260" height="240" brush="Back"/>)");
        auto* list = MakeElement<CSelect>(listXml);
        root->AddChild(list);
        root->AddChild(MakeElement<CSlider>(
            R"(<Slider name="Bar" left="220" top="10" width="16" height="200" brush="Track" drag="ThumbBox"/>)"));
        for (int i = 0; i < count; ++i)
            list->Append(new CTestEntry("e" + std::to_string(i), 20, reinterpret_cast<void*>(intptr_t(i + 1)), activeLook));
        return root;
    }
    static CTestEntry* Entry(CSelect* list, size_t i) { return static_cast<CTestEntry*>(list->GetEntry(i)); }
    static wxKeyEvent Key(int code)
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = code;
        return event;
    }
};

constexpr const char* kList =
    R"(<Select name="List" left="10" top="10" width="200" height="200" normal="RowNormal" active="RowActive" event="List"/>)";

TEST_F(Lists, LinesColumnsAndScrolling)
{
    std::unique_ptr<CWindow> root(ListRoot(
        R"(<Select name="List" left="10" top="10" width="200" height="200" column="2" space="0"/>)", 30));
    auto* list = dynamic_cast<CSelect*>(root->FindChild("List"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetTotalHeight(), 300u);  // 15 lines of 20
    // A click in the right half of the second line is index 3.
    EXPECT_EQ(list->EntryAt(wxPoint(10 + 150, 10 + 30)), 3u);
    EXPECT_EQ(list->EntryAt(wxPoint(10 + 50, 10 + 30)), 2u);
    EXPECT_EQ(list->EntryAt(wxPoint(5, 30)), 30u) << "left of the list: no entry";
    // An offset equal to a line's height still falls in that line.
    EXPECT_EQ(list->GetLineAt(20), 0u);
    EXPECT_EQ(list->GetLineAt(21), 2u);
    EXPECT_EQ(list->GetLineTop(3), 40u) << "the top of the line after the one holding 3";
    EXPECT_EQ(list->GetLineTop(4), 40u);

    // Scrolling clamps to the range; the scroll bar takes it.
    CSelectRef ref(root.get(), "List", "Bar");
    EXPECT_EQ(list->ScrollTo(-5), 0u);
    EXPECT_EQ(list->GetScroll(), 0u);
    list->ScrollTo(1000);
    EXPECT_EQ(list->GetScroll(), 100u);
    ref.Refresh(nullptr, false);
    CSlider* bar = ref.GetScrollBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->GetMaximum(), 100);
    EXPECT_EQ(bar->GetPage(), 200);
    EXPECT_EQ(bar->GetValue(), 100);
    list->EnsureVisible(0);
    EXPECT_EQ(list->GetScroll(), 0u);
    list->EnsureVisible(29);
    EXPECT_EQ(list->GetScroll(), 100u);

    // A list that fits: range 0..0, scroll back to 0.
    while (list->GetCount() > 4)
        delete list->Remove(list->GetCount() - 1);
    ref.Refresh(nullptr, false);
    EXPECT_EQ(list->GetScroll(), 0u);
    EXPECT_EQ(bar->GetMaximum(), 0);
    EXPECT_EQ(bar->GetPage(), 0);
}

TEST_F(Lists, SelectionAndActivation)
{
    std::unique_ptr<CWindow> root(ListRoot(kList, 5));
    auto* list = dynamic_cast<CSelect*>(root->FindChild("List"));
    CSelectRef ref(root.get(), "List", "Bar");

    // Keyboard selection activates the new entry and deactivates the previous one.
    wxKeyEvent down = Key(WXK_DOWN);
    EXPECT_TRUE(list->OnKey(down, nullptr));
    EXPECT_EQ(list->GetSelection(), 1);
    EXPECT_TRUE(Entry(list, 1)->IsActive());
    EXPECT_TRUE(list->OnKey(down, nullptr));
    EXPECT_EQ(list->GetActive(), 2);
    EXPECT_FALSE(Entry(list, 1)->IsActive());
    EXPECT_TRUE(Entry(list, 2)->IsActive());
    // Up on the first entry stays there (and is still handled).
    list->Select(0, true);
    wxKeyEvent up = Key(WXK_UP);
    EXPECT_TRUE(list->OnKey(up, nullptr));
    EXPECT_EQ(list->GetSelection(), 0);
    wxKeyEvent other = Key('A');
    EXPECT_FALSE(list->OnKey(other, nullptr));

    // Select through the reference: -1 is the first, past the end the last; duplicates: the last wins.
    ref.Select(99, false);
    EXPECT_EQ(ref.GetSelection(false), 4);
    ref.Select(-1, false);
    EXPECT_EQ(ref.GetSelection(false), 0);
    list->Append(new CTestEntry("e1", 20));
    ref.SelectText("e1", false);
    EXPECT_EQ(ref.GetSelection(false), 5);
    EXPECT_EQ(ref.GetSelectedText(), "e1");
    ref.SelectEntry(reinterpret_cast<void*>(intptr_t(3)), true);
    EXPECT_EQ(ref.GetSelection(false), 2);
    EXPECT_EQ(ref.GetSelectedData(true), reinterpret_cast<void*>(intptr_t(3)));
    long index = 0;
    ExchangeListIndex(index, ref, false);
    EXPECT_EQ(index, 2);
    wxString text = "e4";
    ExchangeListText(text, ref, true);
    EXPECT_EQ(ref.GetSelection(false), 4);

    // Removing the selected middle entry activates the one that takes its place.
    delete list->Remove(5);
    list->Select(2, true);
    delete list->Remove(2);
    EXPECT_EQ(list->GetActive(), 2);
    EXPECT_EQ(Entry(list, 2)->GetText(), "e3");
    EXPECT_TRUE(Entry(list, 2)->IsActive());
    // Removing the selected last one activates the new last; the selection then names no entry.
    list->Select(3, true);
    delete list->Remove(3);
    EXPECT_EQ(list->GetActive(), 2);
    EXPECT_EQ(ref.GetSelection(false), -1);

    // After Clear the old active index is reported again once new entries reach it.
    list->Clear();
    EXPECT_EQ(ref.GetSelection(true), -1);
    for (int i = 0; i < 4; ++i)
        ref.Append(new CTestEntry("n" + std::to_string(i), 20));
    EXPECT_EQ(ref.GetSelection(true), 2);
    EXPECT_EQ(ref.GetSelection(false), 0);

    // An empty list selects nothing.
    list->Clear();
    ref.Select(3, true);
    EXPECT_EQ(ref.GetSelection(false), -1);
}

TEST_F(Lists, AMissingListDeletesWhatItIsGiven)
{
    std::unique_ptr<CWindow> root(ListRoot(kList, 0));
    CSelectRef missing(root.get(), "Nothing", "Nobar");
    g_deleted = 0;
    EXPECT_EQ(missing.Append(new CCountedEntry("x", 20)), 0);
    EXPECT_EQ(missing.Insert(0, new CCountedEntry("y", 20)), 0);
    EXPECT_EQ(g_deleted, 2);
    EXPECT_EQ(missing.GetCount(), 0u);
    EXPECT_EQ(missing.GetSelection(false), -1);
    EXPECT_EQ(missing.GetSelectedData(false), nullptr);
    EXPECT_EQ(missing.GetSelectedText(), "");
    missing.Select(2, true);
    missing.Refresh(nullptr, false);
    wxKeyEvent down = Key(WXK_DOWN);
    EXPECT_FALSE(missing.OnKey(down, nullptr));
    long index = 7;
    ExchangeListIndex(index, missing, false);
    EXPECT_EQ(index, -1);

    // The list deletes its entries, also through DeleteAt and Delete.
    CSelectRef present(root.get(), "List", "Bar");
    g_deleted = 0;
    present.Append(new CCountedEntry("a", 20, reinterpret_cast<void*>(intptr_t(1))));
    present.Append(new CCountedEntry("b", 20, reinterpret_cast<void*>(intptr_t(2))));
    present.Append(new CCountedEntry("c", 20));
    present.Delete(reinterpret_cast<void*>(intptr_t(2)));
    present.Delete(reinterpret_cast<void*>(intptr_t(9)));
    present.DeleteAt(0);
    EXPECT_EQ(g_deleted, 2);
    root.reset();
    EXPECT_EQ(g_deleted, 3);
}

TEST_F(Lists, ZeroColumnsOrANarrowListDoNotDivideByZero)
{
    for (const char* xml : {R"(<Select name="List" left="10" top="10" width="200" height="200" column="0"/>)",
                            R"(<Select name="List" left="10" top="10" width="2" height="200" column="5"/>)"}) {
        std::unique_ptr<CWindow> root(ListRoot(xml, 12));
        auto* list = dynamic_cast<CSelect*>(root->FindChild("List"));
        EXPECT_GE(list->GetColumns(), 1u) << xml;
        EXPECT_GE(list->GetColumnWidth(), 1) << xml;
        EXPECT_LE(list->EntryAt(wxPoint(11, 50)), 12u) << xml;
        wxBitmap bitmap(260, 240);
        wxMemoryDC dc(bitmap);
        list->Paint(dc, wxRect(0, 0, 260, 240));
    }
}

TEST_F(Lists, ClicksWheelAndKeysOnARealList)
{
    ASSERT_TRUE(skin->AddCommand("List", 1600, 0, 0));
    ASSERT_TRUE(skin->AddCommand("Bar", 1601, 0, 0));
    CWindow* root = ListRoot(
        R"(<Select name="List" left="10" top="40" width="200" height="200" column="2" normal="RowNormal" active="RowActive" event="List"/>)",
        40);
    root->SetSize(wxRect(0, 0, 260, 260));
    root->AddChild(MakeElement<CNative>(
        R"(<Native name="Filter" class="wxTextCtrl" text="Search" border="1" left="10" top="5" width="200" height="30"/>)"));
    CWindow* bar = root->FindChild("Bar");
    bar->SetSize(wxRect(220, 40, 16, 200));
    bar->SetId(1601);
    CSkinnedFrm* frame = Frame(root, "list window");
    CSelectRef ref(frame->GetSkin(), "List", "Bar");
    CSelect* list = ref.GetList();
    ASSERT_TRUE(list);
    ref.Refresh(frame, true);
    // The owner: list events resynchronise the scroll bar, scroll bar events scroll the list, keys navigate.
    frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        ref.RefreshIfSource(frame, static_cast<CWindow*>(event.GetClientData()), false);
        ref.OnScrollIfSource(frame, static_cast<CWindow*>(event.GetClientData()), false);
        event.Skip();
    });
    frame->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& event) {
        if (!ref.OnKey(event, frame))
            event.Skip();
    });
    SaveScreenshot(frame, "list_top");

    // A click in the right half of the second line selects index 3 and posts the list's event.
    ClickAt(frame, 10 + 150, 40 + 30);
    ASSERT_TRUE(Until([&] { return list->GetSelection() == 3; }));
    ASSERT_TRUE(Until([&] { return !posted.empty(); }));
    EXPECT_EQ(posted.back(), 1600);
    EXPECT_TRUE(Entry(list, 3)->IsActive());
    SaveScreenshot(frame, "list_clicked_3");

    // A click on the selected active entry does not deactivate it without `sizeable`.
    RunShell("xdotool mousemove " + At(frame, 100, 150));
    Drain(600);
    ClickAt(frame, 10 + 150, 40 + 30);
    Drain(400);
    EXPECT_TRUE(Entry(list, 3)->IsActive());
    list->Flags().Set(kElementSizeable);
    RunShell("xdotool mousemove " + At(frame, 100, 150));
    Drain(600);
    ClickAt(frame, 10 + 150, 40 + 30);
    ASSERT_TRUE(Until([&] { return !Entry(list, 3)->IsActive(); }));
    EXPECT_EQ(list->GetActive(), -1);

    // A wheel notch down on a list 200 pixels high scrolls 20 pixels, and the scroll bar follows.
    posted.clear();
    RunShell("xdotool mousemove " + At(frame, 100, 150) + " click 5");
    ASSERT_TRUE(Until([&] { return list->GetScroll() == 20; }));
    ASSERT_TRUE(Until([&] { return ref.GetScrollBar()->GetValue() == 20; }));
    SaveScreenshot(frame, "list_wheeled");
    // Clamped so that the last line ends at the bottom (20 lines of 20 in 200: at most 200).
    for (int i = 0; i < 12; ++i)
        RunShell("xdotool click 5");
    ASSERT_TRUE(Until([&] { return list->GetScroll() == 200; }));
    Drain(300);
    EXPECT_EQ(list->GetScroll(), 200u);
    SaveScreenshot(frame, "list_bottom");

    // The filter: hint shown; typing "a" replaces it; deleting it brings the hint back.
    auto* field = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("Filter", frame));
    ASSERT_TRUE(field);
    CEditFilter filter(frame, "Filter");
    EXPECT_TRUE(filter.IsHintShown());
    EXPECT_EQ(field->GetValue(), "Search");
    EXPECT_EQ(filter.GetValue(), "");
    // The hint never shows as a selection, also once the field takes the focus.
    frame->SetCanFocus(true);
    frame->SetFocus();
    ASSERT_TRUE(Until([&] { return !field->HasFocus(); }));
    field->SetFocus();
    ASSERT_TRUE(Until([&] { return field->HasFocus(); }));
    Drain(300);
    long from = -1, to = -2;
    field->GetSelection(&from, &to);
    EXPECT_EQ(from, to) << "the hint shows selected";
    SaveScreenshot(frame, "filter_hint_focused");
    ClickAt(frame, 100, 20);
    ASSERT_TRUE(Until([&] { return field->GetValue().empty(); })) << "a click into the hint clears it";
    EXPECT_FALSE(filter.IsHintShown());
    RunShell("xdotool type a");
    ASSERT_TRUE(Until([&] { return filter.GetValue() == "a"; }));
    EXPECT_EQ(field->GetValue(), "a");
    SaveScreenshot(frame, "filter_typed");
    RunShell("xdotool key BackSpace");
    ASSERT_TRUE(Until([&] { return field->GetValue() == "Search"; }));
    EXPECT_TRUE(filter.IsHintShown());
    EXPECT_EQ(filter.GetValue(), "");

    // Down typed in the filter moves the list and never reaches the field.
    ref.Select(0, true);
    ref.Refresh(frame, false);
    filter.Clear();
    RunShell("xdotool type b");
    ASSERT_TRUE(Until([&] { return filter.GetValue() == "b"; }));
    long caret = field->GetInsertionPoint();
    RunShell("xdotool key Down Down");
    ASSERT_TRUE(Until([&] { return list->GetSelection() == 2; }));
    EXPECT_EQ(field->GetValue(), "b");
    EXPECT_EQ(field->GetInsertionPoint(), caret);
    EXPECT_TRUE(Entry(list, 2)->IsActive());
    // Up on the first entry still refreshes and posts.
    RunShell("xdotool key Up Up");
    ASSERT_TRUE(Until([&] { return list->GetSelection() == 0; }));
    posted.clear();
    RunShell("xdotool key Up");
    ASSERT_TRUE(Until([&] { return !posted.empty(); }));
    EXPECT_EQ(posted.back(), 1600);
    EXPECT_EQ(list->GetSelection(), 0);
    SaveScreenshot(frame, "filter_arrows");
}

}  // namespace
