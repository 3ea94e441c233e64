// Documents converted into fax pages, read from TIFF files made in the test:
// what each kind of page becomes, the steps reported, and the documents that
// fail.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fax/fax_chunk.h"
#include "fax/tiff_processor.h"
#include "fax/watermark.h"
#include "log_capture.h"

#include "fax_document_fixtures.h"

namespace {

using namespace fax_doc_test;

// A converted page: 216 octets a row, first pixel in bit 0, 1 for white.
struct Page {
    int rows = 0;
    Bytes data;
    bool Black(int x, int y) const { return !((data[static_cast<size_t>(y) * 216 + static_cast<size_t>(x / 8)] >> (x % 8)) & 1); }
    // Black pixels in a box, as a fraction of its pixels.
    double Density(int x0, int y0, int x1, int y1) const
    {
        int black = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                black += Black(x, y);
        return static_cast<double>(black) / ((x1 - x0) * (y1 - y0));
    }
};

struct Converted {
    bool ok = false;
    std::vector<Page> pages;
    int unreadable = -1;
    std::vector<std::pair<int, int>> reports;  // (total, done)
};

class Recorder : public TiffProcessor::ProgressHandler {
public:
    explicit Recorder(int stopAt) : m_stopAt(stopAt) {}
    int Progress(int total, int done) override
    {
        reports.emplace_back(total, done);
        return static_cast<int>(reports.size()) - 1 == m_stopAt ? 0 : 1;
    }
    std::vector<std::pair<int, int>> reports;

private:
    int m_stopAt;
};

Converted Convert(const std::string& path, int mode, int stopAt = -1)
{
    Converted c;
    Recorder recorder(stopAt);
    lnode* list = TiffProcessor::ConvertFile(path.c_str(), &c.unreadable, &recorder, mode);
    c.ok = list != nullptr;
    c.reports = recorder.reports;
    void* item = nullptr;
    while (lget(&list, &item)) {
        auto* chunk = static_cast<fax_chunk*>(item);
        EXPECT_EQ(chunk->length, 216);
        Page p;
        p.rows = chunk->rows;
        p.data.assign(chunk->data, chunk->data + static_cast<size_t>(chunk->length) * static_cast<size_t>(chunk->rows));
        c.pages.push_back(std::move(p));
        fax_chunk_free(chunk);
    }
    return c;
}

bool Diagonal(int x, int y)
{
    return (x + 2 * y) % 37 < 5;
}

TiffPage Bilevel(int rows, float xres, float yres, std::function<bool(int, int)> black = Diagonal)
{
    TiffPage p;
    p.rows = rows;
    p.xres = xres;
    p.yres = yres;
    p.value = [black](int x, int y, int) { return black(x, y) ? 1u : 0u; };  // white is zero: 1 is black
    return p;
}

TiffPage Gray(int width, int rows, float dpi, std::function<unsigned(int, int)> gray)
{
    TiffPage p;
    p.width = width;
    p.rows = rows;
    p.xres = p.yres = dpi;
    p.bits = 8;
    p.photometric = PHOTOMETRIC_MINISBLACK;
    p.compression = COMPRESSION_LZW;
    p.value = [gray](int x, int y, int) { return gray(x, y); };
    return p;
}

// Overlays as the GUI would install them: a gray watermark and a black footer.
constexpr int kWatermarkWidth = 400, kWatermarkRows = 300;
constexpr int kFooterWidth = 1000, kFooterRows = 40;

void InstallOverlays()
{
    Bytes watermark = LengthPrefixed(
        TiffBytes("overlay_watermark.tif", {GrayOverlay(kWatermarkWidth, kWatermarkRows, [](int, int) { return 128u; })}));
    Bytes footer = LengthPrefixed(TiffBytes(
        "overlay_footer.tif", {AlphaOverlay(kFooterWidth, kFooterRows, [](int, int) { return 0u; }, [](int, int) { return 255u; })}));
    Watermark::SetWatermark(watermark.data());
    Watermark::SetFooter(footer.data());
}

class TiffProcessorTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Watermark::SetWatermark(nullptr);
        Watermark::SetFooter(nullptr);
    }
};

