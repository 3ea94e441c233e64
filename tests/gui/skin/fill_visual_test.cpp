// Fills, pictures and animation: Color and Brush with corners and borders,
// Image tiles and scaling, Scale layouts, Video frames on an injected clock.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "drawing_fixture.h"
#include "skin/bitmap.h"
#include "skin/color.h"
#include "skin/drawing.h"
#include "skin/element_functions.h"
#include "skin/skin.h"
#include "skin/skin_element.h"
#include "skin/video.h"
#include "skin/video_capture.h"
#include "skin_fixture.h"

namespace {

// A window that counts the repaints asked of it.
class CRepaintCounter : public wxWindow {
public:
    explicit CRepaintCounter(wxWindow* parent) : wxWindow(parent, wxID_ANY) {}
    void Refresh(bool erase, const wxRect* rect) override
    {
        ++count;
        if (rect)
            last = *rect;
        wxWindow::Refresh(erase, rect);
    }
    int count = 0;
    wxRect last;
};

class FillVisuals : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        ASSERT_TRUE(EnsureGuiToolkit());
        skin->AddFile("marked.png", PngBytes(MarkedPicture({10, 10}, *wxBLUE, *wxRED)));
        skin->AddFile("broken.png", "\x89PNG\r\n\x1a\n not really a picture");
    }
    void TearDown() override
    {
        CVideo::SetClock(nullptr);
        SkinTest::TearDown();
    }
    CVisual* Visual(const char* name)
    {
        CVisual* visual = CSkin::FindVisual(name);
        EXPECT_NE(visual, nullptr) << name;
        return visual;
    }
    wxImage Drawn(const char* name, const wxRect& rect, const wxSize& canvas, uint64_t flags = 0)
    {
        return Render(canvas, [&](wxDC& dc) { Visual(name)->Draw(dc, rect, "text", flags); });
    }
    // Where the picture's red corner pixel shows on the canvas.
    static std::vector<wxPoint> Marks(const wxImage& image)
    {
        std::vector<wxPoint> marks;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                if (Near(PixelAt(image, x, y), *wxRED, 40))
                    marks.push_back({x, y});
        return marks;
    }
};

TEST_F(FillVisuals, ColoursFillWithRoundedCornersAndAnOptionalRing)
{
    ASSERT_TRUE(LoadSkin(R"(<Color name="Ringed" color="#ff0000" radius="6" border="black"/>
        <Color name="Plain" color="#ff0000" radius="6"/>
        <Color name="Square" color="#00ff00"/>
        <Color name="NoColour" border="#0000ff"/>
        <Brush name="MissingPicture" file="nothing.png" border="#0000ff"/>)"));
    wxImage ringed = Drawn("Ringed", wxRect(0, 0, 40, 30), {40, 30});
    wxImage plain = Drawn("Plain", wxRect(0, 0, 40, 30), {40, 30});
    SavePicture(ringed, "color_ringed");
    struct Case {
        const char* name;
        const wxImage& image;
        wxPoint at;
        wxColour expected;
    } cases[] = {
        {"ringed: the corner is cut", ringed, {0, 0}, *wxWHITE},
        {"ringed: a dark ring on the left edge", ringed, {0, 15}, *wxBLACK},
        {"ringed: a dark ring on the top edge", ringed, {20, 0}, *wxBLACK},
        {"ringed: filled inside", ringed, {20, 15}, *wxRED},
        {"plain: the corner is cut", plain, {0, 0}, *wxWHITE},
        {"plain: no ring on the left edge", plain, {0, 15}, *wxRED},
        {"plain: no ring on the top edge", plain, {20, 0}, *wxRED},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Near(PixelAt(c.image, c.at.x, c.at.y), c.expected, 60)) << c.name;
    wxImage square = Drawn("Square", wxRect(5, 5, 20, 10), {30, 20});
    EXPECT_EQ(InkBox(square), wxRect(5, 5, 20, 10));
    EXPECT_TRUE(Near(PixelAt(square, 5, 5), *wxGREEN));
    // Without a fill colour or picture only the border is drawn.
    for (const char* name : {"NoColour", "MissingPicture"}) {
        wxImage ring = Drawn(name, wxRect(0, 0, 30, 20), {30, 20});
        EXPECT_TRUE(Near(PixelAt(ring, 0, 10), *wxBLUE, 60)) << name;
        EXPECT_TRUE(Near(PixelAt(ring, 15, 10), *wxWHITE)) << name;
    }
    // A Color colours a native control's background.
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "apply");
    auto* control = new wxTextCtrl(frame, wxID_ANY);
    Visual("Square")->ApplyTo(control);
    EXPECT_EQ(control->GetBackgroundColour(), *wxGREEN);
    Visual("NoColour")->ApplyTo(control);
    frame->Destroy();
}

