// List entries drawn from the skin: their two looks, element states, pictures and visuals, how a list
// lays them out, and a real list driven by xdotool.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/ffile.h>
#include <wx/imagpng.h>

#include <memory>
#include <string>
#include <vector>

#include "app/entry_device.h"
#include "app/entry_skin.h"
#include "app/skin_list.h"
#include "controls_fixture.h"
#include "skin/select.h"
#include "skin/slider.h"
#include "test_ports.h"

namespace {

// Rows of two looks: a clear one over the list's own row colours and a blue one, each with a name, a button and a picture place.
constexpr const char* kRows = R"(
    <Color name="Light" color="#f4f4f4"/><Color name="Blue" color="#3c64c8"/><Color name="Mark" color="#c83232"/>
    <Color name="Hole" color="#202020"/>
    <Print name="Dark" size="12" font="DejaVu Sans" color="#000000"/>
    <Print name="White" size="12" font="DejaVu Sans" color="#ffffff"/>
    <Dialog name="Row.Normal" width="100" height="30">
      <Static name="Device.Name" left="36" top="6" right="36" height="20" style="Dark"/>
      <Button name="Row.Button" left="4" top="4" width="22" height="22" brush="Mark"/>
      <Static name="Avatar" right="4" top="2" width="26" height="26" brush="Hole"/>
    </Dialog>
    <Dialog name="Row.Active" width="100" height="40" brush="Blue">
      <Static name="Device.Name" left="36" top="10" right="36" height="20" style="White"/>
      <Button name="Row.Button" left="4" top="8" width="22" height="22" brush="Mark" checked="1"/>
      <Static name="Avatar" right="4" top="2" width="26" height="26" brush="Hole"/>
    </Dialog>
    <Dialog name="Tall" width="100" height="50" brush="Light"/>
    <Dialog name="Short" width="100" height="20" brush="Light"/>)";

// Each test starts with the dialogs of kRows loaded and the toolkit running. A test may load a
// further skin on top, as the three-column test does, and still use "Tall" and "Short" from here.
class Entries : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        REQUIRE_GUI_TOOLKIT();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a skin that did not load.
        ASSERT_TRUE(LoadSkin(kRows));
    }
};

// Counts its flag changes.
class CCountingEntry : public CEntrySkin {
public:
    using CEntrySkin::CEntrySkin;
    // The base version is not called. The look must therefore switch in SetFlags itself and not
    // depend on this hook, which the test below relies on.
    void OnFlagsChanged() override { ++changes; }
    int changes = 0;
};

TEST_F(Entries, TwoLooksSwitchedByTheActiveFlag)
{
    // The two dialogs differ in height, 30 against 40, so GetSize tells which look is current
    // without drawing anything.
    CCountingEntry both("Row.Normal", "Row.Active");
    EXPECT_TRUE(both.HasActiveLook());
    EXPECT_FALSE(both.IsActiveLook());
    EXPECT_EQ(both.GetSize(), wxRect(0, 0, 100, 30));
    EXPECT_NE(both.GetNormalWindow(), both.GetActiveWindow());
    // The first argument holds the flags to set and the second the flags to clear, so
    // (kEntryActive, 0) activates the entry and (0, kEntryActive) takes that back.
    both.SetFlags(kEntryActive, 0);
    EXPECT_TRUE(both.IsActiveLook());
    EXPECT_EQ(both.GetSize(), wxRect(0, 0, 100, 40));
    EXPECT_EQ(both.changes, 1);
    both.SetFlags(0, kEntryActive);
    both.SetFlags(kEntryActive, 0);
    both.SetFlags(kEntryActive, 0);
    // The count was 1. Clearing the flag makes it 2, setting it makes it 3, and setting it once
    // more leaves it at 3, because the hook runs only on a real change.
    EXPECT_EQ(both.changes, 3) << "an entry already active changes no flag";
    EXPECT_TRUE(both.IsActiveLook());
    both.SetFlags(0, kEntryActive);
    both.SetFlags(0, kEntryActive);
    EXPECT_FALSE(both.IsActiveLook()) << "the normal look, changed flag or not";

    // Each row gives the two dialog names, whether an active look results, and the size of the
    // normal look. Names match whatever their case. An active dialog that is empty or unknown
    // leaves a one-look entry, and without a normal dialog an existing active one does not count
    // either: the size stays empty.
    struct Case {
        const char* normal;
        const char* active;
        bool activeLook;
        wxRect size;
    } cases[] = {
        {"Row.Normal", "", false, wxRect(0, 0, 100, 30)},
        {"Row.Normal", "No.Such.Row", false, wxRect(0, 0, 100, 30)},
        {"row.normal", "ROW.ACTIVE", true, wxRect(0, 0, 100, 30)},
        {"No.Such.Row", "Row.Active", false, wxRect()},
        {"", "", false, wxRect()},
    };
    for (const Case& c : cases) {
        CEntrySkin entry(c.normal, c.active);
        EXPECT_EQ(entry.HasActiveLook(), c.activeLook) << c.normal << " " << c.active;
        EXPECT_EQ(entry.GetSize(), c.size) << c.normal << " " << c.active;
        entry.SetFlags(kEntryActive, 0);
        EXPECT_EQ(entry.IsActiveLook(), c.activeLook) << c.normal << " " << c.active;
        // The size follows the look: "Row.Active" is 40 high, while a one-look entry keeps its
        // height with the flag set, 30 for "Row.Normal" and 0 where the dialog is missing.
        EXPECT_EQ(entry.GetSize().height, c.activeLook ? 40 : c.size.height) << "one look stays one look";
    }
}