TEST_F(TiffProcessorTest, TwoBilevelFinePagesAreTakenAsTheyAre)
{
    std::string path = WriteTiff("two_fine.tif", {Bilevel(120, 204, 196), Bilevel(90, 204, 196, [](int x, int y) { return !Diagonal(x, y); })});
    Converted c = Convert(path, 0);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.unreadable, 0);
    ASSERT_EQ(c.pages.size(), 2u);
    EXPECT_EQ(c.pages[0].rows, 120);
    EXPECT_EQ(c.pages[1].rows, 90);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 1728; ++x)
            ASSERT_EQ(c.pages[0].Black(x, y), Diagonal(x, y)) << x << "," << y;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 1728; ++x)
            ASSERT_EQ(c.pages[1].Black(x, y), !Diagonal(x, y)) << x << "," << y;
    // Five steps a directory plus one: reading, then three more without scaling.
    std::vector<std::pair<int, int>> steps = {{15, 0}, {15, 1}, {15, 2}, {15, 3}, {15, 4},
                                              {15, 6}, {15, 7}, {15, 8}, {15, 9}};
    EXPECT_EQ(c.reports, steps);
}

TEST_F(TiffProcessorTest, PagesOutsideTheFaxResolutionAreScaledTo200Dpi)
{
    struct Case {
        const char* name;
        TiffPage page;
        int width;  // columns the scaled page has; the rest of a row is white
        int rows;
    };
    TiffPage cm = Bilevel(100, 80.0f, 80.0f);  // 203.2 dpi: no scaling
    cm.unit = RESUNIT_CENTIMETER;
    TiffPage none = Bilevel(100, 50.0f, 50.0f);
    none.unit = RESUNIT_NONE;
    TiffPage missing = Bilevel(100, 0, 0);
    missing.resolution = false;
    const std::vector<Case> cases = {
        // 1728 x 200 / 204 = 1694, rounded up to 1696; 1000 x 200 / 98 = 2040.
        {"standard 204 x 98", Bilevel(1000, 204, 98), 1696, 2040},
        {"centimetres", cm, 1728, 100},
        {"no unit counts as 200 dpi", none, 1728, 100},
        {"no resolution counts as 200 dpi", missing, 1728, 100},
        {"zero resolution counts as 200 dpi", Bilevel(100, 0.0f, 0.0f), 1728, 100},
        {"negative resolution counts as 200 dpi", Bilevel(100, -204.0f, 196.0f), 1728, 100},
        {"a rows limit of 2286 after scaling", Bilevel(1200, 204, 98), 1696, 2286},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted r = Convert(WriteTiff("scaled.tif", {c.page}), 0);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.pages.size(), 1u);
        EXPECT_EQ(r.pages[0].rows, c.rows);
        // The scaled page ends at its width: white beyond.
        if (c.width < 1728)
            EXPECT_EQ(r.pages[0].Density(c.width, 0, 1728, r.pages[0].rows), 0.0);
        // Scaling adds a step: 1 to 5 for the one page.
        EXPECT_EQ(r.reports.size(), c.width < 1728 ? 6u : 5u);
    }
}

