// Skinned combo boxes: their items and choice, the account, contact and presence choosers, and the menu
// on a real window driven by xdotool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

#include "app/account_combo.h"
#include "app/contact_combo.h"
#include "app/contact_state_combo.h"
#include "app/presence_states.h"
#include "controls_fixture.h"
#include "foundation/accounts.h"
#include "foundation/contacts.h"
#include "foundation/localisation.h"
#include "skin/combo_ptr.h"
#include "skin/skinned_window_settings.h"

namespace {

// Checks skinned combo boxes first as plain objects over a window tree, then with their menu open
// on a real frame. An item is one string whose tab parts the menu text from the value, and the
// account, contact and presence choosers fill themselves with such items. In the menu tests Pop
// does not return until the menu closes, so the work meanwhile is done by a timer that the menu's
// opening starts: it notes the state, saves a picture and has xdotool type the keys. Pop then
// returns, and the test reads the notes and the choice.
constexpr const char* kChooser = R"(
    <Color name="Field" color="#ffffff"/><Color name="Open" color="#3c64c8"/><Color name="Shut" color="#a0a0a0"/>
    <Style name="Drop" normal="Shut" checked="Open"/>
    <Print name="Dark" size="12" font="DejaVu Sans" color="#000000"/>
    <Dialog name="Chooser" width="260" height="60" brush="Back">
      <Static name="Choice" left="10" top="15" width="200" height="30" brush="Field" style="Dark"/>
      <Button name="Choice.Drop" left="212" top="15" width="30" height="30" brush="Drop"/>
    </Dialog>)";

class Combos : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        REQUIRE_GUI_TOOLKIT();
        // The dialog in kChooser is painted with Back, which kChooser does not define, so the
        // colour is put in front of it.
        ASSERT_TRUE(LoadSkin(std::string("<Color name=\"Back\" color=\"#dcdcdc\"/>") + kChooser));
        root.reset(CSkin::CreateWindow("Chooser"));
        ASSERT_TRUE(root);
    }
    wxString Shown() const { return root->FindChild("Choice")->GetText(); }

    std::unique_ptr<CWindow> root;
};

TEST_F(Combos, ItemsColumnsAndTheChoice)
{
    struct Split {
        const char* text;
        const char* first;
        const char* second;
    } splits[] = {{"A\tB", "A", "B"}, {"AB", "AB", "AB"}, {"A\tB\tC", "A", "B\tC"}, {"\tB", "", "B"}, {"", "", ""}};
    // Only the first tab divides, so "A\tB\tC" gives "A" and "B\tC". Text without a tab is both
    // columns at once, which lets a plain item show and return the same text.
    for (const Split& s : splits) {
        EXPECT_EQ(CComboPtr::SplitColumn(s.text, false), s.first) << s.text;
        EXPECT_EQ(CComboPtr::SplitColumn(s.text, true), s.second) << s.text;
    }

    CComboPtr combo(root.get(), "Choice", "Choice.Drop");
    ASSERT_TRUE(combo.GetTextElement());
    ASSERT_TRUE(combo.GetButtonElement());
    // Already 0 without items, so 0 alone does not mean that something was chosen.
    EXPECT_EQ(combo.GetSelection(), 0);
    combo.AddItem("A", "B");
    combo.AddText("Plain");
    combo.AddText("");
    combo.AddItem("Pic", "", "Icon.png");
    EXPECT_EQ(combo.GetCount(), 4u);
    EXPECT_EQ(combo.GetItem(0), "A\tB");

    // The element shows the second column, the value; the first is the text for the menu.
    combo.SetSelection(0);
    EXPECT_EQ(Shown(), "B");
    EXPECT_EQ(combo.GetValue(false), "A");
    EXPECT_EQ(combo.GetValue(true), "B");
    combo.SetSelection(1);
    EXPECT_EQ(Shown(), "Plain");
    EXPECT_EQ(combo.GetValue(false), "Plain");
    EXPECT_EQ(combo.GetValue(true), "Plain");
    // Four items make 0 to 3 valid. The first index past the end, a negative one and a far one are
    // ignored, and item 1 stays chosen.
    for (int64_t index : {int64_t(4), int64_t(-1), int64_t(1000)}) {
        combo.SetSelection(index);
        EXPECT_EQ(combo.GetSelection(), 1) << index;
        EXPECT_EQ(combo.GetText(), "Plain") << index;
    }
    // Select compares the whole stored string, case and spaces included. "A" and "B" are the
    // columns of item 0, yet neither finds it; only "A\tB" does.
    for (const char* text : {"plain", "A", "B", "Plain "}) {
        combo.Select(text);
        EXPECT_EQ(combo.GetSelection(), 1) << "no item is exactly '" << text << "'";
    }
    combo.Select("A\tB");
    EXPECT_EQ(combo.GetSelection(), 0);

    // The shown text alone: the index stays where it was, and a clear keeps both.
    combo.SetText("Other\tValue");
    EXPECT_EQ(Shown(), "Value");
    EXPECT_EQ(combo.GetSelection(), 0);
    EXPECT_EQ(combo.GetValue(false), "Other");
    // Drops the items but not the text, so the value can still be read. With no items left, index
    // 0 is out of range too and SetSelection changes nothing.
    combo.Clear();
    EXPECT_EQ(combo.GetCount(), 0u);
    EXPECT_EQ(combo.GetValue(true), "Value");
    combo.SetSelection(0);
    EXPECT_EQ(combo.GetValue(true), "Value");

    // Without elements everything still works on the items.
    CComboPtr bare;
    bare.AddItem("x", "y");
    // With no element to hold it, the text is kept by the combo itself.
    bare.SetSelection(0);
    EXPECT_EQ(bare.GetValue(true), "y");
    bare.Show(false);
    bare.Enable(false);
    // Names that are not in the tree leave the elements null, and SetText has to cope with that.
    CComboPtr missing(root.get(), "No.Text", "No.Button");
    EXPECT_FALSE(missing.GetTextElement());
    missing.SetText("z");
    combo.Show(false);
    EXPECT_FALSE(root->FindChild("Choice")->IsShown());
    EXPECT_FALSE(root->FindChild("Choice.Drop")->IsShown());
    combo.Enable(false);
    EXPECT_FALSE(root->FindChild("Choice.Drop")->IsEnabled());
}

