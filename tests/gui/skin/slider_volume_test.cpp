// Sliders and level bars: values, thumb geometry, painting, and the mouse on a
// real window (presses beside the thumb, drags, the wheel) driven by xdotool.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include "controls_fixture.h"
#include "skin/slider.h"
#include "skin/slider_ref.h"
#include "skin/volume.h"
#include "skin/volume_ref.h"
#include "foundation/property_exchange.h"

namespace {

class SliderVolume : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        REQUIRE_GUI_TOOLKIT();
        thumb = CRecordingVisual::Add("Thumb", *wxBLUE, wxSize(10, 10));
        CRecordingVisual::Add("Level", *wxGREEN);
        CRecordingVisual::Add("Rest", *wxBLACK);
    }
    // Paints the element into a bitmap and returns the recorded calls.
    std::vector<DrawCall> PaintCalls(CWindow* element)
    {
        CRecordingVisual::Calls().clear();
        wxBitmap bitmap(300, 300);
        wxMemoryDC dc(bitmap);
        element->Paint(dc, element->GetAbsoluteRect());
        return CRecordingVisual::Calls();
    }
    CRecordingVisual* thumb = nullptr;
};

TEST_F(SliderVolume, ValuesClampAndPlaceTheThumb)
{
    std::unique_ptr<CSlider> slider(
        MakeElement<CSlider>(R"(<Slider name="S" left="0" top="0" width="10" height="110" drag="Thumb"/>)"));
    ASSERT_TRUE(slider->IsVertical());
    EXPECT_EQ(slider->SetValue(150), 0);
    EXPECT_EQ(slider->GetValue(), 100);
    EXPECT_EQ(slider->GetThumbPosition(), 100);
    EXPECT_EQ(slider->SetValue(50), 100);
    EXPECT_EQ(slider->GetThumbPosition(), 50);
    EXPECT_EQ(slider->SetValue(-5), 50);
    EXPECT_EQ(slider->GetValue(), 0);
    // The thumb's first row belongs to the part before it, its last to the part after it.
    slider->SetValue(50);
    EXPECT_EQ(slider->PartAt(wxPoint(5, 10)), 1);
    EXPECT_EQ(slider->PartAt(wxPoint(5, 50)), 1);
    EXPECT_EQ(slider->PartAt(wxPoint(5, 55)), 3);
    EXPECT_EQ(slider->PartAt(wxPoint(5, 59)), 2);
    EXPECT_EQ(slider->PartAt(wxPoint(5, 100)), 2);
    EXPECT_EQ(slider->PartAt(wxPoint(20, 50)), 0);

    // A square slider runs horizontally.
    std::unique_ptr<CSlider> square(
        MakeElement<CSlider>(R"(<Slider name="Q" left="0" top="0" width="50" height="50" drag="Thumb"/>)"));
    EXPECT_FALSE(square->IsVertical());
    square->SetValue(100);
    EXPECT_EQ(square->GetThumbPosition(), 40);

    // A list that fits: range 0..0, page 0, no thumb, thumb position 0.
    slider->SetRange(0, 0, 0);
    EXPECT_EQ(slider->GetValue(), 0);
    EXPECT_EQ(slider->GetThumbPosition(), 0);
    auto calls = PaintCalls(slider.get());
    EXPECT_TRUE(calls.empty());
    slider->SetRange(0, 1000, 100);
    calls = PaintCalls(slider.get());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rect, wxRect(0, 0, 10, 10));

    // References answer for a missing slider.
    CSliderRef missing(slider.get(), "Nothing");
    EXPECT_EQ(missing.SetValue(5), 0);
    EXPECT_EQ(missing.GetValue(7), 7);
    long value = 33;
    ExchangeSlider(value, missing, false);
    EXPECT_EQ(value, 0);
    CSliderRef present{slider.get()};
    value = 2000;
    ExchangeSlider(value, present, true);
    EXPECT_EQ(slider->GetValue(), 1000);
}

