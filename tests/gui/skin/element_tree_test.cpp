// The element tree: geometry, look-up, hit testing, state, copies and the free functions.
#include <gtest/gtest.h>

#include <limits>

#include "skin/element_functions.h"
#include "skin/element_ref.h"
#include "skin_fixture.h"

namespace {

// Checks how elements built from markup are laid out, found, hit, copied and changed. Most tests
// load a small skin as text, then reach the tree in one of two ways: FindWindow hands back the
// stored description itself, while CreateWindow makes a separate copy that the test owns through a
// unique_ptr. Tests that change state mostly work on such a copy, so the description stays as
// loaded. Commands and visuals that the markup names are registered before the load. The geometry
// test skips the skin and joins a parent and a child by hand.
class ElementTree : public SkinTest {};

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// A missing width is what the margins leave: 300 - 10 - 20 = 270. With both a width and a right
// margin, the right edge decides and left is ignored: 300 - 100 - 20 = 180. Without a right
// margin, left counts. The vertical axis works alike: 200 - 40 - 10 = 150.
TEST_F(ElementTree, GeometryResolvesMarginsPercentagesAndScale)
{
    struct Case {
        const char* name;
        // In thousandths, so 1500 enlarges by half. Fractions are dropped: 101 becomes 151.5 and
        // then 151, and a left of 1 becomes 1.
        long scale;
        const char* parent;
        // Bare attributes, pasted into a Button tag; the parent's go into a Dialog tag.
        const char* child;
        wxRect expected;
    };
    // Percentage values are thousandths of the parent's size: 250 of 300 gives 75, and 100 of 200
    // gives 20. They follow the scale only through the parent: at 1500 a parent of 200 is already
    // 300 wide, so a left of 500 gives 150, with no second scaling.
    const Case cases[] = {
        {"stretch between margins", 1000, R"(width="300" height="200")", R"(left="10" right="20")",
         wxRect(10, 0, 270, 200)},
        {"anchored right, left ignored", 1000, R"(width="300" height="200")",
         R"(left="55" width="100" right="20" height="30")", wxRect(180, 0, 100, 30)},
        {"no right margin keeps left", 1000, R"(width="300" height="200")", R"(left="55" width="100" height="30")",
         wxRect(55, 0, 100, 30)},
        {"anchored bottom", 1000, R"(width="300" height="200")", R"(top="5" height="40" bottom="10" width="1")",
         wxRect(0, 150, 1, 40)},
        {"percentage of the parent", 1000, R"(width="300" height="200")",
         R"(percentage="yes" left="500" width="250" top="100" height="500")", wxRect(150, 20, 75, 100)},
        {"scale truncates", 1500, R"(width="101" height="101")", R"(left="1" width="101" height="101")",
         wxRect(1, 0, 151, 151)},
        {"percentage is not scaled", 1500, R"(width="200" height="200")",
         R"(percentage="true" left="500" width="500" height="1000")", wxRect(150, 0, 150, 300)},
        // Written values no rectangle can hold are held at the ends of int, and laid out from there.
        {"a size beyond 64 bits", 1000, R"(width="300" height="200")", R"(width="99999999999999999999" height="30")",
         wxRect(0, 0, kIntMax, 30)},
        {"scaled beyond int", 1500, R"(width="300" height="200")",
         R"(left="-2000000000" width="2000000000" height="1")", wxRect(kIntMin, 0, kIntMax, 1)},
        {"percentages beyond int", 1000, R"(width="300" height="200")",
         R"(percentage="1" width="9223372036854775807" right="-9223372036854775808" height="500")",
         wxRect(300, 0, 644245094, 100)},
        {"margins beyond int", 1000, R"(width="300" height="200")",
         R"(left="-2147483648" right="-2147483648" top="2147483647" bottom="2147483647")",
         wxRect(kIntMin, kIntMax, kIntMax, kIntMin)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the two elements are built, so that both are measured at this case's scale.
        SetCoordinateScale(c.scale, c.scale);
        std::unique_ptr<CWindow> parent = ElementFrom(std::string("<Dialog ") + c.parent + "/>");
        // Released because the tree takes the child over; the parent is declared inside the loop,
        // so each case starts with a fresh pair.
        CWindow* child = ElementFrom(std::string("<Button ") + c.child + "/>").release();
        parent->AddChild(child);
        // The held values still go through the usual sums. For the percentages beyond int, the
        // width is 2147483647 * 300 / 1000 = 644245094, and the right margin comes to the same
        // amount below zero, so x is 300 - 644245094 + 644245094 = 300.
        EXPECT_EQ(child->GetRect(), c.expected);
        // Two cases use the scale 1500, and only this one has a parent of 151 by 151, hence the
        // check on the name too.
        if (c.scale == 1500 && std::string(c.name) == "scale truncates")
            EXPECT_EQ(parent->GetRect(), wxRect(0, 0, 151, 151));
    }
}

TEST_F(ElementTree, AbsoluteRectanglesAddTheParentsOffsets)
{
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="D" width="400" height="300">
        <Dialog name="Panel" left="20" top="30" width="200" height="100">
          <Button name="Inner" left="5" top="6" width="10" height="10"/>
        </Dialog></Dialog>)"));
    CWindow* root = CSkin::FindWindow("D");
    ASSERT_NE(root, nullptr);
    // 20 + 5 across and 30 + 6 down; D has no offsets of its own to add.
    EXPECT_EQ(root->FindChild("Inner")->GetAbsoluteRect(), wxRect(25, 36, 10, 10));
    EXPECT_EQ(root->FindChild("Inner")->GetClientRect(), wxRect(0, 0, 10, 10));
    // Moving the panel to 0, 0 must show in the child's absolute position at once, though the
    // child itself is not touched.
    root->FindChild("Panel")->SetSize(wxRect(0, 0, 50, 50));
    EXPECT_EQ(root->FindChild("Inner")->GetAbsoluteRect(), wxRect(5, 6, 10, 10));

    // Offsets that add up beyond int stay at its end instead of wrapping round.
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="Far" left="2000000000" top="-2000000000" width="10" height="10">
        <Button name="Inner" left="2000000000" top="-2000000000" width="1" height="1"/></Dialog>)"));
    CWindow* far = CSkin::FindWindow("Far");
    ASSERT_NE(far, nullptr);
    // The root's own offsets count as well: 2000000000 twice is 4000000000, beyond int, so x is
    // held at the top end and y at the bottom end.
    EXPECT_EQ(far->FindChild("Inner")->GetAbsoluteRect(), wxRect(kIntMax, kIntMin, 1, 1));
    EXPECT_EQ(far->HitTest(wxPoint(kIntMax - 1, kIntMin + 1)), nullptr) << "the far corner holds nothing";
}

