// Speed of painting a skinned window: the whole of a 340×600 window of 300
// elements (buttons with text, rounded fills, picture tiles, patterns) at
// scale 1000 and 1500, and one animation tick that repaints the one element
// showing a GIF.
#include <benchmark/benchmark.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <memory>
#include <string>

#include "bindings/engine_table.h"
#include "drawing_fixture.h"
#include "gui_test_support.h"
#include "skin/coord.h"
#include "skin/skin_painter.h"
#include "skin/video.h"
#include "skin_fixture.h"

namespace {

// Two benchmarks measure painting into an off-screen bitmap. A generated XML description is loaded
// into an in-memory skin together with a made-up tile and GIF, a window tree is built from it, and
// PaintSkinTree draws that tree through a memory DC. Setup stays outside the timed loops. The
// coordinate scale and the video clock are process-wide state, set before the skin is loaded, so
// the two benchmarks can't overlap.
constexpr int kColumns = 10;
constexpr int kRows = 30;
constexpr int kCellWidth = 34;
constexpr int kCellHeight = 20;

// The description: visuals, then one window of kRows × kColumns elements
// (and the animated one over the first cell with `video`).
std::string Description(bool video)
{
    // The width and height written here must equal kColumns × kCellWidth (10 × 34 = 340) and kRows
    // × kCellHeight (30 × 20 = 600), or the grid no longer fills the window. The Dialog tag stays
    // open so that the elements appended below become its children.
    std::string xml = R"(<Skin><Color name="Back" color="#dcdcdc"/><Color name="Blue" color="#3c64c8"/>
        <Color name="Green" color="#3caa46"/><Color name="Red" color="#c83232"/><Color name="Grey" color="#808080"/>
        <Color name="Rounded" color="#f0c040" radius="6" border="#000000"/>
        <Image name="Tile" file="tile.png"/><Brush name="Pattern" file="tile.png"/>
        <Style name="Face" normal="Blue" active="Green" pressed="Red" disabled="Grey"/>
        <Print name="Text" size="11" font="DejaVu Sans" color="#ffffff"/>
        <Print name="Dark" size="11" font="DejaVu Sans" color="#000000" align="left"/>
        <Video name="Movie" file="movie.gif"/>
        <Dialog name="Main" width="340" height="600" brush="Back">)";
    for (int i = 0; i < kRows * kColumns; ++i) {
        // Cells run row by row with a gap of 2 units: i = 11 gives left 34, top 20, width 32 and
        // height 18.
        std::string place = "left='" + std::to_string(i % kColumns * kCellWidth) + "' top='" +
                            std::to_string(i / kColumns * kCellHeight) + "' width='" + std::to_string(kCellWidth - 2) +
                            "' height='" + std::to_string(kCellHeight - 2) + "'";
        // The four kinds take turns, 75 of each. Ten columns aren't a multiple of four, so each
        // row starts two kinds further on than the one above.
        switch (i % 4) {
        case 0:
            xml += "<Button name='B" + std::to_string(i) + "' text='Call' brush='Face' style='Text' " + place + "/>";
            break;
        case 1:
            xml += "<Static name='R" + std::to_string(i) + "' text='Anna' brush='Rounded' style='Dark' " + place + "/>";
            break;
        case 2:
            xml += "<Static name='T" + std::to_string(i) + "' brush='Tile' " + place + "/>";
            break;
        default:
            xml += "<Static name='P" + std::to_string(i) + "' brush='Pattern' " + place + "/>";
            break;
        }
    }
    // Appended last and placed exactly over button B0, at the size of the GIF's frames.
    if (video)
        xml += "<Static name='Movie' brush='Movie' left='0' top='0' width='32' height='18'/>";
    return xml + "</Dialog></Skin>";
}

// A skin loaded at `scale` and the window built from it.
struct PaintedSkin {
    // Each early return leaves root null, which is how callers learn that there is nothing to
    // paint.
    explicit PaintedSkin(long scale, bool video)
    {
        if (!EnsureGuiToolkit())
            return;
        EngineApi().version = CM_API_VERSION;
        FillCallManagerApi(&EngineApi());
        SetCoordinateScale(scale, scale);
        skin = std::make_unique<CMemorySkin>();
        skin->AddFile("tile.png", PngBytes(MarkedPicture({8, 8}, wxColour(0x50, 0x90, 0x50), *wxRED)));
        skin->AddFile("movie.gif", GifBytes({*wxRED, *wxGREEN, *wxBLUE}, {32, 18}, 100));
        if (!skin->LoadText(Description(video)))
            return;
        root.reset(CSkin::CreateWindow("Main"));
        if (root)
            bitmap = wxBitmap(root->GetRect().GetWidth(), root->GetRect().GetHeight(), 24);
    }
    ~PaintedSkin()
    {
        // Members would otherwise outlive this body, so the explicit resets let the window go
        // first, then its skin, and only then is the scale put back for the next benchmark.
        root.reset();
        skin.reset();
        SetCoordinateScale(kUnscaled, kUnscaled);
    }
    std::unique_ptr<CMemorySkin> skin;
    std::unique_ptr<CWindow> root;
    wxBitmap bitmap;
};

void BM_FullPaint(benchmark::State& state)
{
    PaintedSkin painted(state.range(0), false);
    if (!painted.root) {
        state.SkipWithError("no display, or the skin did not load");
        return;
    }
    // Declared after painted, so the DC lets go of the bitmap before the bitmap is destroyed.
    wxMemoryDC dc(painted.bitmap);
    wxRect whole(wxPoint(0, 0), painted.bitmap.GetSize());
    for (auto _ : state) {
        PaintSkinTree(dc, painted.root.get(), whole, true);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = whole.width * whole.height;
}
BENCHMARK(BM_FullPaint)->Arg(1000)->Arg(1500)->Unit(benchmark::kMillisecond);

void BM_AnimationTick(benchmark::State& state)
{
    int64_t now = 0;
    // Time stands still except where the loop advances it, so the frame shown doesn't depend on
    // how fast the machine runs.
    CVideo::SetClock([&now] { return now; });
    PaintedSkin painted(kUnscaled, true);
    if (!painted.root) {
        state.SkipWithError("no display, or the skin did not load");
        return;
    }
    CWindow* movie = painted.root->FindChild("Movie");
    auto* frame = new wxFrame(nullptr, wxID_ANY, "animation");
    auto* host = new wxWindow(frame, wxID_ANY, wxDefaultPosition, painted.bitmap.GetSize());
    wxMemoryDC dc(painted.bitmap);
    painted.root->Animate(host);  // loads the GIF
    for (auto _ : state) {
        // A frame is due at every tick: the tree walk, then the repaint of the one element.
        now += 100;
        // The step of 100 equals the frame delay given to GifBytes, so the three frames come round
        // again every third iteration.
        painted.root->Animate(host);
        PaintSkinTree(dc, painted.root.get(), movie->GetAbsoluteRect(), true);
        benchmark::ClobberMemory();
    }
    // Also destroys host, which is the frame's child.
    frame->Destroy();
    CVideo::SetClock(nullptr);
}
BENCHMARK(BM_AnimationTick)->Unit(benchmark::kMicrosecond);

}  // namespace