// A long list measures its rows from the skin's dialogs and copies a look only for a row that is drawn,
// searched or clicked.
TEST_F(Entries, ALookIsCopiedFromTheSkinOnlyWhenFirstUsed)
{
    CEntrySkin entry("Row.Normal", "Row.Active");
    // GetSkin returns the copy of the current look, or null while there is none. Asking does not
    // make the copy, so the test can use it to watch for the first one. GetNormalWindow and
    // GetActiveWindow are avoided here, since they hand out a look's window.
    EXPECT_EQ(entry.GetSkin(), nullptr);
    EXPECT_EQ(entry.GetSize(), wxRect(0, 0, 100, 30));
    entry.SetFlags(kEntryActive, 0);
    EXPECT_EQ(entry.GetSkin(), nullptr);
    EXPECT_EQ(entry.GetSize(), wxRect(0, 0, 100, 40));
    wxBitmap bitmap(120, 60);
    wxMemoryDC dc(bitmap);
    // Drawing needs real elements, so this is where the active look gets copied. The row is 120
    // wide and the dialog 100, which lets the size check below tell a laid-out copy from the plain
    // dialog measure.
    entry.Draw(dc, wxRect(0, 0, 120, 40), wxRect(0, 0, 120, 60));
    ASSERT_NE(entry.GetSkin(), nullptr);
    EXPECT_EQ(entry.GetSkin()->GetName().Lower(), "row.active");
    EXPECT_EQ(entry.GetSize(), wxRect(0, 0, 120, 40)) << "the copy laid out in its row";

    // Back to the normal look: copied by the first search for one of its elements.
    entry.SetFlags(0, kEntryActive);
    // The two looks are copied separately: the active one exists by now, yet the normal one is
    // still null.
    EXPECT_EQ(entry.GetSkin(), nullptr);
    entry.SetText("Device.Name", "Headset");
    ASSERT_NE(entry.GetSkin(), nullptr);
    EXPECT_EQ(entry.GetSkin()->FindChild("Device.Name")->GetText(), "Headset");
}

TEST_F(Entries, AnEntryWithoutItsDialogDrawsNothing)
{
    wxBitmap bitmap(120, 60);
    wxMemoryDC dc(bitmap);
    // Green appears in none of the skin's colours, so a single pixel shows whether anything was
    // painted over it.
    dc.SetBackground(*wxGREEN_BRUSH);
    dc.Clear();
    CEntrySkin entry("No.Such.Row", "");
    entry.SetText("Device.Name", "x");
    entry.ShowElement("Device.Name", false);
    wxBitmap cache;
    // An entry without the element reports success even though the file does not exist. False is
    // kept for a picture that could not be drawn, and a caller such as CPictureEntry reacts to it
    // by dropping the path.
    EXPECT_TRUE(entry.SetImage(dc, "Avatar", cache, "/no/such/file.png"));
    entry.DrawVisual(dc, "Avatar", "Blue");
    entry.Draw(dc, wxRect(0, 0, 120, 60), wxRect(0, 0, 120, 60));
    wxColour seen;
    dc.GetPixel(10, 10, &seen);
    EXPECT_EQ(seen, *wxGREEN);
}