// The search goes down into each child before moving on to its next sibling, so the button inside
// A is met before the one directly under Root, although that one is nearer the top.
TEST_F(ElementTree, FindChildIgnoresCaseAndTakesTheFirstInDocumentOrder)
{
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="Root">
        <Dialog name="A"><Button name="Button.OK" text="deep"/></Dialog>
        <Button name="Button.OK" text="shallow"/></Dialog>)"));
    CWindow* root = CSkin::FindWindow("root");
    ASSERT_NE(root, nullptr);
    struct Case {
        // "Root" is not found because the search covers what lies below the element, not the
        // element itself; an empty name matches nothing.
        const char* name;
        const char* text;  // null: not found
    } cases[] = {{"button.ok", "deep"}, {"BUTTON.OK", "deep"}, {"", nullptr}, {"Root", nullptr}, {"Nothing", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CWindow* found = root->FindChild(c.name);
        EXPECT_EQ(found ? std::string(found->GetText().utf8_str()) : std::string("(none)"),
                  c.text ? c.text : "(none)");
    }
}

// The deepest match is returned: 30, 30 lies in Under, Over and OverChild, and OverChild wins; at
// 40, 40 OverChild has ended and Over is left. A hidden element takes its children out of the test
// with it, so 80, 80 finds nothing.
TEST_F(ElementTree, TheLaterVisibleEnabledSiblingWinsTheHitTest)
{
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="D" width="100" height="100">
        <Button name="Under" left="0" top="0" width="50" height="50"/>
        <Button name="Over" left="25" top="25" width="50" height="50">
          <Button name="OverChild" left="0" top="0" width="10" height="10"/>
        </Button>
        <Button name="Hidden" hidden="on" left="60" top="60" width="30" height="30">
          <Button name="HiddenChild" left="0" top="0" width="30" height="30"/>
        </Button>
        <Button name="Disabled" disabled="1" left="0" top="80" width="20" height="20"/>
        <Button name="Beneath" left="0" top="80" width="10" height="10"/>
      </Dialog>)"));
    CWindow* root = CSkin::FindWindow("D");
    struct Case {
        wxPoint point;
        const char* expected;  // null: nothing
    } cases[] = {
        {{10, 10}, "Under"},  {{30, 30}, "OverChild"}, {{40, 40}, "Over"},  {{80, 80}, nullptr},
        {{15, 85}, nullptr},  {{5, 85}, "Beneath"},    {{99, 99}, nullptr}, {{200, 5}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        // The root is not returned for its own bare area: 99, 99 is inside D but hits no child, so
        // the answer is null.
        CWindow* hit = root->HitTest(c.point);
        EXPECT_EQ(hit ? std::string(hit->GetName().utf8_str()) : std::string("(none)"),
                  c.expected ? c.expected : "(none)");
    }
    // A child of a hidden parent is never hit, even once it is shown itself.
    EXPECT_FALSE(root->FindChild("HiddenChild")->IsShown());
}

