// The table of measured text sizes: every size it gives is the one the
// device context gives, whatever font, text or scale is asked for.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include <memory>

#include "drawing_fixture.h"
#include "gui_test_support.h"
#include "skin/text_extents.h"

namespace {

class TextExtents : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureGuiToolkit());
        CTextExtents::Clear();
        dc = std::make_unique<wxMemoryDC>(bitmap);
    }
    void TearDown() override
    {
        dc.reset();
        CTextExtents::Clear();
    }
    // The size from the table, checked against the dc's own measure with the font selected.
    wxSize ExpectMeasured(const wxFont& font, const wxString& text, const char* what)
    {
        dc->SetFont(font);
        wxSize size = CTextExtents::Measure(*dc, font, text);
        EXPECT_EQ(size, dc->GetTextExtent(text)) << what << " \"" << text << "\"";
        return size;
    }

    wxBitmap bitmap{100, 40, 24};
    std::unique_ptr<wxMemoryDC> dc;
};

TEST_F(TextExtents, SizesAreTheDcsOwnForEachFontAndText)
{
    wxFont small = TestFont(14);
    const wxString texts[] = {"Call", "Anna", "", " ", "W", "Incoming call from the front desk",
                              wxString::FromUTF8("Ärger ☎")};
    // Twice: the second time every size comes from the table.
    for (int pass = 0; pass < 2; ++pass)
        for (const wxString& text : texts)
            ExpectMeasured(small, text, pass == 0 ? "first" : "kept");

    // A copy changed after its original was measured is another font.
    wxFont big = small;
    big.SetPixelSize(wxSize(0, 28));
    EXPECT_GT(ExpectMeasured(big, "Call", "changed copy").y, ExpectMeasured(small, "Call", "original").y);

    // The table holds each font it keeps sizes of, so that its data cannot be
    // freed and taken by a font made later; clearing lets go of it.
    wxFont passing = TestFont(20);
    dc->SetFont(small);
    const int holders = passing.GetRefData()->GetRefCount();
    ExpectMeasured(passing, "Call", "held font");
    dc->SetFont(small);
    EXPECT_EQ(passing.GetRefData()->GetRefCount(), holders + 1);
    ExpectMeasured(passing, "Anna", "held font");
    dc->SetFont(small);
    EXPECT_EQ(passing.GetRefData()->GetRefCount(), holders + 1);
    CTextExtents::Clear();
    EXPECT_EQ(passing.GetRefData()->GetRefCount(), holders);
}

TEST_F(TextExtents, AScaledDcIsMeasuredEveryTimeAndClearForgets)
{
    wxFont font = TestFont(14);
    ExpectMeasured(font, "Call", "unscaled");
    dc->SetUserScale(2, 2);
    ExpectMeasured(font, "Call", "user scale 2");
    dc->SetUserScale(1, 1);
    dc->SetLogicalScale(0.5, 0.5);
    ExpectMeasured(font, "Call", "logical scale 0.5");
    dc->SetLogicalScale(1, 1);
    CTextExtents::Clear();
    ExpectMeasured(font, "Call", "after clearing");
}

}  // namespace