TEST_F(Combos, TheAccountChooser)
{
    // The tab with nothing after it gives this item an empty value while the menu still has a text
    // to show.
    const wxString defaultItem = ::GetText("Use.Default.Account") + "\t";
    struct Case {
        std::vector<const char*> accounts;
        const char* selected;
        bool withDefault;
        std::vector<wxString> items;
        const char* shown;
        // It is 0 in each case, even for bob, who is item 1: Fill shows the selected name as text
        // and does not move the index. That is also how carol, who is not in the list, can be
        // shown.
        int64_t selection;
    } cases[] = {
        {{}, "", true, {defaultItem}, "", 0},
        {{}, "", false, {}, "", 0},
        {{"alice", "bob"}, "", true, {"alice", "bob", "", defaultItem}, "alice", 0},
        {{"alice", "bob"}, "bob", false, {"alice", "bob"}, "bob", 0},
        {{"alice"}, "carol", false, {"alice"}, "carol", 0},
    };
    for (const Case& c : cases) {
        CAccounts accounts;
        for (const char* name : c.accounts) {
            auto* account = new CAccount;
            account->name = name;
            accounts.Add(account);
        }
        CAccountCombo combo(root.get(), "Choice", "Choice.Drop");
        combo.Fill(accounts, c.selected, c.withDefault);
        std::vector<wxString> items;
        for (size_t i = 0; i < combo.GetCount(); ++i)
            items.push_back(combo.GetItem(i));
        EXPECT_EQ(items, c.items) << c.accounts.size() << " " << c.selected;
        EXPECT_EQ(Shown(), c.shown) << c.accounts.size() << " " << c.selected;
        EXPECT_EQ(combo.GetSelection(), c.selection);
        // The cases share one text element, so a name left in it would still be there when the
        // next combo is filled.
        root->FindChild("Choice")->SetText(wxString());
    }
    // The default item chosen: an empty value, the owners' sign for the default account.
    CAccounts none;
    CAccountCombo combo(root.get(), "Choice", "Choice.Drop");
    combo.Fill(none, "", true);
    EXPECT_TRUE(combo.GetValue(true).empty());
}

