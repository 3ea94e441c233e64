// The skin description: tags, containers, imports, duplicates, commands, accelerators and key names.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include "foundation/restriction_options.h"
#include "gui_test_support.h"
#include "skin/check.h"
#include "skin/style.h"
#include "skin_fixture.h"

namespace {

// Loads small descriptions from memory and checks the windows, visuals and commands they leave
// behind, looked up by name through CSkin's static functions. The base fixture supplies a fresh
// skin, and LoadSkin puts the markup inside the root tag. Where elements need commands, these are
// added before the load. FindWindow gives the stored description itself, while CreateWindow gives
// a copy the caller owns, so tests choose between them depending on which of the two a change
// should reach.
class SkinDescription : public SkinTest {};

// Runs whole documents, root included, through LoadText, since LoadSkin would always supply a
// correct root.
TEST_F(SkinDescription, RootTagsAndAttributesAreExact)
{
    // A skipped tag does not make the load fail; only a wrong root or broken XML does, so absent
    // names occur in both kinds of case.
    struct Case {
        const char* name;
        std::string document;
        bool loads;
        std::vector<const char*> windows;  // descriptions that exist afterwards
        std::vector<const char*> absent;
    } cases[] = {
        {"root in other case", "<skin><Dialog name='A'/></skin>", false, {}, {"A"}},
        {"not XML", "<Skin><Dialog name='A'></Skin>", false, {}, {"A"}},
        {"tag in other case skipped with its subtree", "<Skin><dialog name='A'><Dialog name='B'/></dialog></Skin>",
         true, {}, {"A", "B"}},
        {"unknown tag skipped", "<Skin><Frame name='A'/><Dialog name='B'/></Skin>", true, {"B"}, {"A"}},
        {"window inside Visual is a description", "<Skin><Visual><Button name='A'/></Visual></Skin>", true, {"A"}, {}},
        {"text and comments skipped", "<Skin>text<!-- c --><Dialog name='A'/></Skin>", true, {"A"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The names A and B recur, so each case needs an empty skin or a window from an earlier
        // one could answer the look-up.
        skin = std::make_unique<CMemorySkin>();
        EXPECT_EQ(skin->LoadText(c.document), c.loads);
        for (const char* name : c.windows)
            EXPECT_NE(CSkin::FindWindow(name), nullptr) << name;
        for (const char* name : c.absent)
            EXPECT_EQ(CSkin::FindWindow(name), nullptr) << name;
    }
    // Attribute names are exact: "Hidden" is not "hidden".
    ASSERT_TRUE(LoadSkin("<Dialog name='W'><Button name='X' Hidden='yes'/><Button name='Y' hidden='YES'/></Dialog>"));
    // The unknown attribute leaves X at its default, shown. The value is not as strict as the
    // name: "YES" hides Y.
    EXPECT_TRUE(CSkin::FindWindow("W")->FindChild("X")->IsShown());
    EXPECT_FALSE(CSkin::FindWindow("W")->FindChild("Y")->IsShown());
}

// Puts imports inside a dialog, some circular and some broken, and checks where their contents end
// up.
TEST_F(SkinDescription, ImportsJoinTheTopLevelAndVisualsInsideWindowsAreGlobal)
{
    CRecordingVisual::Add("Base");
    // Part imports itself and Loop, and Loop imports Part again under another spelling, so the
    // load ends only if repeats are recognised without regard to case.
    skin->AddFile("Part.xml", "<Skin><Dialog name='Imported'><Button name='Child'/></Dialog>"
                              "<Import file='Part.xml'/><Import file='Loop.xml'/></Skin>");
    skin->AddFile("Loop.xml", "<Skin><Import file='part.XML'/><Dialog name='FromLoop'/></Skin>");
    // This file is cut short, the next has the wrong root and Missing.xml is never added. None of
    // them makes the host's load fail.
    skin->AddFile("Bad.xml", "<Skin><Dialog name='Broken'>");
    skin->AddFile("Other.xml", "<Other><Dialog name='WrongRoot'/></Other>");
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="Host"><Import file="PART.xml"/><Import file="Bad.xml"/>
        <Import file="Other.xml"/><Import file="Missing.xml"/><Style name="Inner" normal="Base"/>
        <Button name="After"/></Dialog>)"));
    CWindow* host = CSkin::FindWindow("Host");
    ASSERT_NE(host, nullptr);
    EXPECT_NE(CSkin::FindWindow("Imported"), nullptr);
    EXPECT_NE(CSkin::FindWindow("FromLoop"), nullptr);
    // The import stands inside Host, yet its windows become top-level descriptions and not
    // children of Host.
    EXPECT_EQ(host->FindChild("Imported"), nullptr);
    EXPECT_EQ(host->FindChild("Child"), nullptr);
    EXPECT_NE(host->FindChild("After"), nullptr);
    EXPECT_EQ(CSkin::FindWindow("Broken"), nullptr);
    EXPECT_EQ(CSkin::FindWindow("WrongRoot"), nullptr);
    EXPECT_NE(dynamic_cast<CStyle*>(CSkin::FindVisual("inner")), nullptr);
    // Neither the imports nor the style before it took a place among the children.
    EXPECT_EQ(host->GetFirstChild()->GetName(), "After");
}

// Covers windows, visuals and commands, whose names are all compared without regard to case.
TEST_F(SkinDescription, TheFirstOfTwoNamesWins)
{
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="Dialog.About" text="first"/><Dialog name="dialog.about" text="second"/>
        <Style name="S"/><Check name="s"/>)"));
    EXPECT_EQ(CSkin::FindWindow("Dialog.About")->GetText(), "first");
    std::unique_ptr<CWindow> copy(CSkin::CreateWindow("DIALOG.ABOUT"));
    EXPECT_EQ(copy->GetText(), "first");
    // Styles and checks share one set of names, so the later Check "s" is dropped although it is
    // of another type.
    EXPECT_NE(dynamic_cast<CStyle*>(CSkin::FindVisual("S")), nullptr);
    EXPECT_TRUE(skin->AddCommand("Cmd", 1, 0, 0));
    EXPECT_FALSE(skin->AddCommand("CMD", 2, 0, 0));
    EXPECT_EQ(CSkin::FindCommand("cmd")->id, 1);
    EXPECT_TRUE(CSkin::DeleteWindow("dialog.ABOUT"));
    // One deletion is enough: the second dialog was not kept in reserve behind the first.
    EXPECT_FALSE(CSkin::DeleteWindow("Dialog.About"));
}

// Separates the id an element sends from the command that supplies its key.
TEST_F(SkinDescription, CommandIdsComeFromTheEventAndAcceleratorsFromTheName)
{
    ASSERT_TRUE(skin->AddCommand("Show.Active", 1049, '4', kSkinAlt));
    ASSERT_TRUE(skin->AddCommand("Active.Menu", 1076, 0, 0));
    ASSERT_TRUE(skin->AddCommand("Menu.Kavrin.Settings.Preference", 1008, 'P', kSkinCtrl));
    ASSERT_TRUE(skin->AddCommand("DialPad.Digit5", 1136, WXK_NUMPAD5, 0));
    ASSERT_TRUE(skin->AddCommand("Mixed", 9, WXK_F5, kSkinAlt | kSkinCtrl | kSkinShift));
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="D"><Button name="Show.Active" event="Active.Menu"/>
        <Button name="Active.Menu"/><Button name="NoCommand" event="Not.There"/></Dialog>)"));
    CWindow* root = CSkin::FindWindow("D");
    // The element's own name is a command too, 1049, but the event attribute takes precedence and
    // gives 1076.
    EXPECT_EQ(root->FindChild("Show.Active")->GetId(), 1076);
    EXPECT_EQ(root->FindChild("Active.Menu")->GetId(), 1076);
    // An event that names no known command leaves the id at 0.
    EXPECT_EQ(root->FindChild("NoCommand")->GetId(), 0);
    wxAcceleratorEntry entry;
    ASSERT_TRUE(CSkin::GetAccelerator(root->FindChild("Show.Active"), entry));
    EXPECT_EQ(entry.GetFlags(), wxACCEL_ALT);
    EXPECT_EQ(entry.GetKeyCode(), '4');
    // The key belongs to the name, so Alt+4 sends 1049 while a click on the same button sends
    // 1076.
    EXPECT_EQ(entry.GetCommand(), 1049);
    // Its command was added with key 0, which means no accelerator.
    EXPECT_FALSE(CSkin::GetAccelerator(root->FindChild("Active.Menu"), entry));

