// Geometry and drawing helpers of the skin: alignment, fitting, strips, texts
// with ellipsis and word wrap, rectangles, tiles and the clipped tree painter.
#include <gtest/gtest.h>

#include "drawing_fixture.h"
#include "skin/drawing.h"
#include "skin/geometry.h"
#include "skin/skin_painter.h"
#include "skin_fixture.h"

namespace {

// Checks the skin's geometry helpers by comparing rectangles and sizes, and its drawing helpers by
// rendering on memory bitmaps and looking at the pixels. The geometry tests are plain tables and
// need no toolkit setup of their own. The drawing tests share a fixture that prepares the toolkit
// and one font, then compare a helper's picture with a plain drawing or measure the box of its
// ink. The last test loads a small skin, paints its tree through different clip rectangles and
// compares the recorded visuals with the expected ones.
TEST(Geometry, AlignRectPlacesTheBoxByItsFlags)
{
    // The flag values combine bits: 0x100 centres horizontally, 0x200 aligns right, 0x400 aligns
    // bottom and 0x800 centres vertically. With 0x900 a 20x10 box in the 100x50 rectangle at (7,
    // 5) goes to x = 7 + 80 / 2 = 47 and y = 5 + 40 / 2 = 25. An oversized box gets a negative
    // offset that is rounded toward zero: (20 - 25) / 2 gives -2, not -3.
    struct Case {
        const char* name;
        wxRect rect;
        wxSize size;
        uint64_t flags;
        wxRect expected;
    } cases[] = {
        {"centre both", {0, 0, 100, 50}, {20, 10}, 0x900, {40, 20, 20, 10}},
        {"right bottom", {0, 0, 100, 50}, {20, 10}, 0x600, {80, 40, 20, 10}},
        {"none is top left", {0, 0, 100, 50}, {20, 10}, 0, {0, 0, 20, 10}},
        {"right wins over centre", {0, 0, 100, 50}, {20, 10}, 0x300, {80, 0, 20, 10}},
        {"bottom wins over centre", {0, 0, 100, 50}, {20, 10}, 0xC00, {0, 40, 20, 10}},
        {"offset rectangle", {7, 5, 100, 50}, {20, 10}, 0x900, {47, 25, 20, 10}},
        {"too wide overflows both sides", {0, 0, 20, 10}, {25, 10}, 0x100, {-2, 0, 25, 10}},
        {"too high centred", {0, 0, 20, 10}, {20, 15}, 0x800, {0, -2, 20, 15}},
    };
    for (const Case& c : cases) {
        wxRect rect = c.rect;
        // The rectangle is both input and output, so each case works on a copy and the table keeps
        // its original values.
        AlignRect(rect, c.size, c.flags);
        EXPECT_EQ(rect, c.expected) << c.name;
    }
}

TEST(Geometry, ScaleToFitKeepsTheAspectRatio)
{
    // The smaller of the two side ratios decides, and small pictures are enlarged too: 10x10 in
    // 30x20 grows by 2 to 20x20. For 100x300 in 50x50 the factor 50/300 becomes 166 thousandths,
    // so the sides are 16.6 and 49.8, cut to 16 and 49. The result can therefore end a pixel short
    // of the bound.
    struct Case {
        wxSize size, bound, expected;
    } cases[] = {
        {{200, 100}, {50, 50}, {50, 25}},
        {{10, 10}, {30, 20}, {20, 20}},
        {{100, 300}, {50, 50}, {16, 49}},  // factor 166 thousandths: both sides truncated
        {{0, 10}, {30, 20}, {0, 10}},      // a zero side is left alone
    };
    for (const Case& c : cases) {
        wxSize size = c.size;
        ScaleToFit(size, c.bound);
        EXPECT_EQ(size, c.expected) << c.size.x << "x" << c.size.y;
    }
}

TEST(Geometry, StripsCutTheAreaOneEdgeAtATime)
{
    // A strip brings only its thickness; its position and its length come from what is left of the
    // area. The order of the cuts matters: the top strip goes first and gets the full width of
    // 100, while the bottom one comes last and gets only 100 - 4 - 4 = 92.
    wxRect area(0, 0, 100, 50);
    wxRect top(0, 0, 30, 5), left(0, 0, 4, 9), right(0, 0, 4, 9), bottom(0, 0, 30, 6);
    TakeTopStrip(top, area);
    TakeLeftStrip(left, area);
    TakeRightStrip(right, area);
    TakeBottomStrip(bottom, area);
    EXPECT_EQ(top, wxRect(0, 0, 100, 5));
    EXPECT_EQ(left, wxRect(0, 5, 4, 45));
    EXPECT_EQ(right, wxRect(96, 5, 4, 45));
    EXPECT_EQ(bottom, wxRect(4, 44, 92, 6));
    EXPECT_EQ(area, wxRect(4, 5, 92, 39));
    // Nothing is clamped.
    wxRect small(0, 0, 6, 6), piece(0, 0, 4, 4), other(0, 0, 4, 4);
    // Two strips of 4 taken from a width of 6 leave 6 - 4 - 4 = -2, so a caller has to expect a
    // negative size when the strips exceed the area.
    TakeLeftStrip(piece, small);
    TakeRightStrip(other, small);
    EXPECT_EQ(small.width, -2);
    EXPECT_EQ(GetImageRect(wxImage()), wxRect());
    EXPECT_EQ(GetImageRect(wxImage(7, 3)), wxRect(0, 0, 7, 3));
}

class Drawing : public SkinTest {
protected:
    void SetUp() override
    {
        // The base class is set up first, and the toolkit has to be ready before the font is
        // created. A failed assertion here keeps the test body from running.
        SkinTest::SetUp();
        ASSERT_TRUE(EnsureGuiToolkit());
        font = TestFont(14);
    }
    wxSize Extent(const wxString& text)
    {
        // Measuring draws nothing, so one pixel is enough, but a memory DC needs a bitmap selected
        // before it can be used.
        wxBitmap bitmap(1, 1);
        wxMemoryDC dc(bitmap);
        dc.SetFont(font);
        return dc.GetTextExtent(text);
    }
    // The text drawn plainly, as DrawText would, at `at` on a canvas of `size`.
    wxImage Plain(const wxSize& size, const wxString& text, const wxPoint& at)
    {
        return Render(size, [&](wxDC& dc) {
            SetTextStyle(dc, font, *wxBLACK);
            dc.DrawText(text, at);
        });
    }

