// The command table: its rows as the skin looks them up, and its keys on a real window.
#include <gtest/gtest.h>

#include <set>

#include "app/skin_commands.h"
#include "controls_fixture.h"
#include "skin/skin.h"
#include "skin/skinned_frm.h"

namespace {

// Each test starts with the command table already registered, so it can look up names at once or
// load a skin whose elements take their ids from the rows.
class SkinCommands : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        RegisterSkinCommands();
    }
};

TEST_F(SkinCommands, EveryRowOnceWithItsIdAndKey)
{
    // The row count is pinned, so adding or removing a row means changing this number too.
    EXPECT_EQ(GetSkinCommandRows().size(), 255u);
    std::set<wxString> names;
    // Names go into the set in lower case because lookup ignores case: two rows differing only in
    // capitals would be the same command to the skin.
    for (const SkinCommandRow& row : GetSkinCommandRows())
        EXPECT_TRUE(names.insert(wxString(row.name).Lower()).second) << row.name;

    // Several names may share one id, as the three list names share 1044, and a key of 0 means the
    // row has no key. The digits run in step: Digit0 is id 1131 with key 324, so Digit5 is 1131 +
    // 5 = 1136 with key 324 + 5 = 329.
    struct Case {
        const char* name;
        int id;
        int64_t key;
        int64_t modifiers;
    } cases[] = {
        {"Manual.Dial", 1069, WXK_RETURN, 0},
        {"manual.DIAL", 1069, WXK_RETURN, 0},
        {"Manual.Call", 1069, 0, 0},
        {"Show.Contact", 1053, '1', kSkinAlt},
        {"Show.History", 1050, '2', kSkinAlt},
        {"Show.DialPad", 1054, '3', kSkinAlt},
        {"Show.Active", 1049, '4', kSkinAlt},
        {"Menu.Show.Contact", 1053, '1', kSkinAlt},
        {"Menu.Show.Active", 1049, '4', kSkinAlt},
        {"Show.Right", 1046, '0', kSkinAlt},
        {"Show.Bottom", 1047, '9', kSkinAlt},
        {"Menu.Kavrin.Wizard.Audio", 1005, 'W', kSkinCtrl},
        {"Menu.Kavrin.Wizard.SignUp", 1006, 'S', kSkinCtrl},
        {"Menu.Kavrin.Settings.Preference", 1008, 'P', kSkinCtrl},
        {"DialPad.Digit0", 1131, 324, 0},
        {"DialPad.Digit5", 1136, 329, 0},
        {"DialPad.Digit9", 1140, 333, 0},
        {"DialPad.Asterisk", 1142, 387, 0},
        {"DialPad.Pound", 1141, 0, 0},
        {"DialPad.LetterD", 1146, 0, 0},
        {"Contact.List", 1044, 0, 0},
        {"List.Audio", 1044, 0, 0},
        {"Faxes.List", 1044, 0, 0},
        {"Drag.Audio", 1045, 0, 0},
        {"Contact.Drag", 1045, 0, 0},
        {"Window.Close", 5101, 0, 0},
        {"Window.Terminate", 5001, 0, 0},
        {"Button.Finish", 5100, 0, 0},
        {"Button.Yes", 5103, 0, 0},
        {"Button.No", 5104, 0, 0},
        {"About.URL", 1214, 0, 0},
        {"Wizard.Next", 1183, 0, 0},
    };
    for (const Case& c : cases) {
        const CSkinCommand* command = CSkin::FindCommand(c.name);
        // A name without a row yields null, so the case must stop here before the pointer is used.
        ASSERT_TRUE(command) << c.name;
        EXPECT_EQ(command->id, c.id) << c.name;
        EXPECT_EQ(command->keyCode, c.key) << c.name;
        EXPECT_EQ(command->modifiers, c.modifiers) << c.name;
    }
    // This counts rows, not distinct keys: Alt+1 counts once for Show.Contact and again for
    // Menu.Show.Contact. The groups add up to 25.
    int keyed = 0;
    for (const SkinCommandRow& row : GetSkinCommandRows())
        keyed += row.keyCode != 0;
    EXPECT_EQ(keyed, 1 + 6 + 4 + 3 + 11) << "Return, the six panels, the view menu, three wizards, the number pad";
    EXPECT_EQ(CSkin::GetAcceleratorText("Menu.Kavrin.Settings.Preference"), "Ctrl+P");
}

