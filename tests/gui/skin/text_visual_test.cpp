// Text visuals: fonts from the skin's size and scale, face lists, alignment,
// single and multi-line texts, Print margins and frames, Group titles.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include "drawing_fixture.h"
#include "skin/drawing.h"
#include "skin/group.h"
#include "skin/print.h"
#include "skin_fixture.h"

namespace {

class TextVisuals : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        ASSERT_TRUE(EnsureGuiToolkit());
    }
    template <typename T = CLabel>
    T* Visual(const char* name)
    {
        auto* visual = dynamic_cast<T*>(CSkin::FindVisual(name));
        EXPECT_NE(visual, nullptr) << name;
        return visual;
    }
    // What the visual draws for the text in `rect` on a canvas of `canvas`.
    wxImage Drawn(const char* name, const wxString& text, const wxRect& rect, const wxSize& canvas,
                  uint64_t flags = 0)
    {
        return Render(canvas, [&](wxDC& dc) { Visual<CVisual>(name)->Draw(dc, rect, text, flags); });
    }
};

TEST_F(TextVisuals, FontsComeFromSizeScaleAndTheFirstFaceThatExists)
{
    SetCoordinateScale(1500, 1500);
    ASSERT_TRUE(LoadSkin(R"(<Print name="Scaled" size="12" font="DejaVu Sans"/>)"));
    SetCoordinateScale(kUnscaled, kUnscaled);
    ASSERT_TRUE(LoadSkin(R"(<Print name="Plain" size="12" font="DejaVu Sans"/>
        <Print name="Second" size="12" font="No Such Face Anywhere,DejaVu Sans"/>
        <Print name="EmptyPiece" size="12" font=",DejaVu Sans Mono"/>
        <Print name="NoFace" size="12" font="No Such Face Anywhere"/>
        <Group name="Styled" size="10" bold="yes" italic="1" underline="true"/>
        <Print name="NoSize"/>)"));
    EXPECT_EQ(Visual("Scaled")->GetFont().GetPixelSize().y, 18);
    EXPECT_EQ(Visual("Plain")->GetFont().GetPixelSize().y, 12);
    EXPECT_EQ(Visual("Plain")->GetSize(), wxRect(wxPoint(0, 0), Visual("Plain")->GetFont().GetPixelSize()));
    EXPECT_EQ(Visual("Second")->GetFont().GetFaceName(), "DejaVu Sans");
    EXPECT_EQ(Visual("EmptyPiece")->GetFont().GetFaceName(), "DejaVu Sans Mono");
    EXPECT_TRUE(Visual("NoFace")->GetFont().IsOk());  // the toolkit's own face
    const wxFont& styled = Visual("Styled")->GetFont();
    EXPECT_EQ(styled.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(styled.GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_TRUE(styled.GetUnderlined());
    // No size: the toolkit's own text size, so the text stays readable.
    EXPECT_TRUE(Visual("NoSize")->GetFont().IsOk());
    EXPECT_GT(Visual("NoSize")->GetSize().height, 0);
}

TEST_F(TextVisuals, AlignmentIsReadIgnoringCaseAndDefaultsToTheCentre)
{
    ASSERT_TRUE(LoadSkin(R"(<Print name="Right" align="Right"/><Print name="Middle" align="middle"/>
        <Print name="Missing"/><Print name="Left" align="LEFT" valign="top"/><Print name="Bottom" valign="Bottom"/>
        <Group name="CentreGroup" valign="center" align="center"/>)"));
    struct Case {
        const char* visual;
        uint64_t alignment;
    } cases[] = {{"Right", 0xA00}, {"Middle", 0x900}, {"Missing", 0x900},
                 {"Left", 0},      {"Bottom", 0x500}, {"CentreGroup", 0x900}};
    for (const Case& c : cases)
        EXPECT_EQ(Visual(c.visual)->GetAlignment(), c.alignment) << c.visual;
    // Right-aligned text ends at the rectangle's right edge.
    ASSERT_TRUE(LoadSkin(R"(<Print name="RightText" align="Right" size="14" font="DejaVu Sans" color="#000000"/>)"));
    wxRect ink = InkBox(Drawn("RightText", "Answer", wxRect(10, 0, 150, 30), {200, 30}));
    EXPECT_NEAR(ink.GetRight(), 159, 2);
}

TEST_F(TextVisuals, SingleLineLabelsShowTheFirstLineAndMultiLineOnesWrap)
{
    ASSERT_TRUE(LoadSkin(R"(<Print name="P" size="14" font="DejaVu Sans" color="#000000" align="left" valign="top"/>)"));
    wxFont font = Visual("P")->GetFont();
    const wxSize canvas(300, 80);
    const wxRect rect(0, 0, 300, 80);
    auto plain = [&](const wxString& text) {
        return Render(canvas, [&](wxDC& dc) {
            SetTextStyle(dc, font, *wxBLACK);
            dc.DrawText(text, 0, 0);
        });
    };
    struct Case {
        const char* name;
        wxString text;
        uint64_t flags;
        wxString shown;  // drawn as one plain line; empty: nothing at all
    } cases[] = {
        {"two lines, the first shown", "first\r\nsecond", 0, "first"},
        {"a leading break skipped", "\n\nsecond", 0, "second"},
        {"only breaks draw nothing", "\r\n\r\n", 0, ""},
        {"empty draws nothing", "", 0, ""},
        {"a literal backslash-n stays", "one\\ntwo", 0, "one\\ntwo"},
    };
    for (const Case& c : cases) {
        wxImage drawn = Drawn("P", c.text, rect, canvas, c.flags);
        if (c.shown.empty())
            EXPECT_TRUE(InkBox(drawn).IsEmpty()) << c.name;
        else
            EXPECT_TRUE(SamePixels(drawn, plain(c.shown))) << c.name;
    }
    // Multi-line: trimmed, and the backslash-n becomes a break, so "two" is on the second line.
    wxImage multi = Drawn("P", "  one\\ntwo  ", rect, canvas, kElementMultiline);
    wxImage single = Drawn("P", "one", rect, canvas);
    wxRect firstLine = InkBox(single);
    wxRect all = InkBox(multi);
    EXPECT_EQ(all.x, firstLine.x);
    EXPECT_GT(all.GetBottom(), firstLine.GetBottom() + 5);
    SavePicture(multi, "label_multiline");
}

TEST_F(TextVisuals, PrintMarginsApplyOnTheAlignedSideOnlyAndOnlyWhenTheyFit)
{
    SetCoordinateScale(1000, 1000);
    ASSERT_TRUE(LoadSkin(R"(<Print name="RightMargins" align="right" left="10" right="4" top="3"/>
        <Print name="LeftMargins" align="left" left="10" right="4" top="3" bottom="7"/>
        <Print name="BottomMargin" valign="bottom" top="3" bottom="7"/>
        <Print name="Centred" left="10" top="3" right="50"/>
        <Print name="TooTall" top="30" left="5" align="left"/>)"));
    SetCoordinateScale(2000, 1500);
    ASSERT_TRUE(LoadSkin(R"(<Print name="Scaled" align="left" left="10" top="4"/>)"));
    SetCoordinateScale(kUnscaled, kUnscaled);
    const wxRect rect(100, 50, 200, 20);
    struct Case {
        const char* visual;
        wxRect inner;
    } cases[] = {
        {"RightMargins", {100, 53, 196, 17}},  // 4 off the right; left ignored
        {"LeftMargins", {110, 53, 190, 17}},
        {"BottomMargin", {100, 50, 200, 13}},  // 7 off the bottom
        {"Centred", {110, 53, 190, 17}},       // a centred Print reads top and left
        {"TooTall", {105, 50, 195, 20}},       // 30 in 20 pixels: ignored on that axis
        {"Scaled", {120, 56, 180, 14}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Visual<CPrint>(c.visual)->Inner(rect), c.inner) << c.visual;
    // Drawn: a right-aligned text stops 4 pixels short of the right edge.
    ASSERT_TRUE(LoadSkin(R"(<Print name="Drawn" align="right" left="10" right="4" size="14" font="DejaVu Sans"
        color="#000000"/>)"));
    wxRect ink = InkBox(Drawn("Drawn", "Mute", wxRect(0, 0, 150, 30), {160, 30}));
    EXPECT_NEAR(ink.GetRight(), 145, 2);
}

TEST_F(TextVisuals, PrintFramesAndAppliesItsFontAndColourToControls)
{
    ASSERT_TRUE(LoadSkin(R"(<Print name="Framed" border="#ff0000" size="12" color="#0000ff"/>
        <Print name="Bare" size="12"/>)"));
    wxImage framed = Drawn("Framed", "", wxRect(5, 5, 50, 20), {60, 30});
    EXPECT_EQ(InkBox(framed), wxRect(5, 5, 50, 20));
    EXPECT_TRUE(Near(PixelAt(framed, 5, 15), *wxRED));
    EXPECT_TRUE(Near(PixelAt(framed, 30, 15), *wxWHITE));
    EXPECT_TRUE(InkBox(Drawn("Bare", "", wxRect(5, 5, 50, 20), {60, 30})).IsEmpty());

    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "apply");
    auto* control = new wxTextCtrl(frame, wxID_ANY);
    wxColour before = control->GetForegroundColour();
    Visual<CVisual>("Framed")->ApplyTo(control);
    EXPECT_EQ(control->GetForegroundColour(), wxColour(0, 0, 255));
    EXPECT_EQ(control->GetFont().GetPixelSize().y, 12);
    auto* other = new wxTextCtrl(frame, wxID_ANY);
    before = other->GetForegroundColour();
    ASSERT_TRUE(LoadSkin(R"(<Print name="NoColour" size="12"/>)"));
    Visual<CVisual>("NoColour")->ApplyTo(other);
    EXPECT_EQ(other->GetForegroundColour(), before);
    frame->Destroy();
}

TEST_F(TextVisuals, GroupTitlesInterruptTheFrame)
{
    ASSERT_TRUE(LoadSkin(R"(<Group name="Round" radius="8" align="left" valign="top" size="14" font="DejaVu Sans"
            color="#000000" border="#ff0000"/>
        <Group name="Square" align="left" valign="top" size="14" font="DejaVu Sans" color="#0000ff"/>
        <Group name="Bottom" align="right" valign="bottom" radius="2" size="14" font="DejaVu Sans" color="#000000"/>)"));
    // Radius 8 narrows the title box by 8 + 4 = 12 pixels on each side.
    EXPECT_EQ(Visual<CGroup>("Round")->TitleBox(wxRect(0, 0, 200, 60), {40, 16}), wxRect(12, 0, 40, 16));
    EXPECT_EQ(Visual<CGroup>("Bottom")->TitleBox(wxRect(0, 0, 200, 60), {40, 16}), wxRect(157, 44, 40, 16));
    EXPECT_EQ(Visual<CGroup>("Square")->TitleBox(wxRect(0, 0, 200, 60), {40, 16}), wxRect(0, 0, 40, 16));
    // A narrowing wider than the group leaves a zero width in the middle.
    EXPECT_EQ(Visual<CGroup>("Round")->TitleBox(wxRect(0, 0, 20, 60), {0, 16}).x, 10);

    wxImage round = Drawn("Round", "Account", wxRect(0, 0, 200, 60), {200, 60});
    wxImage square = Drawn("Square", "Account", wxRect(0, 0, 200, 60), {200, 60});
    SavePicture(round, "group_round");
    SavePicture(square, "group_square");
    wxBitmap scratch(1, 1);
    wxMemoryDC measure(scratch);
    measure.SetFont(Visual("Round")->GetFont());
    const int half = measure.GetTextExtent("Account").y / 2;
    // The title starts 12 pixels in, above the frame's top edge, which runs
    // through its middle, red, broken behind the title; the corners are rounded.
    wxRect title = InkBox(round, wxRect(2, 0, 150, half));
    EXPECT_NEAR(title.x, 12, 2);
    EXPECT_TRUE(Near(PixelAt(round, 150, half), *wxRED, 60));
    EXPECT_FALSE(Near(PixelAt(round, 40, half), *wxRED, 80));  // behind the title
    EXPECT_TRUE(InkBox(round, wxRect(0, half + 2, 1, 40)).height > 30);  // the left edge
    EXPECT_TRUE(Near(PixelAt(round, 0, half), *wxWHITE, 30));
    EXPECT_TRUE(Near(PixelAt(round, 199, 59), *wxWHITE, 30));
    // Without a border the frame takes the text colour; square corners reach the corner pixel.
    EXPECT_TRUE(Near(PixelAt(square, 0, 59), *wxBLUE, 60));
    EXPECT_TRUE(Near(PixelAt(square, 199, 59), *wxBLUE, 60));
}

}  // namespace