TEST_F(SliderVolume, LevelsStayBelowTheLimit)
{
    std::unique_ptr<CVolume> bar(
        MakeElement<CVolume>(R"(<Volume name="V" left="0" top="0" width="100" height="10" level="Level" limit="Rest"/>)"));
    EXPECT_EQ(bar->GetLevel(), 300u);
    EXPECT_EQ(bar->GetLimit(), 1000u);
    struct Case {
        uint64_t limit, level, expected;
    } cases[] = {{1000, 1000, 1000}, {1000, 1001, 999}, {1000, uint64_t(-1), 999}, {1000, 0, 0}, {0, 5, 0}};
    for (const Case& c : cases) {
        bar->SetLimit(c.limit);
        bar->SetLevel(c.level);
        EXPECT_EQ(bar->GetLevel(), c.expected) << c.limit << " " << c.level;
        bar->SetLimit(1000);
    }
    bar->SetLevel(300);
    EXPECT_EQ(bar->SetLimit(0), 1000u);
    EXPECT_EQ(bar->GetLevel(), 0u);
    bar->SetLimit(1000);
    bar->SetLevel(300);
    bar->SetLimit(200);
    EXPECT_EQ(bar->GetLevel(), 199u);

    CVolumeRef missing(bar.get(), "Nothing");
    EXPECT_EQ(missing.SetLevel(5), 0u);
    EXPECT_EQ(missing.GetLevel(9), 9u);
}