TEST_F(TiffProcessorTest, GrayAndColourPagesAreDitheredToBlackAndWhite)
{
    // Black on top, white in the middle, mid-gray at the bottom (two thirds
    // white: 170 of 255).
    auto bands = [](int, int y) { return y < 800 ? 0u : y < 1600 ? 255u : 170u; };
    TiffPage rgb;
    rgb.width = 1728;
    rgb.rows = 2000;
    rgb.xres = rgb.yres = 200;
    rgb.bits = 8;
    rgb.samples = 3;
    rgb.photometric = PHOTOMETRIC_RGB;
    rgb.compression = COMPRESSION_LZW;
    // Pure red at the bottom: luma 0.299 x 255 = 76.
    rgb.value = [](int, int y, int s) { return y < 800 ? 0u : y < 1600 ? 255u : (s == 0 ? 255u : 0u); };
    TiffPage rgbStrips = rgb;
    rgbStrips.rowsPerStrip = 7;  // bands of the colour reader end where strips end
    TiffPage inverted = Gray(1728, 2000, 200, [bands](int x, int y) { return 255 - bands(x, y); });
    inverted.photometric = PHOTOMETRIC_MINISWHITE;
    struct Case {
        const char* name;
        TiffPage page;
        double bottomWhite;  // share of white in the bottom band
        int rows;
    };
    const std::vector<Case> cases = {
        {"gray", Gray(1728, 2000, 200, bands), 170.0 / 255, 2000},
        {"gray, white is zero", inverted, 170.0 / 255, 2000},
        {"RGB", rgb, 76.0 / 255, 2000},
        {"RGB in strips of 7 rows", rgbStrips, 76.0 / 255, 2000},
        {"2400 gray rows keep the first 2286", Gray(1728, 2400, 200, bands), 170.0 / 255, 2286},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted r = Convert(WriteTiff("gray.tif", {c.page}), 0);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.pages.size(), 1u);
        const Page& p = r.pages[0];
        EXPECT_EQ(p.rows, c.rows);
        EXPECT_EQ(p.Density(0, 0, 1728, 800), 1.0) << "the top stays black (rows in order)";
        EXPECT_EQ(p.Density(0, 800, 1728, 1600), 0.0);
        EXPECT_NEAR(1.0 - p.Density(0, 1650, 1728, 1950), c.bottomWhite, 0.01);
    }
}

TEST_F(TiffProcessorTest, TiledPagesAreReadThroughTheRgbaReader)
{
    std::string path = TempPath("tiled.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 256u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 256u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 64u);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 64u);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
    Bytes tile(64 * 64);
    for (uint32_t ty = 0; ty < 256; ty += 64)
        for (uint32_t tx = 0; tx < 256; tx += 64) {
            // The left half black.
            std::fill(tile.begin(), tile.end(), tx < 128 ? 0 : 255);
            TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
        }
    TIFFClose(tif);
    Converted r = Convert(path, 0);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].rows, 256);
    EXPECT_EQ(r.pages[0].Density(0, 0, 128, 256), 1.0);
    EXPECT_EQ(r.pages[0].Density(128, 0, 1728, 256), 0.0);
}

TEST_F(TiffProcessorTest, ModeOneDrawsTheOverlaysOnAFullLengthPage)
{
    InstallOverlays();
    Converted r = Convert(WriteTiff("mode1.tif", {Bilevel(1000, 204, 196, [](int, int) { return false; })}), 1);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.pages.size(), 1u);
    const Page& p = r.pages[0];
    EXPECT_EQ(p.rows, 2286);
    // The footer ends two rows above the page length: rows 2244 to 2283.
    int footerLeft = (1728 - kFooterWidth) / 2;
    int footerTop = 2286 - kFooterRows - 2;
    EXPECT_EQ(p.Density(footerLeft, footerTop, footerLeft + kFooterWidth, 2284), 1.0);
    EXPECT_EQ(p.Density(0, footerTop - 1, 1728, footerTop), 0.0);
    EXPECT_EQ(p.Density(0, 2284, 1728, 2286), 0.0);
    EXPECT_EQ(p.Density(0, footerTop, footerLeft, 2284), 0.0);
    // The watermark speckles 6 in 128 of the pixels under it, centred on the page.
    int top = (2286 - kWatermarkRows) / 2, left = (1728 - kWatermarkWidth) / 2;
    EXPECT_NEAR(p.Density(left, top, left + kWatermarkWidth, top + kWatermarkRows), 6.0 / 128, 0.005);
    EXPECT_EQ(p.Density(0, 0, 1728, top), 0.0);
    EXPECT_EQ(p.Density(0, top + kWatermarkRows, 1728, footerTop), 0.0);
    EXPECT_EQ(r.reports.size(), 5u);
}