TEST_F(Entries, ElementStatesLandInTheCurrentLookOnly)
{
    CEntrySkin entry("Row.Normal", "Row.Active");
    // Both looks are fetched up front, so the test can watch the one that is not current while
    // states are set through the entry.
    CWindow* normalButton = entry.GetNormalWindow()->FindChild("Row.Button");
    CWindow* activeButton = entry.GetActiveWindow()->FindChild("Row.Button");
    // Elements are found whatever the case of the name, and the unknown name further down is
    // passed over without effect.
    entry.SetText("device.name", "Headset");
    entry.EnableElement("Row.Button", false);
    entry.CheckElement("Row.Button", true);
    entry.ShowElement("Row.Button", false);
    entry.SetText("No.Such.Element", "ignored");
    EXPECT_EQ(entry.GetNormalWindow()->FindChild("Device.Name")->GetText(), "Headset");
    EXPECT_EQ(normalButton->GetFlags() & (kElementDisabled | kElementChecked | kElementHidden),
              kElementDisabled | kElementChecked | kElementHidden);
    // Only the checked flag is expected, because the button of "Row.Active" has checked="1" in its
    // dialog. Had the calls above reached this look too, it would also be disabled and hidden.
    EXPECT_EQ(activeButton->GetFlags() & (kElementDisabled | kElementChecked | kElementHidden), kElementChecked)
        << "the active look keeps what its dialog gives";
    EXPECT_TRUE(entry.GetActiveWindow()->FindChild("Device.Name")->GetText().empty());
    entry.SetFlags(kEntryActive, 0);
    // With the flag set, the same three calls now go to the active look. They undo its checked
    // state, while the button of the normal look stays hidden as it was left.
    entry.EnableElement("Row.Button", true);
    entry.CheckElement("Row.Button", false);
    entry.ShowElement("Row.Button", true);
    EXPECT_EQ(activeButton->GetFlags() & (kElementDisabled | kElementChecked | kElementHidden), 0u);
    EXPECT_EQ(normalButton->GetFlags() & kElementHidden, kElementHidden);
}

// A row that shows a person's picture as the contact rows do: a picture that
// cannot be drawn is forgotten, so it is not tried at every repaint.
class CPictureEntry : public CEntrySkin {
public:
    // The entry keeps only a pointer to the path and does not own it. The string must outlive the
    // entry, and drawing may clear it.
    CPictureEntry(wxString* avatar) : CEntrySkin("Row.Normal", "Row.Active"), m_avatar(avatar) {}
    void Draw(wxDC& dc, const wxRect& rect, const wxRect& clip) override
    {
        // The base draws first: it lays the elements out in the row and paints their brushes, so
        // the picture then goes on top of the "Hole" brush at the right place.
        CEntrySkin::Draw(dc, rect, clip);
        // m_picture lives as long as the entry and is passed in at each draw, so a picture once
        // scaled is reused without reading the file again.
        if (!SetImage(dc, "Avatar", m_picture, *m_avatar)) {
            ++failures;
            // An empty path counts as success in SetImage, so clearing it stops further tries: two
            // draws of a broken file give one failure, not two.
            m_avatar->clear();
        }
    }
    int failures = 0;

private:
    wxString* m_avatar;
    wxBitmap m_picture;
};