TEST_F(Combos, TheContactAndPresenceChoosers)
{
    CContacts contacts;
    for (auto [display, phone] : {std::pair{"Ann", "100"}, std::pair{"Ben", "sip:ben@example.org"}}) {
        auto* contact = new CContact;
        contact->display = display;
        contact->phone = phone;
        contacts.Add(contact);
    }
    CContactCombo people(root.get(), "Choice", "Choice.Drop");
    people.Fill(contacts);
    ASSERT_EQ(people.GetCount(), 2u);
    EXPECT_EQ(people.GetItem(0), "Ann (100)\t100");
    EXPECT_EQ(people.GetItem(1), "Ben (sip:ben@example.org)\tsip:ben@example.org");
    // Fill has already chosen the first contact, without a call to SetSelection.
    EXPECT_EQ(Shown(), "100");
    people.SetSelection(1);
    EXPECT_EQ(people.GetValue(true), "sip:ben@example.org");

    CContactStateCombo states(root.get(), "Choice", "Choice.Drop");
    // Eight states and two empty items, at 1 and 4, so an item's index is not the number of its
    // state.
    ASSERT_EQ(states.GetCount(), 10u);
    const char* order[] = {"Online", "", "Offline", "Invisible", "", "Away", "Busy", "On the phone", "Out to lunch",
                           "Be right back"};
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(states.GetItem(i), order[i]) << i;
    states.SetText(GetPresenceStateText(kStateOutToLunch));
    EXPECT_EQ(Shown(), "Out to lunch");
    // The way back from a choice to a state goes through the text, since the items hold no state
    // numbers.
    EXPECT_EQ(GetPresenceState(states.GetValue(false)), kStateOutToLunch);
}

// The menu itself, popped up on a skinned frame.
class ComboWindows : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function; without this check the rest
        // would run on a half-made fixture.
        if (HasFatalFailure())
            return;
        // Image handlers are registered for the whole process and outlast the test, so this one is
        // added only once.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        ASSERT_TRUE(LoadSkin(kChooser));
        frame = Frame(CSkin::CreateWindow("Chooser"), "chooser");
        // xdotool types into the active window. The comma expression raises the frame and yields
        // false, so each failed poll asks for activation again.
        ASSERT_TRUE(Until([&] { return frame->IsActive() || (frame->Raise(), false); }));
        // Once a menu has been up a while: what it looks like, then the keys.
        timer = std::make_unique<wxTimer>();
        timer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // A combo without a button leaves this false.
            buttonCheckedWhileOpen = open && open->GetButtonElement() && open->GetButtonElement()->IsChecked();
            editingWhileOpen = IsInPlaceEditing();
            // While its menu is up, the combo stands as the frame's event handler.
            pushedWhileOpen = frame->GetEventHandler() == open;
            const wxPoint at = frame->ClientToScreen(wxPoint(0, 0));
            // Taller and wider than the 260 by 60 chooser, so that the menu below it is in the
            // picture.
            SaveScreenArea(wxRect(at.x, at.y, 320, 300), shot);
            // The & lets this handler return at once, so that the menu's event loop is running
            // when the keys arrive. The keys are not quoted: "Down Down Return" has to reach
            // xdotool as three arguments.
            RunShell("(xdotool key " + keys + " &) >/dev/null 2>&1");
        });
        frame->Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
            event.Skip();
            // Another open event while the timer runs does not start the 500 ms again.
            if (!timer->IsRunning())
                timer->StartOnce(500);
        });
    }
    void TearDown() override
    {
        // Its handler uses the frame, so the timer goes before the base class tears down.
        timer.reset();
        ControlsTest::TearDown();
    }
    // Pops the combo up under its text element (or under `rect`), types `keys` into the menu.
    void Pop(CComboPtr& combo, const std::string& typed, const std::string& screenshot, wxRect rect = wxRect())
    {
        // Set before the popup call, which blocks while the timer reads these.
        open = &combo;
        keys = typed;
        shot = screenshot;
        // Cleared so that a true found afterwards comes from this popup and not from one before.
        buttonCheckedWhileOpen = editingWhileOpen = pushedWhileOpen = false;
        if (rect.IsEmpty())
            combo.ShowPopup(frame);
        else
            combo.PopupMenu(frame, rect);
        // If the menu closed within the 500 ms, the timer is still pending and would type its keys
        // with no menu to take them.
        timer->Stop();
        open = nullptr;
    }

    CSkinnedFrm* frame = nullptr;
    std::unique_ptr<wxTimer> timer;
    CComboPtr* open = nullptr;
    std::string keys;
    std::string shot;
    bool buttonCheckedWhileOpen = false;
    bool editingWhileOpen = false;
    bool pushedWhileOpen = false;
};