TEST_F(TiffProcessorTest, FailedDocumentsGiveNoPages)
{
    InstallOverlays();
    TiffPage noPhotometric = Bilevel(10, 204, 196);
    noPhotometric.withPhotometric = false;
    // 2^31 columns: the gray page alone would take 20 GiB.
    Bytes huge = RawTiff::Bilevel(0x80000000u, 10, 100, 100).Build();
    Bytes zeroWidth = RawTiff::Bilevel(0, 10, 100, 100).Build();
    // 1 dpi scaled to 200 dpi: 200 times the size in each direction; the
    // rows alone, 400000 wide, pass the limit.
    TiffPage tiny = Gray(2000, 2000, 1.0f, [](int, int) { return 0u; });
    struct Case {
        const char* name;
        std::string path;
        int mode;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"no file", TempPath("no_such_file.tif"), 0, "TiffProcessor: cannot open"},
        {"not a TIFF", WriteBytes("not_a_tiff.tif", Bytes(100, 'x')), 0, "TiffProcessor: cannot open"},
        {"no photometric tag", WriteTiff("no_photometric.tif", {noPhotometric}), 0, "TiffProcessor: Page 1: no photometric tag"},
        {"2^31 columns", WriteBytes("huge.tif", huge), 0,
         "TiffProcessor: Not enough memory for page 1, required: 21474836480"},
        {"zero width (libtiff refuses the directory)", WriteBytes("zero_width.tif", zeroWidth), 0, "TiffProcessor: cannot open"},
        {"too big once scaled", WriteTiff("tiny_dpi.tif", {tiny}), 0, "TiffProcessor: Not enough memory for page 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Converted r = Convert(c.path, c.mode);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.pages.empty());
        EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    }
}

TEST_F(TiffProcessorTest, ModeOneWithoutBothOverlaysFailsEveryDocument)
{
    Bytes watermark =
        LengthPrefixed(TiffBytes("overlay_watermark.tif", {GrayOverlay(40, 30, [](int, int) { return 128u; })}));
    std::string path = WriteTiff("mode1_bare.tif", {Bilevel(100, 204, 196)});
    for (bool withWatermark : {false, true}) {
        SCOPED_TRACE(withWatermark ? "watermark only" : "none");
        Watermark::SetWatermark(withWatermark ? watermark.data() : nullptr);
        LogCapture log;
        Converted r = Convert(path, 1);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(log.Contains("TiffProcessor: no sufficient internal representation"));
        EXPECT_TRUE(log.Contains("TiffProcessor: Canceled/Error"));
    }
}

TEST_F(TiffProcessorTest, AStopAnswerAtAnyStepEndsTheConversionWithoutPages)
{
    std::string path = WriteTiff("stopped.tif", {Bilevel(100, 204, 98), Bilevel(100, 204, 196)});
    Converted all = Convert(path, 0);
    ASSERT_TRUE(all.ok);
    // Page 1 scaled: 0..5; page 2: 6..9 less the scaling step.
    ASSERT_EQ(all.reports.size(), 10u);
    for (int stop = 0; stop < 10; ++stop) {
        SCOPED_TRACE(stop);
        LogCapture log;
        Converted r = Convert(path, 0, stop);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reports.size(), static_cast<size_t>(stop + 1));
        EXPECT_TRUE(log.Contains("TiffProcessor: Canceled/Error"));
    }
}

TEST_F(TiffProcessorTest, UnreadableScanLinesAreCountedAndLeftWhite)
{
    // 100 rows of 8192 octets in one strip, of which the file holds 50 rows;
    // libtiff chops the strip into strips of 8192 octets, single rows here,
    // so the other 50 fail alone.
    RawTiff raw = RawTiff::Bilevel(65536, 100, 819200, 409600);
    std::fill(raw.data.begin(), raw.data.end(), 0xFF);  // white is zero: all black
    LogCapture log;
    Converted r = Convert(WriteBytes("short_strip.tif", raw.Build()), 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.unreadable, 50);
    EXPECT_TRUE(log.Contains("TiffProcessor: Page 1: error reading line 50")) << log.Text();
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].Density(0, 0, 1728, 50), 1.0);
    EXPECT_EQ(r.pages[0].Density(0, 50, 1728, 100), 0.0);
}

}  // namespace