TEST_F(Entries, PicturesAreScaledOnceAndBrokenOnesForgotten)
{
    // Both saving the test picture and loading it need the PNG handler. It is added only if
    // absent, since handlers are registered for the whole process, which also takes ownership of
    // the new one.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    TempDir dir;
    // At 52 by 40 the picture is larger than the 26 by 26 "Avatar" and has another shape, so it
    // has to be scaled to fit.
    wxImage red(52, 40);
    red.SetRGB(wxRect(0, 0, 52, 40), 230, 20, 20);
    const std::string good = dir.File("face.png");
    ASSERT_TRUE(red.SaveFile(good, wxBITMAP_TYPE_PNG));
    const std::string broken = dir.File("broken.png");
    {
        // The inner block closes the file, so its bytes are on disk before an entry tries to load
        // it.
        wxFFile file(broken, "wb");
        file.Write("not a picture at all", 20);
    }
    struct Case {
        std::string file;
        int failures;
        bool drawn;
    } cases[] = {{good, 0, true}, {broken, 1, false}, {dir.File("missing.png"), 1, false}, {"", 0, false}};
    for (const Case& c : cases) {
        wxString avatar = wxString::FromUTF8(c.file.c_str());
        CPictureEntry entry(&avatar);
        wxBitmap bitmap(200, 40);
        wxMemoryDC dc(bitmap);
        entry.Draw(dc, wxRect(0, 0, 200, 30), wxRect(0, 0, 200, 30));
        // The second draw is the point of the case: it would raise the failure count to 2 if the
        // path had not been cleared.
        entry.Draw(dc, wxRect(0, 0, 200, 30), wxRect(0, 0, 200, 30));
        EXPECT_EQ(entry.failures, c.failures) << c.file << ": tried once, then forgotten";
        EXPECT_EQ(avatar.empty(), c.failures > 0 || c.file.empty()) << c.file;
        wxColour seen;
        // "Avatar" is 26 wide and ends 4 before the right edge of the 200 wide row, so it starts
        // at 170 and its middle is 183. Downwards it starts at 2, which puts the middle at 15.
        dc.GetPixel(200 - 30 + 13, 15, &seen);  // the middle of "Avatar"
        // The picture is red with 230, 20, 20, and the brush beneath is a dark grey of 32 in each
        // channel. The limits of 200 and 60 separate them and leave room for small changes from
        // scaling.
        EXPECT_EQ(seen.Red() > 200 && seen.Green() < 60, c.drawn) << c.file;
    }

    // The cache is kept once filled: the file may go.
    wxString avatar = wxString::FromUTF8(good.c_str());
    CPictureEntry entry(&avatar);
    wxBitmap bitmap(200, 40);
    wxMemoryDC dc(bitmap);
    entry.Draw(dc, wxRect(0, 0, 200, 30), wxRect(0, 0, 200, 30));
    // Without the cached bitmap the second draw would have to load the removed file, and the
    // failure count would become 1.
    std::remove(good.c_str());
    entry.Draw(dc, wxRect(0, 0, 200, 30), wxRect(0, 0, 200, 30));
    EXPECT_EQ(entry.failures, 0);

    // A visual over an element; nothing for a missing visual or element.
    CEntrySkin plain("Row.Normal", "");
    // The entry is drawn once first, so that its elements have their places before visuals are put
    // over them.
    plain.Draw(dc, wxRect(0, 0, 200, 30), wxRect(0, 0, 200, 30));
    plain.DrawVisual(dc, "Row.Button", "Blue");
    plain.DrawVisual(dc, "Row.Button", "No.Such.Visual");
    plain.DrawVisual(dc, "No.Such.Element", "Blue");
    wxColour seen;
    // "Row.Button" covers 4 to 25 both ways, so (15, 15) lies inside it. The pixel turns from the
    // button's own "Mark" red to "Blue" if the visual was drawn there.
    dc.GetPixel(15, 15, &seen);
    EXPECT_EQ(seen, wxColour(0x3c, 0x64, 0xc8));
}

// Records where the list asks it to draw.
class CPlacedEntry : public CEntrySkin {
public:
    CPlacedEntry(const wxString& dialog, std::vector<wxRect>* placed) : CEntrySkin(dialog, ""), m_placed(placed) {}
    void Draw(wxDC& dc, const wxRect& rect, const wxRect& clip) override
    {
        // The rectangle is noted before drawing, in the order the list asks, which is why the
        // expected places can be compared as a sequence.
        m_placed->push_back(rect);
        CEntrySkin::Draw(dc, rect, clip);
    }

private:
    std::vector<wxRect>* m_placed;
};