TEST_F(FillVisuals, ImagesRepeatFromTheTopLeftAndFollowTheScale)
{
    ASSERT_TRUE(LoadSkin(R"(<Image name="Tile" file="marked.png"/><Image name="Broken" file="broken.png"/>
        <Image name="Missing" file="nothing.png"/><Brush name="Pattern" file="marked.png"/>)"));
    wxImage tiled = Drawn("Tile", wxRect(0, 0, 25, 15), {30, 20});
    EXPECT_EQ(Marks(tiled), (std::vector<wxPoint>{{0, 0}, {10, 0}, {20, 0}, {0, 10}, {10, 10}, {20, 10}}));
    EXPECT_EQ(InkBox(tiled), wxRect(0, 0, 25, 15));
    EXPECT_EQ(Visual("Tile")->GetSize(), wxRect(0, 0, 10, 10));
    // A picture that does not decode, or is missing, draws nothing and has no size.
    for (const char* name : {"Broken", "Missing"}) {
        EXPECT_EQ(Visual(name)->GetSize(), wxRect()) << name;
        EXPECT_TRUE(InkBox(Drawn(name, wxRect(0, 0, 25, 15), {30, 20})).IsEmpty()) << name;
    }
    // A Brush repeats its picture at the size it is stored.
    wxImage pattern = Drawn("Pattern", wxRect(0, 0, 30, 10), {30, 10});
    EXPECT_EQ(Marks(pattern), (std::vector<wxPoint>{{0, 0}, {10, 0}, {20, 0}}));

    SetCoordinateScale(1500, 1500);
    ASSERT_TRUE(LoadSkin(R"(<Image name="Big" file="marked.png"/><Brush name="BigPattern" file="marked.png"/>)"));
    EXPECT_EQ(Visual("Big")->GetSize(), wxRect(0, 0, 15, 15));
    wxImage bigPattern = Drawn("BigPattern", wxRect(0, 0, 30, 10), {30, 10});
    EXPECT_TRUE(Near(PixelAt(bigPattern, 10, 0), *wxRED, 40));
    EXPECT_TRUE(Near(PixelAt(bigPattern, 20, 0), *wxRED, 40));
}

TEST_F(FillVisuals, AnImageDrawsExactlyAsItsTilesDrawnOneByOneAtEverySize)
{
    // Opaque, with a see-through half (alpha), and with a mask colour: the
    // picture repeated once per size must leave the same pixels as the tiles.
    wxImage opaque = MarkedPicture({10, 10}, *wxBLUE, *wxRED);
    wxImage alpha = opaque.Copy();
    alpha.InitAlpha();
    for (int y = 0; y < 10; ++y)
        for (int x = 5; x < 10; ++x)
            alpha.SetAlpha(x, y, static_cast<unsigned char>(20 * y));
    wxImage masked = opaque.Copy();
    masked.SetRGB(wxRect(0, 5, 10, 5), 0, 255, 0);
    masked.SetMaskColour(0, 255, 0);
    skin->AddFile("opaque.png", PngBytes(opaque));
    skin->AddFile("alpha.png", PngBytes(alpha));
    skin->AddFile("masked.png", PngBytes(masked));
    ASSERT_TRUE(LoadSkin(R"(<Image name="Opaque" file="opaque.png"/><Image name="Alpha" file="alpha.png"/>
        <Image name="Masked" file="masked.png"/>)"));
    for (const char* name : {"Opaque", "Alpha", "Masked"}) {
        wxImage picture;
        ASSERT_TRUE(CSkin::LoadImage(wxString(name).Lower() + ".png", picture)) << name;
        const wxBitmap tile(picture);
        // Twice each: the second draw at a size uses what the first one made.
        for (const wxRect& rect : {wxRect(3, 2, 25, 15), wxRect(0, 0, 10, 10), wxRect(1, 1, 7, 3), wxRect(3, 2, 25, 15),
                                   wxRect(0, 0, 33, 21), wxRect(0, 0, 33, 21)}) {
            auto over = [&](const std::function<void(wxDC&)>& draw) {
                return Render({40, 30}, [&](wxDC& dc) {
                    dc.SetBrush(*wxYELLOW_BRUSH);
                    dc.DrawRectangle(0, 0, 40, 15);
                    draw(dc);
                });
            };
            wxImage whole = over([&](wxDC& dc) { Visual(name)->Draw(dc, rect, "", 0); });
            wxImage pieces = over([&](wxDC& dc) { TileBitmap(dc, rect, tile); });
            EXPECT_EQ(std::memcmp(whole.GetData(), pieces.GetData(), 40 * 30 * 3), 0)
                << name << " at " << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
        }
    }
    // The mask still cuts: the lower half of each tile shows the canvas.
    wxImage cut = Drawn("Masked", wxRect(0, 0, 20, 20), {20, 20});
    EXPECT_TRUE(Near(PixelAt(cut, 3, 2), *wxBLUE, 40));
    EXPECT_TRUE(Near(PixelAt(cut, 3, 7), *wxWHITE, 40));
    EXPECT_TRUE(Near(PixelAt(cut, 13, 17), *wxWHITE, 40));
}

TEST_F(FillVisuals, ScalesLayOutEdgesAroundTheMiddle)
{
    CRecordingVisual::Add("T", *wxRED, {100, 5});
    CRecordingVisual::Add("L", *wxGREEN, {4, 20});
    CRecordingVisual::Add("R", *wxBLUE, {4, 1});
    CRecordingVisual::Add("B", *wxCYAN, {10, 6});
    CRecordingVisual::Add("M", *wxBLACK, {1, 1});
    ASSERT_TRUE(LoadSkin(R"(<Scale name="Sides" left="L" right="R" middle="M"/>
        <Scale name="All" top="T" left="L" right="R" bottom="B" middle="M"/>
        <Scale name="TopAndLeft" top="T" left="L"/>
        <Scale name="Unknown" left="DefinedLater" middle="M"/>)"));
    CRecordingVisual::Add("DefinedLater", *wxRED, {4, 4});
    auto layout = [&](const char* name, const wxRect& rect) {
        CRecordingVisual::Calls().clear();
        Drawn(name, rect, {rect.GetRight() + 1, rect.GetBottom() + 1}, kElementHover);
        std::vector<std::pair<std::string, wxRect>> pieces;
        for (const DrawCall& call : CRecordingVisual::Calls()) {
            pieces.push_back({call.visual, call.rect});
            EXPECT_EQ(call.flags, kElementHover);
        }
        return pieces;
    };
    using Pieces = std::vector<std::pair<std::string, wxRect>>;
    // Left over x 0-3, right over 96-99, the middle over 4-95.
    EXPECT_EQ(layout("Sides", {0, 0, 100, 50}), (Pieces{{"L", {0, 0, 4, 50}}, {"R", {96, 0, 4, 50}}, {"M", {4, 0, 92, 50}}}));
    EXPECT_EQ(layout("All", {10, 10, 100, 50}),
              (Pieces{{"T", {10, 10, 100, 5}},
                      {"L", {10, 15, 4, 45}},
                      {"R", {106, 15, 4, 45}},
                      {"B", {14, 54, 92, 6}},
                      {"M", {14, 15, 92, 39}}}));
    EXPECT_EQ(layout("Unknown", {0, 0, 20, 20}), (Pieces{{"M", {0, 0, 20, 20}}}));
    EXPECT_EQ(Visual("TopAndLeft")->GetSize(), wxRect(0, 0, 100, 20));
    EXPECT_EQ(Visual("Sides")->GetSize(), wxRect(0, 0, 4, 20));
}

TEST_F(FillVisuals, VideosShowTheirFramesInTurnWhenDue)
{
    int64_t now = 1000;
    CVideo::SetClock([&now] { return now; });
    skin->AddFile("anim.gif", GifBytes({*wxRED, *wxGREEN, *wxBLUE}, {20, 20}, 100));
    skin->AddFile("bad.gif", "GIF89a but nothing after");
    ASSERT_TRUE(LoadSkin(R"(<Video name="V" file="anim.gif"/><Video name="Bad" file="bad.gif"/>
        <Color name="Back" color="#ffffff"/>
        <Dialog name="D" width="100" height="60" brush="Back"><Static name="Movie" left="10" top="10" width="20"
          height="20" brush="V"/></Dialog>
        <Dialog name="Still" width="100" height="60" brush="Back"/>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("D"));
    CWindow* movie = root->FindChild("Movie");
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "video");
    auto* host = new CRepaintCounter(frame);
    auto* video = dynamic_cast<CVideo*>(Visual("V"));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->GetSize(), wxRect());  // not loaded before the first tick
    EXPECT_TRUE(root->Animate(host));
    EXPECT_EQ(video->GetSize(), wxRect(0, 0, 20, 20));
    EXPECT_EQ(host->count, 0);  // loaded at this tick: nothing due yet

    // Each paint in which a frame is due shows the next one; between frames the same one stays.
    auto shown = [&] {
        wxImage image = Drawn("V", wxRect(10, 10, 20, 20), {40, 40});
        return PixelAt(image, 20, 20);
    };
    struct Step {
        int64_t advance;
        wxColour colour;
        bool repaintAsked;
    } steps[] = {
        {1, *wxRED, true}, {50, *wxRED, false}, {51, *wxGREEN, true},
        {101, *wxBLUE, true}, {101, *wxRED, true}, {100, *wxRED, false}, {1, *wxGREEN, true},
    };
    int step = 0;
    for (const Step& s : steps) {
        now += s.advance;
        int before = host->count;
        root->Animate(host);
        EXPECT_EQ(host->count > before, s.repaintAsked) << "step " << step;
        if (s.repaintAsked)
            EXPECT_EQ(host->last, movie->GetAbsoluteRect()) << "step " << step;
        EXPECT_TRUE(Near(shown(), s.colour, 20)) << "step " << step;
        ++step;
    }
    // Hidden, it asks for no repaint; shown again it catches up at the next tick.
    movie->Show(false);
    now += 500;
    int before = host->count;
    EXPECT_TRUE(root->Animate(host));
    EXPECT_EQ(host->count, before);
    movie->Show(true);
    EXPECT_TRUE(root->Animate(host));
    EXPECT_EQ(host->count, before + 1);

    // A GIF that does not decode draws nothing and still animates; a tree
    // without a Video never starts its timer.
    CVisual* bad = Visual("Bad");
    EXPECT_TRUE(bad->Animate(movie, host));
    EXPECT_TRUE(bad->Animate(movie, host));
    EXPECT_TRUE(InkBox(Drawn("Bad", wxRect(0, 0, 20, 20), {20, 20})).IsEmpty());
    EXPECT_EQ(bad->GetSize(), wxRect());
    {
        std::unique_ptr<CWindow> still(CSkin::CreateWindow("Still"));
        auto* stillHost = new wxWindow(frame, wxID_ANY);
        CSkinElement animated(host, root.get(), true);
        CSkinElement quiet(stillHost, still.get(), true);
        EXPECT_TRUE(animated.IsAnimating());
        EXPECT_FALSE(quiet.IsAnimating());
    }
    frame->Destroy();
}

TEST(VideoCapture, NoDeviceAndNoCapture)
{
    char* name = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(EnumVideoCaptureDevice(0, &name), -2);
    EXPECT_EQ(name, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(StartVideoCapture(0, "camera", 640, 480, 15, nullptr), -2);
}

TEST_F(FillVisuals, BitmapsDrawTheirFrameThenThePictureElseTheFallbackCentred)
{
    ASSERT_TRUE(LoadSkin(R"(<Color name="Frame" color="#00ff00"/><Image name="Fallback" file="marked.png"/>
        <Dialog name="D" width="200" height="60">
          <Bitmap name="Pic" left="10" top="10" width="40" height="30" brush="Frame"/>
          <Bitmap name="Narrow" left="100" top="10" width="5" height="30" brush="Frame"/>
          <Bitmap name="Bare" left="150" top="10" width="20" height="20"/>
        </Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("D"));
    ASSERT_NE(root, nullptr);
    auto* pic = dynamic_cast<CBitmap*>(root->FindChild("Pic"));
    auto* narrow = dynamic_cast<CBitmap*>(root->FindChild("Narrow"));
    auto* bare = dynamic_cast<CBitmap*>(root->FindChild("Bare"));
    ASSERT_TRUE(pic && narrow && bare);
    // The brush attribute is the frame; the brush itself starts free for a fallback.
    EXPECT_EQ(pic->GetFrame(), Visual("Frame"));
    EXPECT_EQ(pic->GetBrush(), nullptr);
    auto painted = [](CWindow* element) {
        return Render({200, 60}, [&](wxDC& dc) { element->Paint(dc, element->GetAbsoluteRect()); });
    };
    wxImage frameOnly = painted(pic);
    EXPECT_EQ(InkBox(frameOnly), wxRect(10, 10, 40, 30));
    EXPECT_TRUE(Marks(frameOnly).empty());
    EXPECT_TRUE(InkBox(painted(bare)).IsEmpty());

    // The fallback at its natural size, centred; halves truncated toward zero when it is wider.
    ASSERT_TRUE(pic->SetBrush("Fallback", false));
    ASSERT_TRUE(narrow->SetBrush("Fallback", false));
    wxImage fallback = painted(pic);
    SavePicture(fallback, "bitmap_fallback");
    EXPECT_EQ(Marks(fallback), (std::vector<wxPoint>{{25, 20}}));
    EXPECT_TRUE(Near(PixelAt(fallback, 30, 25), *wxBLUE));
    EXPECT_TRUE(Near(PixelAt(fallback, 12, 12), *wxGREEN));
    EXPECT_EQ(Marks(painted(narrow)), (std::vector<wxPoint>{{98, 20}}));

    // A picture is drawn at its own size from the top-left corner, over the frame, instead of the fallback.
    std::unique_ptr<CWindow> before(pic->Clone());
    pic->SetBitmap(wxBitmap(MarkedPicture({50, 20}, *wxYELLOW, *wxRED)));
    std::unique_ptr<CWindow> after(pic->Clone());
    wxImage picture = painted(pic);
    SavePicture(picture, "bitmap_picture");
    EXPECT_EQ(Marks(picture), (std::vector<wxPoint>{{10, 10}}));
    EXPECT_TRUE(Near(PixelAt(picture, 59, 15), *wxYELLOW));  // not clipped to the element
    EXPECT_TRUE(Near(PixelAt(picture, 30, 35), *wxGREEN));   // the frame below it
    // Clones share the picture they were made with until either is replaced.
    EXPECT_FALSE(static_cast<CBitmap*>(before.get())->GetBitmap().IsOk());
    EXPECT_EQ(static_cast<CBitmap*>(after.get())->GetBitmap().GetSize(), wxSize(50, 20));
    pic->SetBitmap(wxBitmap(MarkedPicture({8, 8}, *wxYELLOW, *wxRED)));
    EXPECT_EQ(static_cast<CBitmap*>(after.get())->GetBitmap().GetSize(), wxSize(50, 20));
    // An invalid picture clears it: the fallback shows again.
    pic->SetBitmap(wxBitmap());
    EXPECT_EQ(Marks(painted(pic)), (std::vector<wxPoint>{{25, 20}}));
}

TEST_F(FillVisuals, ElementPicturesComeFromAFileOrTheSkinFittedAndAFailureKeepsTheOldOne)
{
    ASSERT_TRUE(LoadSkin(R"(<Color name="Frame" color="#00ff00"/>
        <Dialog name="D" width="200" height="60">
          <Bitmap name="Pic" left="10" top="10" width="40" height="30" brush="Frame"/>
          <Static name="Text" left="100" top="10" width="40" height="30"/>
        </Dialog>)"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("D"));
    ASSERT_NE(root, nullptr);
    auto* pic = dynamic_cast<CBitmap*>(root->FindChild("Pic"));
    ASSERT_NE(pic, nullptr);
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kq_element_pictures_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string photo = (folder / "photo.png").string();
    std::string broken = (folder / "broken.png").string();
    {
        std::ofstream(photo, std::ios::binary) << PngBytes(MarkedPicture({80, 60}, *wxBLUE, *wxRED));
        std::ofstream(broken, std::ios::binary) << "\x89PNG\r\n\x1a\n not a picture";
    }
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "pictures");
    auto* host = new CRepaintCounter(frame);
    auto topLeft = [&] { return PixelAt(pic->GetBitmap().ConvertToImage(), 0, 0); };
    auto centre = [&] { return PixelAt(pic->GetBitmap().ConvertToImage(), 20, 15); };

    // A file that exists wins over the skin's picture, fitted to the element.
    LoadElementPicture(host, pic, wxString::FromUTF8(photo), "marked.png");
    ASSERT_TRUE(pic->GetBitmap().IsOk());
    EXPECT_EQ(pic->GetBitmap().GetSize(), wxSize(40, 30));
    EXPECT_TRUE(Near(centre(), *wxBLUE, 40));
    EXPECT_EQ(host->count, 1);
    EXPECT_EQ(host->last, pic->GetAbsoluteRect());

    // A file that does not decode, or neither source: the old picture stays, and the element is refreshed.
    struct Case {
        const char* name;
        std::string path;
        const char* image;
    } kept[] = {{"broken file", broken, "marked.png"}, {"nothing", "", ""}, {"missing skin picture", "", "nothing.png"}};
    for (const Case& c : kept) {
        int before = host->count;
        LoadElementPicture(host, pic, wxString::FromUTF8(c.path), c.image);
        EXPECT_EQ(pic->GetBitmap().GetSize(), wxSize(40, 30)) << c.name;
        EXPECT_TRUE(Near(centre(), *wxBLUE, 40)) << c.name;
        EXPECT_EQ(host->count, before + 1) << c.name;
    }

    // No file there: the skin's picture, fitted the same way.
    LoadElementPicture(host, pic, wxString::FromUTF8((folder / "absent.png").string()), "marked.png");
    EXPECT_EQ(pic->GetBitmap().GetSize(), wxSize(40, 30));
    // Its red corner pixel, grown by the fitting and blended with the blue around it.
    EXPECT_GT(topLeft().Red(), 150);
    EXPECT_GT(topLeft().Red(), topLeft().Blue());
    EXPECT_TRUE(Near(centre(), *wxBLUE, 40));

    // By name: only a Bitmap element takes a picture; other names change nothing.
    pic->SetBitmap(wxBitmap());
    LoadNamedElementPicture(host, root.get(), "Text", wxString::FromUTF8(photo), "");
    LoadNamedElementPicture(host, root.get(), "Nobody", wxString::FromUTF8(photo), "");
    LoadElementPicture(host, nullptr, wxString::FromUTF8(photo), "");
    EXPECT_FALSE(pic->GetBitmap().IsOk());
    LoadNamedElementPicture(host, root.get(), "Pic", wxString::FromUTF8(photo), "");
    EXPECT_EQ(pic->GetBitmap().GetSize(), wxSize(40, 30));
    frame->Destroy();
    std::filesystem::remove_all(folder);
}

}  // namespace