TEST_F(ElementTree, CloneTreeCopiesEverythingButTheLinksAndKeepsOrder)
{
    CRecordingVisual::Add("Paint");
    // The button below has no event attribute; it gets the id 5100 because its name is the
    // command's name.
    ASSERT_TRUE(skin->AddCommand("Button.OK", 5100, 0, 0));
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="D" width="10" height="10" sizeable="yes">
        <Button name="Button.OK" brush="Paint" text="t" extra="x" checked="1" left="1"/>
        <Button name="Second"/><Button name="Third"/></Dialog>)"));
    std::unique_ptr<CWindow> copy(CSkin::CreateWindow("d"));
    ASSERT_NE(copy, nullptr);
    // CreateWindow must not return the stored element, since the caller deletes what it gets.
    EXPECT_NE(copy.get(), CSkin::FindWindow("D"));
    EXPECT_TRUE(copy->IsSizeable());
    CWindow* ok = copy->GetFirstChild();
    EXPECT_EQ(ok->GetName(), "Button.OK");
    EXPECT_EQ(ok->GetId(), 5100);
    EXPECT_EQ(ok->GetText(), "t");
    EXPECT_EQ(ok->GetExtra(), "x");
    EXPECT_TRUE(ok->IsChecked());
    EXPECT_EQ(ok->GetBrush(), CSkin::FindVisual("paint"));
    EXPECT_EQ(ok->GetParent(), copy.get());
    EXPECT_EQ(ok->GetNext()->GetName(), "Second");
    EXPECT_EQ(ok->GetNext()->GetNext()->GetName(), "Third");
    EXPECT_EQ(ok->GetNext()->GetNext()->GetNext(), nullptr);
    // Removing the first child moves the first-child pointer on.
    delete copy->RemoveChild(ok);
    EXPECT_EQ(copy->GetFirstChild()->GetName(), "Second");
    // The description is untouched by changes to the copy.
    EXPECT_EQ(CSkin::FindWindow("D")->GetFirstChild()->GetName(), "Button.OK");
}

TEST_F(ElementTree, StateOperationsReportChangesAndRestrictCommandWalksTheSubtree)
{
    ASSERT_TRUE(skin->AddCommand("Cmd", 1234, 0, 0));
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="D"><Button name="A" event="Cmd"><Button name="B" event="Cmd"/></Button>
        <Button name="C"/></Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("D"));
    CWindow* a = root->FindChild("A");
    // The result tells whether the state changed, not whether the call worked: the same call
    // repeated returns false.
    EXPECT_TRUE(a->Check(true));
    EXPECT_FALSE(a->Check(true));
    EXPECT_TRUE(a->Enable(false));
    EXPECT_FALSE(a->IsEnabled());
    // Enabled again first, so that the disabled state checked after RestrictCommand can only come
    // from that call.
    EXPECT_TRUE(a->Enable(true));
    // Reaches elements by command id at any depth shown here: A and B, nested in it, both carry
    // 1234 through their event attribute. C has no such event and stays enabled.
    root->RestrictCommand(true, 1234);
    EXPECT_FALSE(root->FindChild("A")->IsEnabled());
    EXPECT_FALSE(root->FindChild("B")->IsEnabled());
    EXPECT_TRUE(root->FindChild("C")->IsEnabled());
    root->RestrictCommand(false, 1234);
    EXPECT_TRUE(root->FindChild("B")->IsEnabled());
    EXPECT_TRUE(a->Show(false));
    // B was not hidden itself; IsShown also takes the parent's state into account.
    EXPECT_FALSE(root->FindChild("B")->IsShown());
}

