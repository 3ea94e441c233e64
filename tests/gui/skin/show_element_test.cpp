// Panel switching over a skin area on a real frame: the current panel shown
// over the area, the others hidden, and a hidden area keeping its panel hidden.
#include <gtest/gtest.h>
#include <wx/panel.h>

#include "controls_fixture.h"
#include "skin/show_element.h"

namespace {

class PanelSwitching : public ControlsTest {};

TEST_F(PanelSwitching, OnePanelAtATimeOverTheArea)
{
    auto* root = MakeElement<CDialog>(R"(<Dialog name="Main" width="300" height="240" brush="Back"/>)");
    auto* dock = MakeElement<CWindow>(R"(<Window name="Dock" left="10" top="10" width="280" height="220"/>)");
    dock->AddChild(MakeElement<CWindow>(R"(<Window name="Right.Dock" left="20" top="30" width="200" height="150"/>)"));
    root->AddChild(dock);
    CSkinnedFrm* frame = Frame(root, "panel switching");
    auto* active = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(10, 10));
    active->SetBackgroundColour(wxColour(60, 100, 200));
    auto* dialPad = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(10, 10));
    dialPad->SetBackgroundColour(wxColour(60, 170, 70));

    CShowElement show(frame->GetSkin(), "Right.Dock");
    show.AddPanel(active);
    show.AddPanel(dialPad);
    EXPECT_EQ(show.GetCurrent(), active);
    EXPECT_TRUE(active->IsShown());
    EXPECT_TRUE(dialPad->IsShown()) << "adding does not hide a panel that does not become current";
    EXPECT_EQ(active->GetRect(), wxRect(30, 40, 200, 150));

    show.ShowPanel(dialPad);
    EXPECT_FALSE(active->IsShown());
    EXPECT_TRUE(dialPad->IsShown());
    EXPECT_EQ(dialPad->GetRect(), wxRect(30, 40, 200, 150));
    SaveScreenshot(frame, "panel_switched");
    // Showing the current one again keeps it.
    show.ShowPanel(dialPad);
    EXPECT_TRUE(dialPad->IsShown());
    // An unregistered panel is ignored.
    auto* stranger = new wxPanel(frame, wxID_ANY);
    show.ShowPanel(stranger);
    EXPECT_EQ(show.GetCurrent(), dialPad);

    // Switched while the area is hidden: the panel stays hidden until the area shows and Layout runs.
    CWindow* area = frame->GetSkin()->FindChild("Dock");
    area->Show(false);
    show.ShowPanel(active);
    EXPECT_EQ(show.GetCurrent(), active);
    EXPECT_FALSE(active->IsShown());
    EXPECT_FALSE(dialPad->IsShown());
    area->Show(true);
    EXPECT_FALSE(active->IsShown());
    area->SetSize(wxRect(40, 10, 250, 220));
    show.Layout();
    EXPECT_TRUE(active->IsShown());
    EXPECT_EQ(active->GetRect(), wxRect(60, 40, 200, 150));
    EXPECT_EQ(dialPad->GetRect(), wxRect(60, 40, 200, 150)) << "every panel follows the area";

    // Without the area nothing is registered and nothing changes.
    CShowElement none(frame->GetSkin(), "Bottom.Dock");
    none.AddPanel(stranger);
    none.ShowPanel(stranger);
    none.Layout();
    EXPECT_EQ(none.GetCurrent(), nullptr);
    EXPECT_TRUE(none.GetPanels().empty());
}

}  // namespace