TEST_F(Entries, ThreeColumnsOfSevenEntriesMakeRowsOfThreeThreeAndOne)
{
    ASSERT_TRUE(LoadSkin(R"(<Dialog name="Page" width="320" height="300">
        <Select name="List" left="10" top="10" width="300" height="280" column="3" space="4"/></Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("Page"));
    root->SetSize(wxRect(0, 0, 320, 300));
    // The page has no element "No.Bar": the list has to work without a scroll bar.
    TSkinList<CPlacedEntry> list(root.get(), "List", "No.Bar");
    std::vector<wxRect> placed;
    // Tallest entries: 50 in the first row, 50 in the second, 20 in the last.
    for (const char* dialog : {"Short", "Tall", "Short", "Tall", "Short", "Short", "Short"})
        list.AddEntry(dialog, &placed);
    wxBitmap bitmap(320, 300);
    wxMemoryDC dc(bitmap);
    list.GetList()->Paint(dc, wxRect(0, 0, 320, 300));
    // Columns start 100 apart, 300 / 3. A row is as high as its tallest entry, and the next starts
    // 4 below it: 10 + 50 + 4 = 64, then 64 + 50 + 4 = 118. A shorter entry keeps its own height
    // at the top of its row.
    const std::vector<wxRect> expected = {
        {10, 10, 100, 20},  {110, 10, 100, 50},  {210, 10, 100, 20},  // 50 + 4
        {10, 64, 100, 50},  {110, 64, 100, 20},  {210, 64, 100, 20},  // 50 + 4
        {10, 118, 100, 20},
    };
    EXPECT_EQ(placed, expected);
}

// A real list on a skinned frame: keys, clicks and the two looks on screen.
class EntryWindows : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(CSkin::AddCommand("Device.List", kCommandList, 0, 0));
        ASSERT_TRUE(CSkin::AddCommand("Device.Drag", kCommandListScroll, 0, 0));
        ASSERT_TRUE(LoadSkin(std::string(kRows) + R"(
            <Dialog name="Devices" width="300" height="180" brush="Back">
              <Select name="Device.List" left="10" top="10" width="260" height="160" normal="RowNormal" active="RowActive"/>
              <Slider name="Device.Drag" left="276" top="10" width="16" height="160" brush="Track" drag="Thumb"/>
            </Dialog>)"));
    }
};

TEST_F(EntryWindows, DownSelectsAndActivatesTheNextEntryAndAOneLookEntryNeverLooksActive)
{
    CSkinnedFrm* frame = Frame(CSkin::CreateWindow("Devices"), "devices");
    CDeviceList list(frame->GetSkin(), "Device.List", "Device.Drag");
    ASSERT_TRUE(list.GetList());
    list.BindEvents(frame);
    const char* names[] = {"Built-in Audio", "USB Headset", "HDMI Output", "Bluetooth Speaker", "Line In",
                           "Dock Microphone"};
    for (size_t i = 0; i < std::size(names); ++i)
        // The third row has no active look of its own.
        list.AddEntry(names[i], "Row.Normal", i == 2 ? "" : "Row.Active");
    list.Select(0, true);
    list.Refresh(frame, true);
    CSelect* select = list.GetList();
    auto* first = static_cast<CEntrySkin*>(select->GetEntry(0));
    EXPECT_TRUE(first->IsActiveLook());
    // Keys from xdotool reach the window that has the focus. Each poll raises the frame again and
    // yields false until the window manager has made it active.
    ASSERT_TRUE(Until([&] { return frame->IsActive() || (frame->Raise(), false); }));
    SaveScreenshot(frame, "entries_first_active");

    RunShell("xdotool key Down");
    // The key travels through the display server and the event loop, so the result is polled for
    // and not read straight away.
    ASSERT_TRUE(Until([&] { return select->GetSelection() == 1; }));
    EXPECT_EQ(select->GetActive(), 1);
    EXPECT_FALSE(first->IsActiveLook());
    EXPECT_TRUE(static_cast<CEntrySkin*>(select->GetEntry(1))->IsActiveLook());
    SaveScreenshot(frame, "entries_second_active");

    // Down onto the one-look row: selected (the list's own active background) but never active.
    RunShell("xdotool key Down");
    ASSERT_TRUE(Until([&] { return select->GetSelection() == 2; }));
    auto* plain = static_cast<CEntrySkin*>(select->GetEntry(2));
    EXPECT_FALSE(plain->IsActiveLook());
    // Moving onto a one-look row also ends the activity of the row before it, so no entry is
    // active although one is selected.
    EXPECT_EQ(select->GetActive(), -1);
    // A click on it, after the pointer is seen over the list, changes nothing either.
    const int y = 10 + 30 + 40 + 15;
    ASSERT_TRUE(MoveUntil(frame, 120, y, [&] { return CWindow::GetHoverElement() == select; }));
    RunShell("xdotool click 1");
    // The click should change nothing, so there is no condition to poll for. A fixed wait gives a
    // wrong change time to show up.
    Drain(300);
    EXPECT_EQ(select->GetSelection(), 2);
    EXPECT_FALSE(plain->IsActiveLook());
    SaveScreenshot(frame, "entries_one_look_selected");
}

}  // namespace