TEST_F(ElementTree, BrushesToggleAndChildrenIds)
{
    CRecordingVisual* click = CRecordingVisual::Add("Click.Main");
    CRecordingVisual* blink = CRecordingVisual::Add("Blink.Main");
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="D"><Button name="T" brush="Click.Main"/>
        <Dialog name="Menu"><Button name="I1"><Button name="G1"/></Button><Button name="I2"/></Dialog></Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("D"));
    CWindow* t = root->FindChild("T");
    // The flag decides what an unknown name does to the current brush: false keeps it, true clears
    // it. The result is false both times, so it does not tell the two apart.
    EXPECT_FALSE(t->SetBrush("No.Such", false));
    EXPECT_EQ(t->GetBrush(), click);
    // The first brush belongs to the unchecked state and the second to the checked one, so two
    // toggles bring back both the state and the brush.
    ToggleNamedElement(nullptr, root.get(), "T", "Click.Main", "Blink.Main");
    EXPECT_TRUE(t->IsChecked());
    EXPECT_EQ(t->GetBrush(), blink);
    ToggleElement(nullptr, t, "Click.Main", "Blink.Main");
    EXPECT_FALSE(t->IsChecked());
    EXPECT_EQ(t->GetBrush(), click);
    EXPECT_FALSE(t->SetBrush("No.Such", true));
    EXPECT_EQ(t->GetBrush(), nullptr);
    SetChildrenId(nullptr, root->FindChild("Menu"), 77);
    EXPECT_EQ(root->FindChild("I1")->GetId(), 77);
    EXPECT_EQ(root->FindChild("I2")->GetId(), 77);
    // I1 is still shown, so G1 is hidden by its own state: SetChildrenId gives the id to the
    // direct children and hides the level below them.
    EXPECT_FALSE(root->FindChild("G1")->IsShown());
    EXPECT_TRUE(root->FindChild("I1")->IsShown());
}

TEST_F(ElementTree, FreeFunctionsAndReferencesIgnoreMissingElements)
{
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="D" width="100" height="80"><Button name="Pic" left="10" top="10"
        right="10" bottom="10"/><Button name="Check" checked="yes"/></Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("D"));
    // A reference to a name that is not found can still be used: its calls do nothing and return
    // false.
    CElementRef missing(root.get(), "Nope");
    EXPECT_FALSE(missing.SetText("x"));
    EXPECT_FALSE(missing.Enable(false));
    EXPECT_FALSE(missing.IsShown());
    EXPECT_FALSE(SetNamedElementEnabled(nullptr, root.get(), "Nope", false));
    // Returns nothing to check; the test is that the call gets through without an element.
    ClickNamedElement(nullptr, root.get(), "Nope");
    EXPECT_FALSE(IsElementChecked(nullptr, "Check"));
    EXPECT_TRUE(IsElementChecked(root.get(), "check"));
    EXPECT_FALSE(SetNamedElementChecked(nullptr, root.get(), "Check", true));  // already checked
    EXPECT_TRUE(SetNamedElementVisible(nullptr, root.get(), "Check", false));
    // The third argument sets the text while the reference is made.
    CElementRef text(root.get(), "Check", "new text");
    EXPECT_EQ(text->GetText(), "new text");
    EXPECT_FALSE(text.IsShown());
    // The picture element is 80 × 60; grow the window so it becomes 200 × 100.
    FitWindowToNamedElement(nullptr, root.get(), "Pic", wxSize(200, 100));
    // The window grows by what the picture lacks: 100 + (200 - 80) = 220 and 80 + (100 - 60) =
    // 120. The picture has margins and no size of its own, so it stretches to 200 by 100 by
    // itself.
    EXPECT_EQ(root->GetRect(), wxRect(0, 0, 220, 120));
    EXPECT_EQ(root->FindChild("Pic")->GetRect(), wxRect(10, 10, 200, 100));
}

}  // namespace