    wxFont font;
};

TEST_F(Drawing, OneLineTextsAreShortenedWithAnEllipsisUntilTheyFit)
{
    const wxString longText = "Incoming call from the front desk";
    // The longest head that fits with "..." strictly inside the width, found from the top.
    auto headThatFits = [&](const wxString& text, int width) {
        // Starts with the last character already dropped, because the whole text is a separate
        // case. The final round tries an empty head, and "..." is returned even when it is too
        // wide itself.
        for (size_t n = text.length(); n > 0; --n)
            if (Extent(text.Left(n - 1) + "...").x < width)
                return text.Left(n - 1) + "...";
        return wxString("...");
    };
    // The two limits differ: the whole text may be exactly as wide as the rectangle, while a
    // shortened one must stay strictly narrower. One pixel less than the full width is therefore
    // enough to bring in the ellipsis.
    struct Case {
        const char* name;
        wxString text;
        int width;
        wxString expected;
    } cases[] = {
        {"fits whole", "Call", 200, "Call"},
        {"twice too wide", longText, Extent(longText).x / 2, headThatFits(longText, Extent(longText).x / 2)},
        {"one wide character", "W", 5, "..."},
        {"just one pixel short", longText, Extent(longText).x - 1, headThatFits(longText, Extent(longText).x - 1)},
        {"exactly as wide", longText, Extent(longText).x, longText},
    };
    for (const Case& c : cases) {
        wxRect rect(10, 5, c.width, 30);
        // The canvas goes on to the right of the rectangle, so text running past its edge would
        // show up in the comparison.
        wxSize canvas(rect.GetRight() + 40, 40);
        wxImage drawn = Render(canvas, [&](wxDC& dc) {
            DrawTextEllipsized(dc, rect, c.text, font, *wxBLACK, wxNullColour, wxNullColour, 0);
        });
        EXPECT_TRUE(SamePixels(drawn, Plain(canvas, c.expected, rect.GetTopLeft()))) << c.name;
        // The bare ellipsis is left out of the width check, since it is drawn even into 5 pixels.
        if (c.expected != "...")
            EXPECT_TRUE(c.expected == c.text || Extent(c.expected).x < c.width) << c.name;
    }
    // Aligned right and centred vertically by the box of the shortened text.
    wxRect rect(0, 0, 120, 40);
    wxString shown = headThatFits(longText, 120);
    wxImage right = Render({140, 40}, [&](wxDC& dc) {
        // 0xA00 is right (0x200) plus vertical centre (0x800). The right edge of the shortened
        // text must land on x = 120; placing it by the width of the full text would start it left
        // of the canvas.
        DrawTextEllipsized(dc, rect, longText, font, *wxBLACK, wxNullColour, wxNullColour, 0xA00);
    });
    wxSize extent = Extent(shown);
    EXPECT_TRUE(SamePixels(right, Plain({140, 40}, shown, {120 - extent.x, (40 - extent.y) / 2})));
}

TEST_F(Drawing, EffectsDrawShadowAndOutlineAroundTheText)
{
    // A null colour switches an effect off, so this first picture gives the bare ink box that the
    // other two are measured against.
    wxImage plain = Render({60, 30}, [&](wxDC& dc) {
        DrawTextEffects(dc, {10, 5}, "Hi", font, *wxBLACK, wxNullColour, wxNullColour);
    });
    wxImage shadowed = Render({60, 30}, [&](wxDC& dc) {
        DrawTextEffects(dc, {10, 5}, "Hi", font, *wxBLACK, *wxRED, wxNullColour);
    });
    wxImage outlined = Render({60, 30}, [&](wxDC& dc) {
        DrawTextEffects(dc, {10, 5}, "Hi", font, *wxBLACK, wxNullColour, *wxBLUE);
    });
    wxRect text = InkBox(plain);
    // The shadow reaches one pixel further right and down; the outline one pixel every way.
    EXPECT_EQ(InkBox(shadowed), wxRect(text.x, text.y, text.width + 1, text.height + 1));
    EXPECT_EQ(InkBox(outlined), wxRect(text.x - 1, text.y - 1, text.width + 2, text.height + 2));
}

TEST_F(Drawing, WrappedTextsBreakAtBlanksAndLineBreaks)
{
    const int lineHeight = Extent(" ").y;
    struct Case {
        const char* name;
        wxString text;
        int width;
        std::vector<bool> inkedLines;  // per line box from the top
    } cases[] = {
        {"one line", "a b", 300, {true, false, false}},
        {"CR LF is one break", "a\r\nb", 300, {true, true, false}},
        {"LF CR is one break", "a\n\rb", 300, {true, true, false}},
        {"LF LF leaves an empty line", "a\n\nb", 300, {true, false, true}},
        {"CR CR leaves an empty line", "a\r\rb", 300, {true, false, true}},
        {"an oversized word starts line 2", "Wwwwwwwwwwwwww", 30, {false, true, false}},
        {"words wrap", "aaaa bbbb cccc", Extent("aaaa bbbb").x + Extent(" ").x + 2, {true, true, false}},
    };
    for (const Case& c : cases) {
        wxImage drawn = Render({320, lineHeight * 4}, [&](wxDC& dc) {
            DrawTextWrapped(dc, wxRect(0, 0, c.width, lineHeight * 4), c.text, font, *wxBLACK, wxNullColour,
                            wxNullColour, 0);
        });
        for (size_t line = 0; line < c.inkedLines.size(); ++line) {
            // The band spans the whole canvas and not just the text rectangle, so a word that
            // sticks out still counts as ink of its line.
            wxRect band(0, static_cast<int>(line) * lineHeight, 320, lineHeight);
            EXPECT_EQ(!InkBox(drawn, band).IsEmpty(), c.inkedLines[line]) << c.name << ", line " << line;
        }
    }
    // An oversized word is never cut: it reaches past the rectangle.
    wxImage oversized = Render({320, lineHeight * 3}, [&](wxDC& dc) {
        DrawTextWrapped(dc, wxRect(0, 0, 30, lineHeight * 3), "Wwwwwwwwwwwwww", font, *wxBLACK, wxNullColour,
                        wxNullColour, 0);
    });
    EXPECT_GT(InkBox(oversized).GetRight(), 60);
}

TEST_F(Drawing, AWrappedBlockIsAlignedAsAWhole)
{
    const int lineHeight = Extent(" ").y;
    wxRect rect(0, 0, 300, 60);
    wxImage drawn = Render({300, 60}, [&](wxDC& dc) {
        DrawTextWrapped(dc, rect, "a b", font, *wxBLACK, wxNullColour, wxNullColour, 0x900);
    });
    // The block is the two words and one space wide and one line high, centred both ways.
    int block = Extent("a").x + Extent(" ").x + Extent("b").x;
    // Glyphs don't fill their extents, so the ink is only bounded by the computed block. The left
    // and right margins inside the block may differ by up to 2 pixels.
    int left = (300 - block) / 2;
    int top = (60 - lineHeight) / 2;
    wxRect ink = InkBox(drawn);
    EXPECT_GE(ink.x, left);
    EXPECT_LE(ink.GetRight(), left + block);
    EXPECT_LE(std::abs((ink.x - left) - (left + block - 1 - ink.GetRight())), 2);
    EXPECT_GE(ink.y, top);
    EXPECT_LT(ink.GetBottom(), top + lineHeight);
}

TEST_F(Drawing, RectanglesFillFrameAndLeaveNoPenOrBrush)
{
    wxImage filled = Render({40, 40}, [&](wxDC& dc) {
        FillRectangle(dc, wxRect(5, 5, 30, 30), *wxRED_BRUSH, 0);
        // The helper must reset the DC, otherwise its pen and brush would carry over into whatever
        // the caller draws next.
        EXPECT_FALSE(dc.GetBrush().IsOk());
        EXPECT_FALSE(dc.GetPen().IsOk());
        // A following text is unaffected by the fill's pen and brush.
        SetTextStyle(dc, font, *wxBLACK);
    });
    EXPECT_EQ(InkBox(filled), wxRect(5, 5, 30, 30));
    EXPECT_TRUE(Near(PixelAt(filled, 5, 5), *wxRED));
    wxImage framed = Render({40, 40}, [&](wxDC& dc) {
        FrameRectangle(dc, wxRect(5, 5, 30, 30), *wxBLACK, 1, wxPENSTYLE_SOLID, 0);
    });
    // The frame's outer edge matches the rectangle exactly, so the one pixel pen stays inside and
    // covers 5 to 34 on both axes.
    EXPECT_EQ(InkBox(framed), wxRect(5, 5, 30, 30));
    EXPECT_TRUE(Near(PixelAt(framed, 20, 20), *wxWHITE));  // not filled
    wxImage rounded = Render({40, 40}, [&](wxDC& dc) { FillRectangle(dc, wxRect(5, 5, 30, 30), *wxRED_BRUSH, 8); });
    EXPECT_TRUE(Near(PixelAt(rounded, 5, 5), *wxWHITE));  // the corner is cut
    // A radius of 8 cuts only the corners; halfway down, the left edge is still straight and
    // reaches x = 5.
    EXPECT_TRUE(Near(PixelAt(rounded, 5, 20), *wxRED));
}

TEST_F(Drawing, TilesRepeatFromTheTopLeftAndCutTheLastColumnAndRow)
{
    wxBitmap tile(MarkedPicture({10, 10}, *wxBLUE, *wxRED));
    wxImage drawn = Render({40, 30}, [&](wxDC& dc) { TileBitmap(dc, wxRect(5, 5, 25, 15), tile); });
    // The red corner pixels show where the copies start. Columns begin at 5, 15 and 25 and rows at
    // 5 and 15, so the last column and the last row are cut to 5 pixels. The scan runs row by row,
    // which fixes the order of the expected list.
    std::vector<wxPoint> marks;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (Near(PixelAt(drawn, x, y), *wxRED))
                marks.push_back({x, y});
    EXPECT_EQ(marks, (std::vector<wxPoint>{{5, 5}, {15, 5}, {25, 5}, {5, 15}, {15, 15}, {25, 15}}));
    EXPECT_EQ(InkBox(drawn), wxRect(5, 5, 25, 15));
    // Nothing for an invalid picture.
    wxImage none = Render({40, 30}, [&](wxDC& dc) { TileBitmap(dc, wxRect(5, 5, 25, 15), wxNullBitmap); });
    EXPECT_TRUE(InkBox(none).IsEmpty());
}

TEST_F(Drawing, ThePainterPaintsOnlyWhatMeetsTheDamagedArea)
{
    // Each colour has a channel below 200, so even the grey root counts as ink and the ink box can
    // show the full painted area.
    CRecordingVisual::Add("Root", wxColour(150, 150, 150));
    CRecordingVisual::Add("Left", *wxRED);
    CRecordingVisual::Add("Right", *wxBLUE);
    CRecordingVisual::Add("Inner", *wxGREEN);
    CRecordingVisual::Add("Hidden", *wxBLACK);
    // The inner element covers y 30 to 49 by its own rectangle, but its parent ends at 39. The
    // hidden one would cover everything in black if it were painted.
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="D" width="100" height="60" brush="Root">
        <Static name="L" left="0" top="0" width="50" height="40" brush="Left">
          <Static name="I" left="10" top="30" width="30" height="20" brush="Inner"/></Static>
        <Static name="R" left="50" top="0" width="50" height="60" brush="Right"/>
        <Static name="H" left="0" top="0" width="100" height="60" brush="Hidden" hidden="1"/></Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("D"));
    struct Case {
        const char* name;
        wxRect clip;
        std::vector<std::string> painted;
    } cases[] = {
        {"everything", {0, 0, 100, 60}, {"Root", "Left", "Inner", "Right"}},
        {"the left half; the right one only touches it", {0, 0, 50, 60}, {"Root", "Left", "Inner"}},
        {"below the left element and its child", {0, 45, 100, 15}, {"Root", "Right"}},
        {"one pixel of the inner element", {20, 35, 1, 1}, {"Root", "Left", "Inner"}},
    };
    for (const Case& c : cases) {
        // The call list is shared by all cases, so it is emptied before each painting.
        CRecordingVisual::Calls().clear();
        wxImage drawn = Render({100, 60}, [&](wxDC& dc) { PaintSkinTree(dc, root.get(), c.clip, true); });
        std::vector<std::string> painted;
        for (const DrawCall& call : CRecordingVisual::Calls())
            painted.push_back(call.visual);
        // The order counts as well: a parent comes before its children, and siblings follow the
        // order of the skin. The clip starting at y = 45 meets the inner element's own rectangle
        // but not its parent's, so that element is skipped.
        EXPECT_EQ(painted, c.painted) << c.name;
        // Nothing is drawn outside the damaged area.
        EXPECT_EQ(InkBox(drawn), c.clip) << c.name;
    }
    // Each element paints only inside its own rectangle and its parent's: the
    // inner one reaches below its parent in the skin, but not on the canvas.
    wxImage drawn = Render({100, 60}, [&](wxDC& dc) { PaintSkinTree(dc, root.get(), wxRect(0, 0, 100, 60), true); });
    EXPECT_TRUE(Near(PixelAt(drawn, 20, 35), *wxGREEN));
    // This point lies inside the inner element's own rectangle but below its parent, so the root's
    // grey must show.
    EXPECT_TRUE(Near(PixelAt(drawn, 20, 45), wxColour(150, 150, 150)));
    SavePicture(drawn, "painter_tree");
}

}  // namespace
