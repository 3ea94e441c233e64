// Window placements on a real display (Xvfb 1280 x 1024) under openbox:
// stored and restored rectangles, windows brought back onto the screen,
// minimum sizes, and maximized windows that keep their normal rectangle.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/property_bag.h"
#include "foundation/window_pos.h"
#include "gui/skin/desktop_fixture.h"

namespace {

// The widest openbox decoration (title bar and border) in pixels.
constexpr long kDecoration = 25;

class WindowPositions : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_GUI_TOOLKIT();
        openbox = std::make_unique<COpenbox>();
        ASSERT_TRUE(openbox->WaitReady());
        ASSERT_TRUE(LearnFrameExtents()) << "the toolkit did not learn the window manager's frame";
    }
    void TearDown() override
    {
        for (wxWindow* top : std::vector<wxWindow*>(wxTopLevelWindows.begin(), wxTopLevelWindows.end()))
            top->Destroy();
        RunEventLoopUntil([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(5));
        openbox.reset();
    }
    // The toolkit knows the size of the frame openbox puts around a window only once openbox has
    // answered its question about it; a window shown before that (openbox slow to answer) counts
    // its outer size without the frame and grows by the frame when the answer comes. A first
    // window, waited for until the toolkit counts the frame openbox set on it, makes every later
    // window start with its outer size right.
    static bool LearnFrameExtents()
    {
        const std::string title = "frame extents probe";
        auto* probe = new wxFrame(nullptr, wxID_ANY, title, wxPoint(50, 50), wxSize(300, 200));
        probe->Show();
        bool known = WaitViewable(title) && Until([&] {
            // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
            std::string extents = WindowProperty(title, "_NET_FRAME_EXTENTS");
            int left = 0, right = 0, top = 0, bottom = 0;
            size_t at = extents.find(" = ");
            if (at == std::string::npos ||
                std::sscanf(extents.c_str() + at + 3, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
                return false;
            return left + right + top + bottom > 0 &&
                   probe->GetSize() - probe->GetClientSize() == wxSize(left + right, top + bottom);
        });
        probe->Destroy();
        return Until([] { return wxTopLevelWindows.empty(); }, 5) && known;
    }
    wxFrame* Frame(const wxString& title, wxWindow* parent = nullptr)
    {
        auto* frame = new wxFrame(parent, wxID_ANY, title, wxPoint(50, 50), wxSize(300, 200));
        frame->SetMinSize(wxSize(200, 150));
        return frame;
    }
    static CWindowPos Record(long col, long row, long width, long height, bool maximized = false)
    {
        CWindowPos pos;
        pos.col = col;
        pos.row = row;
        pos.width = width;
        pos.height = height;
        pos.maximized = maximized;
        return pos;
    }
    static bool Until(const std::function<bool()>& done, int seconds = 10)
    {
        return RunEventLoopUntil(done, std::chrono::seconds(seconds));
    }

    std::unique_ptr<COpenbox> openbox;
};

TEST_F(WindowPositions, TheFiveKeysRoundTrip)
{
    wxStringInputStream stream("<window_main><col>-20</col><row>30</row><width>640</width><height>480</height>"
                               "<maximized>yes</maximized></window_main>");
    wxXmlDocument document(stream);
    CPropertyNode bag(document.GetRoot());
    CWindowPos pos;
    pos.Exchange(bag, false);
    EXPECT_EQ(pos.col, -20);
    EXPECT_EQ(pos.row, 30);
    EXPECT_EQ(pos.width, 640);
    EXPECT_EQ(pos.height, 480);
    EXPECT_TRUE(pos.maximized);

    wxXmlDocument out;
    out.SetRoot(new wxXmlNode(wxXML_ELEMENT_NODE, "window_main"));
    CPropertyNode outBag(out.GetRoot());
    pos.Exchange(outBag, true);
    CWindowPos back;
    back.Exchange(outBag, false);
    EXPECT_EQ(back.col, -20);
    EXPECT_EQ(back.height, 480);
    EXPECT_TRUE(back.maximized);
}

TEST_F(WindowPositions, RestoredRectanglesStayOnTheScreen)
{
    ASSERT_EQ(wxDisplay().GetGeometry(), wxRect(0, 0, 1280, 1024));
    wxRect area = wxDisplay().GetClientArea();
    wxFrame* parent = Frame("placement parent");
    parent->SetSize(wxRect(400, 300, 400, 300));
    parent->Show();
    ASSERT_TRUE(WaitViewable("placement parent"));
    struct Case {
        const char* what;
        CWindowPos record;
        std::function<wxRect(wxFrame*)> expected;
    } cases[] = {
        {"right edge at -5: left edge 0", Record(-304, 100, 300, 200), [](wxFrame*) { return wxRect(0, 100, 300, 200); }},
        {"on a missing display: centred in the primary client area", Record(5000, 100, 300, 200),
         [&](wxFrame*) {
             return wxRect(area.x + (area.width - 300) / 2, area.y + (area.height - 200) / 2, 300, 200);
         }},
        {"at (0, 0): centred on the parent", Record(0, 0, 300, 200),
         [&](wxFrame*) {
             wxRect p = parent->GetRect();
             return wxRect(p.x + (p.width - 300) / 2, p.y + (p.height - 200) / 2, 300, 200);
         }},
        {"below the minimum: the minimum", Record(100, 100, 50, 40), [](wxFrame*) { return wxRect(100, 100, 200, 150); }},
        {"width 0: where the skin puts it", Record(600, 600, 0, 200), [](wxFrame*) { return wxRect(50, 50, 300, 200); }},
    };
    for (Case& c : cases) {
        wxFrame* frame = Frame("placed", parent);
        c.record.Restore(frame);
        EXPECT_EQ(frame->GetRect(), c.expected(frame)) << c.what;
        EXPECT_FALSE(CWindowPos::IsRestoring());
        frame->Destroy();
    }
}

TEST_F(WindowPositions, ARestoreIsNotRecordedAndMaximizedWindowsKeepTheirNormalRectangle)
{
    wxFrame* frame = Frame("placement frame");
    CWindowPos pos = Record(120, 140, 500, 400);
    // The window records itself on every move and size, as the main and chat windows do.
    bool closed = false;
    auto store = [&](wxEvent& event) {
        if (!closed)
            pos.Store(frame);
        event.Skip();
    };
    frame->Bind(wxEVT_SIZE, store);
    frame->Bind(wxEVT_MOVE, store);
    CWindowPos applied = pos;
    pos.col = 1;  // what a store during the restore would overwrite
    applied.Restore(frame);
    EXPECT_EQ(pos.col, 1) << "size events raised while restoring change no record";
    frame->Show();
    ASSERT_TRUE(WaitViewable("placement frame"));
    // Size and place both settled: openbox may map the window before it has moved it.
    ASSERT_TRUE(Until([&] {
        const wxPoint at = frame->GetPosition();
        return frame->GetSize() == wxSize(500, 400) && std::abs(at.x - 120) <= kDecoration &&
               std::abs(at.y - 140) <= kDecoration;
    })) << frame->GetPosition().x << "," << frame->GetPosition().y;
    pos.Store(frame);
    EXPECT_EQ(pos.width, 500);
    EXPECT_EQ(pos.height, 400);
    EXPECT_FALSE(pos.maximized);
    wxRect normal(pos.col, pos.row, pos.width, pos.height);
    SaveScreenshot(nullptr, "window_pos_normal");

    // Maximized (openbox does it), then closed: the normal rectangle stays with maximized set.
    frame->Maximize(true);
    ASSERT_TRUE(Until([&] { return frame->IsMaximized() && frame->GetSize().x > 1000; }));
    pos.Store(frame);
    EXPECT_TRUE(pos.maximized);
    EXPECT_EQ(wxSize(pos.width, pos.height), normal.GetSize());
    // The toolkit reports the window's corner with or without the frame's decoration while it settles.
    EXPECT_NEAR(pos.col, normal.x, kDecoration);
    EXPECT_NEAR(pos.row, normal.y, kDecoration);
    SaveScreenshot(nullptr, "window_pos_maximized");
    closed = true;
    frame->Destroy();

    // A new window restored from the record takes that size, then maximizes.
    wxFrame* again = Frame("placement again");
    pos.Restore(again);
    EXPECT_EQ(again->GetSize(), wxSize(500, 400));
    again->Show();
    ASSERT_TRUE(WaitViewable("placement again"));
    ASSERT_TRUE(Until([&] { return again->IsMaximized() && again->GetSize().x > 1000; }));
    again->Maximize(false);
    ASSERT_TRUE(Until([&] { return !again->IsMaximized() && again->GetSize() == wxSize(500, 400); }));
}

}  // namespace