TEST_F(SliderVolume, TheFilledPartFollowsLevelLimitAndStep)
{
    struct Case {
        const char* xml;
        wxRect level, rest;
    } cases[] = {
        {R"(<Volume name="H" left="0" top="0" width="100" height="10" level="Level" limit="Rest" step="10"/>)",
         wxRect(0, 0, 30, 10), wxRect(30, 0, 70, 10)},
        {R"(<Volume name="H" left="0" top="0" width="100" height="10" level="Level" limit="Rest"/>)",
         wxRect(0, 0, 33, 10), wxRect(33, 0, 67, 10)},
        // Vertical bars fill from the bottom; the step does not apply.
        {R"(<Volume name="V" left="0" top="0" width="10" height="100" level="Level" limit="Rest" step="10"/>)",
         wxRect(0, 67, 10, 33), wxRect(0, 0, 10, 67)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CVolume> bar(MakeElement<CVolume>(c.xml));
        bar->SetLevel(333);
        auto calls = PaintCalls(bar.get());
        ASSERT_EQ(calls.size(), 2u) << c.xml;
        EXPECT_EQ(calls[0].visual, "Level");
        EXPECT_EQ(calls[0].rect, c.level) << c.xml;
        EXPECT_EQ(calls[1].rect, c.rest) << c.xml;
        bar->SetLimit(0);
        EXPECT_TRUE(PaintCalls(bar.get()).empty()) << c.xml;
    }
}

class SliderWindow : public ControlsTest {};

TEST_F(SliderWindow, PressesBesideTheThumbPageAndDragsFollowThePointer)
{
    // Thumbs drawn by visuals of a natural size: 20 x 20, and one as long as the whole track.
    CRecordingVisual::Add("ThumbBox", wxColour(60, 100, 200), wxSize(20, 20));
    CRecordingVisual::Add("Tall", wxColour(200, 60, 60), wxSize(20, 160));
    auto* root = MakeElement<CDialog>(R"(<Dialog name="Main" width="200" height="200" brush="Back"/>)");
    auto* slider = MakeElement<CSlider>(
        R"(<Slider name="Volume.Speaker" left="40" top="20" width="20" height="160" brush="Track" drag="ThumbBox"/>)");
    auto* flat = MakeElement<CSlider>(
        R"(<Slider name="Flat" left="100" top="20" width="20" height="160" brush="Track" drag="Tall"/>)");
    auto* bar = MakeElement<CVolume>(
        R"(<Volume name="Meter" left="140" top="20" width="20" height="160" level="Level" limit="Rest"/>)");
    root->AddChild(slider);
    root->AddChild(flat);
    root->AddChild(bar);
    slider->SetId(1300);
    flat->SetId(1301);
    slider->SetValue(50);
    flat->SetValue(40);
    bar->SetLevel(600);
    CSkinnedFrm* frame = Frame(root, "slider window");
    CSlider* shown = dynamic_cast<CSlider*>(frame->GetSkin()->FindChild("Volume.Speaker"));
    CSlider* shownFlat = dynamic_cast<CSlider*>(frame->GetSkin()->FindChild("Flat"));
    ASSERT_TRUE(shown && shownFlat);
    ASSERT_EQ(shown->GetThumbPosition(), 70);  // 50 of 0..100 on a track of 140
    SaveScreenshot(frame, "slider_at_50");

    // A press above the thumb lowers the value by one page and posts one event.
    // Each press waits until the slider has seen the pointer: openbox may
    // still be placing the window when the test starts.
    ASSERT_TRUE(MoveUntil(frame, 50, 40, [&] { return CWindow::GetHoverElement() == shown; }));
    RunShell("xdotool mousedown 1");
    ASSERT_TRUE(Until([&] { return !posted.empty(); }));
    EXPECT_EQ(shown->GetValue(), 40);
    Drain();
    EXPECT_EQ(posted, std::vector<int>{1300});
    EXPECT_EQ(postedData, std::vector<void*>{shown});
    // The release over the slider is the base element's click.
    RunShell("xdotool mouseup 1");
    ASSERT_TRUE(Until([] { return CWindow::GetPressedElement() == nullptr; }));

    // The thumb (now at 56..75 from the top of the track) grabbed in its middle and dragged to the bottom.
    posted.clear();
    wxRect thumbRect = shown->GetThumbRect();
    ASSERT_TRUE(MoveUntil(frame, thumbRect.x + 10, thumbRect.y + 10, [&] { return CWindow::GetHoverElement() == shown; }));
    RunShell("xdotool mousedown 1");
    ASSERT_TRUE(Until([&] { return CWindow::GetPressedElement() == shown; }));
    RunShell("xdotool mousemove " + At(frame, 50, 120));
    ASSERT_TRUE(Until([&] { return shown->GetValue() != 40; }));
    SaveScreenshot(frame, "slider_dragging");
    RunShell("xdotool mousemove " + At(frame, 50, 199));
    ASSERT_TRUE(Until([&] { return shown->GetValue() == 100; }));
    RunShell("xdotool mouseup 1");
    ASSERT_TRUE(Until([] { return CWindow::GetPressedElement() == nullptr; }));
    EXPECT_EQ(shown->GetThumbPosition(), 140);
    EXPECT_FALSE(posted.empty());

    // A thumb as long as the whole track: a drag leaves the value as it was.
    int64_t before = shownFlat->GetValue();
    ASSERT_TRUE(MoveUntil(frame, 110, 100, [&] { return CWindow::GetHoverElement() == shownFlat; }));
    RunShell("xdotool mousedown 1");
    ASSERT_TRUE(Until([&] { return CWindow::GetPressedElement() == shownFlat; }));
    RunShell("xdotool mousemove " + At(frame, 110, 150));
    Drain(300);
    RunShell("xdotool mouseup 1");
    ASSERT_TRUE(Until([] { return CWindow::GetPressedElement() == nullptr; }));
    EXPECT_EQ(shownFlat->GetValue(), before);

    // A wheel notch down moves a tenth of the height (16) and posts.
    posted.clear();
    shown->SetValue(50);
    ASSERT_TRUE(MoveUntil(frame, 50, 100, [&] { return CWindow::GetHoverElement() == shown; }));
    RunShell("xdotool click 5");
    ASSERT_TRUE(Until([&] { return !posted.empty(); }));
    EXPECT_EQ(shown->GetValue(), 66);
    SaveScreenshot(frame, "slider_after_wheel");
}

}  // namespace
