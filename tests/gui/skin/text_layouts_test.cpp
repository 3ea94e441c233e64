// Texts drawn from kept layouts: every picture is the one the device context draws itself, pixel for pixel,
// for each font, colour and text, drawn again from the table, and after the context's scale changed.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include <functional>
#include <string>
#include <vector>

#include "drawing_fixture.h"
#include "gui_test_support.h"
#include "skin/text_layouts.h"

namespace {

// The table of layouts is static and outlives a test, so it is cleared before and after each one;
// otherwise a first draw could be served from a layout kept by another test.
class TextLayouts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureGuiToolkit());
        CTextLayouts::Clear();
    }
    void TearDown() override { CTextLayouts::Clear(); }

    // The text drawn at (3, 2) on a white canvas, by the table or by the dc itself.
    static wxImage Draw(const wxFont& font, const wxColour& colour, const wxString& text, bool kept,
                        double scale = 1)
    {
        // The table's Draw gets no font or colour as arguments, so both must be set on the context
        // first. The scale moves the position too: at 1.5 the text starts at (4.5, 3) in pixels. A
        // false result from the table fails the test by itself, whatever the picture shows.
        return Render({160, 60}, [&](wxDC& dc) {
            dc.SetUserScale(scale, scale);
            dc.SetFont(font);
            dc.SetTextForeground(colour);
            dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
            if (!kept)
                dc.DrawText(text, 3, 2);
            else
                EXPECT_TRUE(CTextLayouts::Draw(dc, text, 3, 2));
        });
    }
};

TEST_F(TextLayouts, ATextIsDrawnAsTheDcDrawsItEveryTime)
{
    struct Style {
        const char* name;
        std::function<void(wxFont&)> apply;
    };
    // Each change is applied to a fresh font, so the styles do not add up.
    const std::vector<Style> styles = {
        {"plain 11 px", [](wxFont& f) { f.SetPixelSize(wxSize(0, 11)); }},
        {"plain 18 px", [](wxFont& f) { f.SetPixelSize(wxSize(0, 18)); }},
        {"bold", [](wxFont& f) { f.SetWeight(wxFONTWEIGHT_BOLD); }},
        {"italic", [](wxFont& f) { f.SetStyle(wxFONTSTYLE_ITALIC); }},
        {"underlined", [](wxFont& f) { f.SetUnderlined(true); }},
        {"struck through", [](wxFont& f) { f.SetStrikethrough(true); }},
    };
    // The last colour is half transparent, so its glyphs must blend with the white canvas alike on
    // both paths.
    const std::vector<wxColour> colours = {*wxBLACK, wxColour(0x3c, 0x64, 0xc8), wxColour(200, 50, 50, 128)};
    const std::vector<wxString> texts = {"Call", "Anna Smith...", wxString::FromUTF8("Jos\xC3\xA9 \xE2\x86\x92 \xD0\x96"),
                                         " ", "a\tb"};
    for (const Style& style : styles) {
        wxFont font = TestFont(14);
        style.apply(font);
        for (const wxColour& colour : colours)
            for (const wxString& text : texts) {
                // Drawn by the context alone, so the reference neither reads nor fills the table.
                wxImage own = Draw(font, colour, text, false);
                // Laid out on the first draw, taken from the table on the second.
                EXPECT_TRUE(SamePixels(Draw(font, colour, text, true), own)) << style.name << " \"" << text << "\"";
                EXPECT_TRUE(SamePixels(Draw(font, colour, text, true), own)) << style.name << " \"" << text << "\"";
            }
    }
}

TEST_F(TextLayouts, AScaledContextGetsTheLayoutItsScaleGivesAndTheUnscaledOneItsOwnAgain)
{
    wxFont font = TestFont(13);
    wxImage own = Draw(font, *wxBLACK, "Hold the line", false);
    wxImage ownScaled = Draw(font, *wxBLACK, "Hold the line", false, 1.5);
    // If the scale changed nothing, the comparisons below could not tell a wrong layout from the
    // right one.
    ASSERT_FALSE(SamePixels(own, ownScaled));
    EXPECT_TRUE(SamePixels(Draw(font, *wxBLACK, "Hold the line", true), own));
    EXPECT_TRUE(SamePixels(Draw(font, *wxBLACK, "Hold the line", true, 1.5), ownScaled));
    // Back at scale 1, the layout made for 1.5 must not be used in place of the unscaled one.
    EXPECT_TRUE(SamePixels(Draw(font, *wxBLACK, "Hold the line", true), own));
}

TEST_F(TextLayouts, AFontChangedAfterItsTextWasKeptDrawsInItsNewLook)
{
    wxFont font = TestFont(14);
    // Copies of a wxFont share their data until one is changed, so the next draw keeps a layout
    // for data that both fonts use.
    wxFont copy = font;
    EXPECT_TRUE(SamePixels(Draw(copy, *wxBLACK, "Mute", true), Draw(copy, *wxBLACK, "Mute", false)));
    copy.SetWeight(wxFONTWEIGHT_BOLD);  // the copy gets shared data of its own
    wxImage bold = Draw(copy, *wxBLACK, "Mute", false);
    EXPECT_FALSE(SamePixels(bold, Draw(font, *wxBLACK, "Mute", false)));
    // A layout still matched to the old data would show the regular weight here.
    EXPECT_TRUE(SamePixels(Draw(copy, *wxBLACK, "Mute", true), bold));
}

TEST_F(TextLayouts, ClearForgetsTheTableAndAnEmptyTextDrawsNothing)
{
    wxFont font = TestFont(14);
    wxImage own = Draw(font, *wxBLACK, "Transfer", false);
    EXPECT_TRUE(SamePixels(Draw(font, *wxBLACK, "Transfer", true), own));
    CTextLayouts::Clear();
    EXPECT_TRUE(SamePixels(Draw(font, *wxBLACK, "Transfer", true), own));
    // An empty text still counts as drawn, since the helper expects true from the table, and it
    // leaves the canvas as blank as a callback that does nothing.
    EXPECT_TRUE(SamePixels(Draw(font, *wxBLACK, "", true), Render({160, 60}, [](wxDC&) {})));
}

}  // namespace