TEST_F(SkinCommands, ARepeatedNameKeepsTheFirstRowAndElementsTakeTheirIds)
{
    // The name differs from the registered one only in case, so it is refused and id 7 never
    // replaces 1069.
    EXPECT_FALSE(CSkin::AddCommand("MANUAL.DIAL", 7, 0, 0));
    RegisterSkinCommands();
    EXPECT_EQ(CSkin::FindCommand("Manual.Dial")->id, 1069) << "registering again changes nothing";
    // The three buttons cover a name alone, a name together with an event, and an event that has
    // no row.
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="D"><Button name="manual.dial"/><Button name="Show.Active" event="Active.Menu"/>
        <Button name="Mine" event="No.Such.Command"/></Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("D"));
    EXPECT_EQ(root->FindChild("Manual.Dial")->GetId(), 1069);
    // With both given, the event decides the id of the element, so it is 1076 and not the 1049 of
    // Show.Active.
    EXPECT_EQ(root->FindChild("Show.Active")->GetId(), 1076) << "the id of its event, the key of its name";
    wxAcceleratorEntry key;
    ASSERT_TRUE(CSkin::GetAccelerator(root->FindChild("Show.Active"), key));
    // The accelerator still carries the id of the name's row, so key and element have different
    // ids here.
    EXPECT_EQ(key.GetCommand(), 1049);
    EXPECT_EQ(root->FindChild("Mine")->GetId(), 0) << "an event no row names leaves the id alone";
}

// The keys through the X server to a skinned frame built from rows of the table.
class SkinCommandKeys : public ControlsTest {};

TEST_F(SkinCommandKeys, KeysOfTheTableReachAWindowAsTheirIds)
{
    // This fixture does not register the table itself, and the rows must exist before the elements
    // are created, since they take their ids from them.
    RegisterSkinCommands();
    ASSERT_TRUE(LoadSkin(R"(<Color name="Pad" color="#3c64c8"/><Print name="Label" size="14" font="DejaVu Sans" color="#ffffff"/>
        <Dialog name="Keys" width="320" height="80" brush="Back">
          <Button name="DialPad.Digit5" text="5" style="Label" left="10" top="10" width="60" height="60" brush="Pad"/>
          <Button name="DialPad.Asterisk" text="*" style="Label" left="80" top="10" width="60" height="60" brush="Pad"/>
          <Button name="Show.Contact" text="Alt+1" style="Label" left="150" top="10" width="60" height="60" brush="Pad"/>
          <Button name="manual.dial" text="Dial" style="Label" left="220" top="10" width="90" height="60" brush="Pad"/>
        </Dialog>)"));
    std::vector<int> ids;
    // Both event types feed one list, so the test holds whether a key arrives as a menu command or
    // as a button click.
    auto* frame = new CSkinnedFrm(CSkin::CreateWindow("Keys"), nullptr, wxID_ANY, "keys", wxBORDER_NONE);
    frame->Bind(wxEVT_MENU, [&](wxCommandEvent& event) { ids.push_back(event.GetId()); });
    frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) { ids.push_back(event.GetId()); });
    frame->Show();
    ASSERT_TRUE(WaitViewable("keys"));
    // xdotool sends the keys to whichever window has the focus, so nothing is typed until the
    // frame is active. The raise is repeated on each poll because the window manager may not act
    // on the first one.
    ASSERT_TRUE(Until([&] {
        if (frame->IsActive())
            return true;
        frame->Raise();
        return false;
    }));
    struct Case {
        const char* key;
        int id;
    } cases[] = {{"KP_5", 1136}, {"alt+1", 1053}, {"KP_Multiply", 1142}, {"Return", 1069}};
    for (const Case& c : cases) {
        // Ids from the previous key are dropped, otherwise the wait below would end at once on an
        // old one.
        ids.clear();
        RunShell(std::string("xdotool key ") + c.key);
        EXPECT_TRUE(Until([&] { return !ids.empty(); })) << c.key;
        // The whole list is compared, so a key that has been recorded twice fails as well as one
        // with the wrong id.
        EXPECT_EQ(ids, std::vector<int>{c.id}) << c.key;
    }
    SaveScreenshot(frame, "command_keys");
}

}  // namespace