    // The text is empty for an unknown command, but also for a key without a name, such as the
    // numpad 5. Modifiers come out as Alt, Ctrl, Shift.
    struct Case {
        const char* name;
        const char* text;
    } texts[] = {
        {"Menu.Kavrin.Settings.Preference", "Ctrl+P"}, {"DialPad.Digit5", ""}, {"Unknown", ""},
        {"Show.Active", "Alt+4"}, {"Mixed", "Alt+Ctrl+Shift+F5"},
    };
    for (const auto& c : texts)
        EXPECT_EQ(CSkin::GetAcceleratorText(c.name), c.text) << c.name;

    // Checks both ends of the ranges: F1 at 340 and F12 at 351, eleven further on. Codes without a
    // name, the lower-case 'a' among them, give an empty string.
    struct Key {
        long code;
        const char* name;
    } keys[] = {{'0', "0"},          {'9', "9"},       {'A', "A"},   {'Z', "Z"},   {'a', ""},
                {127, "Delete"},     {312, "End"},     {313, "Home"}, {322, "Insert"}, {340, "F1"},
                {351, "F12"},        {366, "PageUp"},  {324, ""},    {387, ""},    {13, ""}};
    for (const auto& k : keys)
        EXPECT_EQ(CSkin::GetKeyName(k.code), k.name) << k.code;
}

