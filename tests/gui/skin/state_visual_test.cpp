// State visuals: which visual a Style, Click or Check draws for each state of an element.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include "gui_test_support.h"
#include "skin/check.h"
#include "skin/click.h"
#include "skin/style.h"
#include "skin_fixture.h"

namespace {

// The visuals under test choose among recording visuals that note each call, so a test reads back
// which name was drawn and with which flags instead of judging pixels.
class StateVisuals : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        // Drawing needs the toolkit's drawing system.
        REQUIRE_GUI_TOOLKIT();
        // Registered before a test loads its skin, because a Style that names a visual added
        // afterwards draws nothing. The natural-size test reads back the 7 x 9.
        for (const char* name : {"N", "A", "P", "C", "D"})
            CRecordingVisual::Add(name, *wxRED, wxSize(7, 9));
    }
    // The visual drawn for `flags` and the flags it was handed; "" when nothing was drawn.
    std::pair<std::string, uint64_t> Drawn(const wxString& visual, uint64_t flags)
    {
        // The record is shared by all recording visuals, so calls left from an earlier draw would
        // hide that this one drew nothing.
        CRecordingVisual::Calls().clear();
        wxBitmap bitmap(10, 10);
        wxMemoryDC dc(bitmap);
        CSkin::FindVisual(visual)->Draw(dc, wxRect(0, 0, 10, 10), "t", flags);
        if (CRecordingVisual::Calls().empty())
            return {"", 0};
        return {CRecordingVisual::Calls().back().visual, CRecordingVisual::Calls().back().flags};
    }
};

constexpr uint64_t H = kElementHover, Pr = kElementPressed, Ch = kElementChecked, Di = kElementDisabled,
                   Re = kElementRestricted;

TEST_F(StateVisuals, ChoiceByStateWithFallbacks)
{
    ASSERT_TRUE(LoadSkin(R"(<Style name="Only" normal="N"/>
        <Click name="NPD" normal="N" pressed="P" disabled="D"/>
        <Style name="All" normal="N" active="A" pressed="P" checked="C" disabled="D"/>
        <Style name="Empty"/>
        <Style name="Later" normal="DefinedLater"/>
        <Check name="Box" checked="All" unchecked="N"/>
        <Check name="Half" checked="C"/>)"));
    // Added after the skin is loaded: Later named it too early, so its case expects nothing drawn
    // although the name exists by then.
    CRecordingVisual::Add("DefinedLater");
    EXPECT_NE(dynamic_cast<CClick*>(CSkin::FindVisual("NPD")), nullptr);
    // Disabled wins over pressed, pressed over checked, checked over hover, and restricted counts
    // as disabled. Without a checked visual the pressed one is used, so NPD draws P for Ch. A
    // Check picks by the checked flag and removes it before passing the rest on: Box with Ch | H
    // hands H to All, which draws A, while Ch alone hands on 0 and gives N.
    struct Case {
        const char* visual;
        uint64_t flags;
        const char* drawn;
        uint64_t handed;
    } cases[] = {
        {"Only", 0, "N", 0},          {"Only", H, "N", H},          {"Only", Pr, "N", Pr},
        {"Only", Ch, "N", Ch},        {"Only", Di, "N", Di},        {"NPD", H, "N", H},
        {"NPD", Ch, "P", Ch},         {"NPD", Di, "D", Di},         {"NPD", Di | Pr, "D", Di | Pr},
        {"NPD", Re, "D", Re},         {"All", Ch | H, "C", Ch | H}, {"All", Ch | Pr, "P", Ch | Pr},
        {"All", H, "A", H},           {"All", 0, "N", 0},           {"Empty", H, "", 0},
        {"Later", 0, "", 0},          {"Box", Ch | H, "A", H},      {"Box", Ch, "N", 0},
        {"Box", H, "N", H},           {"Half", 0, "", 0},           {"Half", Ch | Pr, "C", Pr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visual << " flags " << c.flags);
        auto [drawn, handed] = Drawn(c.visual, c.flags);
        EXPECT_EQ(drawn, c.drawn);
        if (*c.drawn)
            EXPECT_EQ(handed, c.handed);
    }
}

TEST_F(StateVisuals, NaturalSizesAndSelfReference)
{
    ASSERT_TRUE(LoadSkin(R"(<Style name="S" normal="N"/><Check name="K" checked="N" unchecked="N"/>
        <Style name="Empty"/><Style name="Self" normal="Self" active="N"/>)"));
    EXPECT_EQ(CSkin::FindVisual("S")->GetSize(), wxRect(0, 0, 7, 9));
    // Unlike a Style, which reports the size of its normal visual, a Check reports an empty
    // rectangle even when both its visuals have a size.
    EXPECT_EQ(CSkin::FindVisual("K")->GetSize(), wxRect());
    EXPECT_EQ(CSkin::FindVisual("Empty")->GetSize(), wxRect());
    // A visual never finds itself, so it cannot draw itself without end.
    EXPECT_EQ(Drawn("Self", 0).first, "");
    EXPECT_EQ(Drawn("Self", H).first, "N");
}

TEST_F(StateVisuals, ElementsPaintTheirBrushWithTheirFlags)
{
    // S has no checked visual, so the checked button falls back to the active one, A, before the
    // normal one. The dialog starts at 0, 0, so the button's absolute rectangle equals its own.
    ASSERT_TRUE(LoadSkin(R"(<Style name="S" normal="N" active="A"/><Dialog name="D" width="50" height="50">
        <Button name="B" brush="S" left="5" top="6" width="10" height="11" checked="1"/></Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("D"));
    CWindow* b = root->FindChild("B");
    wxBitmap bitmap(50, 50);
    wxMemoryDC dc(bitmap);
    CRecordingVisual::Calls().clear();
    b->Paint(dc, b->GetAbsoluteRect());
    ASSERT_EQ(CRecordingVisual::Calls().size(), 1u);
    EXPECT_EQ(CRecordingVisual::Calls()[0].visual, "A");
    EXPECT_EQ(CRecordingVisual::Calls()[0].rect, wxRect(5, 6, 10, 11));
}

}  // namespace