TEST_F(ComboWindows, AChoiceShowsItsValueAndEscapeKeepsTheChoice)
{
    CComboPtr combo(frame->GetSkin(), "Choice", "Choice.Drop");
    combo.AddItem("Alice at home", "100");
    combo.AddItem("Alice at work", "200");
    combo.AddText("");
    combo.AddText("Nobody");
    combo.SetSelection(0);
    frame->Refresh();
    SaveScreenshot(frame, "combo_closed");

    wxEvtHandler* const handler = frame->GetEventHandler();
    // The first Down highlights item 0 and the second item 1, so Return picks the value 200.
    Pop(combo, "Down Down Return", "combo_open");
    EXPECT_TRUE(buttonCheckedWhileOpen) << "the button looks pressed while the menu is up";
    EXPECT_TRUE(editingWhileOpen);
    EXPECT_TRUE(pushedWhileOpen);
    EXPECT_EQ(combo.GetSelection(), 1);
    EXPECT_EQ(combo.GetValue(true), "200");
    EXPECT_EQ(frame->GetSkin()->FindChild("Choice")->GetText(), "200");
    EXPECT_FALSE(combo.GetButtonElement()->IsChecked());
    EXPECT_FALSE(IsInPlaceEditing());
    EXPECT_EQ(frame->GetEventHandler(), handler) << "popped again";
    SaveScreenshot(frame, "combo_chosen");

    Pop(combo, "Escape", "combo_open_again");
    EXPECT_TRUE(buttonCheckedWhileOpen);
    EXPECT_EQ(combo.GetSelection(), 1) << "dismissed: the choice stays";
    EXPECT_EQ(combo.GetValue(true), "200");
    EXPECT_FALSE(combo.GetButtonElement()->IsChecked()) << "and the button is up again";
    EXPECT_EQ(frame->GetEventHandler(), handler);
}

TEST_F(ComboWindows, TheStatusChooserWithItsPicturesAndAChooserWithoutElements)
{
    // Pictures of the states, made in the test.
    for (long state = 0; state < 8; ++state) {
        wxImage dot(16, 16);
        // States from kStateOnline up get a green dot and those below it a red one.
        dot.SetRGB(wxRect(0, 0, 16, 16), state >= kStateOnline ? 60 : 200, state >= kStateOnline ? 170 : 60, 70);
        wxMemoryOutputStream out;
        ASSERT_TRUE(dot.SaveFile(out, wxBITMAP_TYPE_PNG));
        // Sized from the stream, because PNG data contains zero bytes that would end a C string
        // early.
        std::string bytes(out.GetLength(), '\0');
        out.CopyTo(bytes.data(), bytes.size());
        skin->AddFile(std::string(GetPresenceStatePicture(state).utf8_str()), bytes);
    }
    for (long state : {kStateOffline, kStateBusy})
        EXPECT_TRUE(CSkin::LoadImage(GetPresenceStatePicture(state), *std::make_unique<wxImage>()));
    // GTK 3 hides menu pictures unless the desktop asks for them, as some desktops do.
    g_object_set(gtk_settings_get_default(), "gtk-menu-images", TRUE, nullptr);
    CContactStateCombo states(frame->GetSkin(), "Choice", "Choice.Drop");
    states.SetText(GetPresenceStateText(kStateOnline));
    // Offline is the third item; separators are skipped by the keyboard.
    Pop(states, "Down Down Return", "status_open");
    EXPECT_EQ(GetPresenceState(states.GetValue(false)), kStateOffline);
    EXPECT_EQ(frame->GetSkin()->FindChild("Choice")->GetText(), "Offline");

    CComboPtr bare;
    bare.AddItem("First", "1");
    bare.AddItem("Second", "2");
    // Without a text element there is nothing to open the menu under, so the rectangle gives the
    // place.
    Pop(bare, "Down Down Return", "bare_open", wxRect(20, 20, 100, 20));
    EXPECT_TRUE(pushedWhileOpen);
    EXPECT_EQ(bare.GetValue(true), "2");
}

}  // namespace