TEST_F(SkinDescription, RestrictedElementsLeaveNoAcceleratorOnTheWindow)
{
    // Needed because this test creates a real frame, unlike the others here.
    REQUIRE_GUI_TOOLKIT();
    ASSERT_TRUE(skin->AddCommand("Menu.Kavrin.Settings.Preference", 1008, 'P', kSkinCtrl));
    ASSERT_TRUE(skin->AddCommand("Show.Contact", 1053, '1', kSkinAlt));
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="D"><Button name="Menu.Kavrin.Settings.Preference"/>
        <Dialog name="Inner"><Button name="Show.Contact"/></Dialog></Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("D"));
    std::vector<wxAcceleratorEntry> entries;
    CSkin::CollectAccelerators(root.get(), entries);
    ASSERT_EQ(entries.size(), 2u);
    // The button in the nested dialog is collected as well, and the order is that of the
    // description.
    EXPECT_EQ(entries[0].GetCommand(), 1008);
    EXPECT_EQ(entries[1].GetCommand(), 1053);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "accelerators");
    EXPECT_TRUE(CSkin::SetAccelerators(root.get(), frame));
    EXPECT_TRUE(frame->GetAcceleratorTable()->IsOk());
    // Called on the root, yet it reaches the buttons by command id, including the one inside
    // Inner.
    root->RestrictCommand(true, 1008);
    root->RestrictCommand(true, 1053);
    // False reports that no accelerator was left to install.
    EXPECT_FALSE(CSkin::SetAccelerators(root.get(), frame));
    // Nothing left: the old table must not keep the keys alive.
    EXPECT_FALSE(frame->GetAcceleratorTable()->IsOk());
    // wxWidgets frees top-level windows through Destroy, so the frame is not held in a smart
    // pointer.
    frame->Destroy();
}

// Changes the stored descriptions, then checks that a window created afterwards takes over the
// changed state.
TEST_F(SkinDescription, RestrictionsTextsAndHiddenMenuChildrenReachTheDescriptions)
{
    ASSERT_TRUE(skin->AddCommand("Menu.Kavrin.Profile", 1008, 0, 0));
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="Dialog.Phone"><Dialog name="Active.Menu"><Button name="Menu.Kavrin.Profile"/>
        <Button name="Two"><Button name="Grand"/></Button></Dialog></Dialog>)"));
    // Hides the children of the named element but not the element itself, as the checks below
    // show.
    CSkin::HideChildren("dialog.phone", "active.menu");
    CWindow* root = CSkin::FindWindow("Dialog.Phone");
    EXPECT_TRUE(root->FindChild("Active.Menu")->IsShown());
    EXPECT_FALSE(root->FindChild("Menu.Kavrin.Profile")->IsShown());
    EXPECT_FALSE(root->FindChild("Two")->IsShown());
    // An unknown window name is simply ignored.
    CSkin::HideChildren("No.Window", "Active.Menu");

    // The settings' restrictions go through the skin.
    wxString name;
    // Takes the setting's name from the table by command id, so the test does not depend on its
    // spelling.
    for (const auto& row : CRestrictionOptions::Table())
        if (row.commandId == 1008)
            name = row.name;
    // An empty name would lift the restrictions instead of setting one, and the checks below would
    // mislead.
    ASSERT_FALSE(name.empty());
    ApplyRestrictions(name);
    EXPECT_FALSE(root->FindChild("Menu.Kavrin.Profile")->IsEnabled());
    std::unique_ptr<CWindow> copy(CSkin::CreateWindow("Dialog.Phone"));
    // The copy was made while the restriction held, so it starts out disabled.
    EXPECT_FALSE(copy->FindChild("Menu.Kavrin.Profile")->IsEnabled());
    ApplyRestrictions("");
    EXPECT_TRUE(root->FindChild("Menu.Kavrin.Profile")->IsEnabled());
}

}  // namespace
