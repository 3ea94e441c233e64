// Page images, the Lanczos-3 resampler and the overlays read from in-memory
// TIFF images.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fax/fax_page_img.h"
#include "fax/lanczos_resampler.h"
#include "fax/memory_tiff_reader.h"
#include "fax/watermark.h"

#include "fax_document_fixtures.h"

namespace {

using namespace fax_doc_test;

FaxPageImg GrayPage(int width, int rows, std::function<uint8_t(int, int)> gray)
{
    FaxPageImg page(width, 0, FaxPageImg::kGray, 200.0f, 200.0f);
    Bytes row(static_cast<size_t>(width));
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x)
            row[static_cast<size_t>(x)] = gray(x, y);
        page.AddRow(row.data());
    }
    return page;
}

// A reader over a length-prefixed copy of the file.
MemoryTiffReader ReaderOf(const Bytes& file)
{
    Bytes prefixed = LengthPrefixed(file);
    return MemoryTiffReader(prefixed.data());
}

TEST(FaxPageImg, EdgeCases)
{
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"a 1728-pixel page has rows of 216, 1728 and 3456 octets by format",
         [] {
             EXPECT_EQ(FaxPageImg(1728, 0, FaxPageImg::kPacked, 200, 200).RowSize(), 216);
             EXPECT_EQ(FaxPageImg(1728, 0, FaxPageImg::kGray, 200, 200).RowSize(), 1728);
             EXPECT_EQ(FaxPageImg(1728, 0, FaxPageImg::kGrayAlpha, 200, 200).RowSize(), 3456);
             EXPECT_EQ(FaxPageImg(1728, 0, FaxPageImg::kGrayAlpha, 200, 200).PackedRowSize(), 216);
         }},
        {"the packed row 0x80 0 ... becomes one black pixel and white",
         [] {
             FaxPageImg page(1728, 0, FaxPageImg::kGray, 200, 200);
             Bytes packed(216, 0);
             packed[0] = 0x80;
             page.AddPackedRow(packed.data());
             Bytes want(1728, 0xFF);
             want[0] = 0x00;
             EXPECT_EQ(Bytes(page.Row(0), page.Row(0) + 1728), want);
         }},
        {"a 1296-row overlay at 200 dpi has 648 rows at 100 dpi",
         [] {
             FaxPageImg page = GrayPage(64, 1296, [](int, int y) { return static_cast<uint8_t>(y % 256); });
             auto scaled = page.ScaleToResolution(200.0f, 100.0f);
             ASSERT_NE(scaled, nullptr);
             EXPECT_EQ(scaled->Rows(), 648);
             EXPECT_EQ(scaled->Width(), 64);
             EXPECT_EQ(scaled->VerticalResolution(), 100.0f);
         }},
        {"a 1296-pixel width at 200 dpi is 1944 at 300 dpi",
         [] {
             FaxPageImg page = GrayPage(1296, 4, [](int x, int) { return static_cast<uint8_t>(x % 256); });
             auto scaled = page.ScaleToResolution(300.0f, 200.0f);
             ASSERT_NE(scaled, nullptr);
             EXPECT_EQ(scaled->Width(), 1944);
             EXPECT_EQ(scaled->Rows(), 4);
         }},
        {"4 pixels to 8: filter scale 1, every source pixel in reach, cut at both ends",
         [] {
             LanczosResampler r;
             ASSERT_TRUE(r.SetUp(4, 8));
             EXPECT_EQ(r.FilterScale(), 1.0f);
             EXPECT_EQ(r.Width(), 3.0f);
             // Pixel i centres at (i + 0.5) / 2 and takes [centre - 2.5, centre + 3.5).
             const int first[8] = {0, 0, 0, 0, 0, 0, 0, 1};
             const int count[8] = {3, 4, 4, 4, 4, 4, 4, 3};
             for (unsigned i = 0; i < 8; ++i) {
                 EXPECT_EQ(r.Pixel(i).first, first[i]) << i;
                 EXPECT_EQ(r.Pixel(i).count, count[i]) << i;
             }
         }},
        {"an overlay of 16 bits a sample yields no image",
         [] {
             TiffPage p = GrayOverlay(20, 10, [](int, int) { return 1000u; });
             p.bits = 16;
             MemoryTiffReader reader = ReaderOf(TiffBytes("overlay16.tif", {p}));
             EXPECT_EQ(reader.GetImage(), nullptr);
         }},
        {"an overlay of two samples with associated alpha yields no image",
         [] {
             TiffPage p = AlphaOverlay(20, 10, [](int, int) { return 0u; }, [](int, int) { return 255u; });
             p.extraSample = EXTRASAMPLE_ASSOCALPHA;
             MemoryTiffReader reader = ReaderOf(TiffBytes("overlay_assoc.tif", {p}));
             EXPECT_EQ(reader.GetImage(), nullptr);
         }},
        {"seeking to -10 from the start gives 0, past the end the length",
         [] {
             Bytes file(100, 7);
             MemoryTiffReader reader = ReaderOf(file);
             EXPECT_EQ(MemoryTiffReader::SeekProc(&reader, static_cast<toff_t>(-10), SEEK_SET), 0u);
             EXPECT_EQ(MemoryTiffReader::SeekProc(&reader, 1000, SEEK_SET), 100u);
             EXPECT_EQ(MemoryTiffReader::SeekProc(&reader, 10, SEEK_END), 100u);
             EXPECT_EQ(MemoryTiffReader::SeekProc(&reader, static_cast<toff_t>(-30), SEEK_END), 70u);
             EXPECT_EQ(MemoryTiffReader::SeekProc(&reader, static_cast<toff_t>(-80), SEEK_CUR), 0u);
             EXPECT_EQ(MemoryTiffReader::SeekProc(&reader, 5, SEEK_CUR), 5u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(FaxPageImg, RowsAreAddedPaddedAndReadInOrder)
{
    for (int format : {FaxPageImg::kPacked, FaxPageImg::kGray, FaxPageImg::kGrayAlpha}) {
        SCOPED_TRACE(format);
        FaxPageImg page(20, 3, format, 200, 100);
        Bytes packed = {0xF0, 0x0F, 0xA0};  // 20 pixels: 4 black, 8 white, 4 black, black white
        page.AddPackedRow(packed.data());
        page.PadTo(3);
        page.PadTo(2);
        EXPECT_EQ(page.Rows(), 3);
        EXPECT_EQ(page.PageIndex(), 3);
        EXPECT_EQ(page.Row(-1), nullptr);
        EXPECT_EQ(page.Row(3), nullptr);
        Bytes row(static_cast<size_t>(page.RowSize()));
        std::vector<Bytes> read;
        while (page.ReadNextRow(row.data()))
            read.push_back(row);
        ASSERT_EQ(read.size(), 3u);
        EXPECT_FALSE(page.ReadNextRow(row.data()));
        for (int x = 0; x < 20; ++x) {
            bool black = (packed[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
            if (format == FaxPageImg::kPacked)
                break;
            int channels = format == FaxPageImg::kGrayAlpha ? 2 : 1;
            EXPECT_EQ(read[0][static_cast<size_t>(x * channels)], black ? 0 : 255) << x;
            EXPECT_EQ(read[2][static_cast<size_t>(x * channels)], 255) << "padding is white";
            if (channels == 2)
                EXPECT_EQ(read[0][static_cast<size_t>(2 * x + 1)], 255) << "opaque";
        }
        if (format == FaxPageImg::kPacked) {
            EXPECT_EQ(read[0], packed);
            EXPECT_EQ(read[1], Bytes(3, 0));
        }
    }
}

TEST(LanczosResampler, KernelWeightsAndClamps)
{
    struct KernelCase {
        float x;
        float value;
    };
    // sin(pi x) sin(pi x / 3) / ((pi x)^2 / 3)
    for (KernelCase k : std::vector<KernelCase>{{0.0f, 1.0f}, {1e-8f, 1.0f}, {1.0f, 0.0f}, {-2.0f, 0.0f},
                                                {0.5f, 0.607927f}, {-0.5f, 0.607927f}, {1.5f, -0.135095f},
                                                {3.0f, 0.0f}, {-3.5f, 0.0f}, {10.0f, 0.0f}})
        EXPECT_NEAR(LanczosResampler::Kernel(k.x), k.value, 1e-5) << k.x;

    EXPECT_EQ(LanczosResampler::Clamp(0.99f), 0);
    EXPECT_EQ(LanczosResampler::Clamp(-40.0f), 0);
    EXPECT_EQ(LanczosResampler::Clamp(1.0f), 1);
    EXPECT_EQ(LanczosResampler::Clamp(128.7f), 128);
    EXPECT_EQ(LanczosResampler::Clamp(254.0f), 254);
    EXPECT_EQ(LanczosResampler::Clamp(254.5f), 255);
    EXPECT_EQ(LanczosResampler::Clamp(400.0f), 255);

    LanczosResampler none;
    EXPECT_FALSE(none.SetUp(0, 5));
    EXPECT_FALSE(none.SetUp(5, 0));
}

TEST(LanczosResampler, FlatRowsStayFlatAndEdgesOvershootIntoTheClamps)
{
    struct Case {
        unsigned from;
        unsigned to;
    };
    for (Case c : std::vector<Case>{{1728, 1696}, {1728, 2592}, {100, 33}, {4, 8}, {2480, 1656}, {7, 7}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        LanczosResampler r;
        ASSERT_TRUE(r.SetUp(c.from, c.to));
        Bytes flat(c.from, 77), out(c.to);
        r.Apply(flat.data(), out.data());
        for (unsigned i = 0; i < c.to; ++i) {
            // Weights are normalised unless they already add up to 1.
            EXPECT_NEAR(out[i], 77, 1) << i;
        }
    }
    // A hard edge rings past black and white; the clamps hold it in range.
    LanczosResampler r;
    r.SetUp(8, 32);
    Bytes edge = {0, 0, 0, 0, 255, 255, 255, 255}, out(32);
    r.Apply(edge.data(), out.data());
    bool under = false, over = false;
    for (unsigned i = 0; i < 32; ++i) {
        const LanczosResampler::Contributors& c = r.Pixel(i);
        float value = 0.0f;
        for (int k = 0; k < c.count; ++k)
            value += static_cast<float>(edge[static_cast<size_t>(c.first + k)]) * r.Weights(i)[k];
        if (c.normalise)
            value /= c.sum;
        under |= value < 0.0f;
        over |= value > 255.0f;
        EXPECT_EQ(out[i], LanczosResampler::Clamp(value)) << i;
    }
    EXPECT_TRUE(under);
    EXPECT_TRUE(over);
}

TEST(LanczosResampler, RowWiseColumnsEqualColumnByColumn)
{
    for (unsigned rows : {97u, 300u}) {
        unsigned newRows = 205;
        const size_t width = 13;
        Bytes source(rows * width);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<uint8_t>((i * 7919) % 251);
        LanczosResampler r;
        ASSERT_TRUE(r.SetUp(rows, newRows));
        Bytes byRows(newRows * width), byColumns(newRows * width);
        std::vector<const uint8_t*> from(rows);
        std::vector<uint8_t*> to(newRows);
        for (unsigned y = 0; y < rows; ++y)
            from[y] = source.data() + y * width;
        for (unsigned y = 0; y < newRows; ++y)
            to[y] = byRows.data() + y * width;
        r.ApplyToRows(from.data(), to.data(), width);
        for (size_t x = 0; x < width; ++x)
            r.Apply(source.data() + x, width, byColumns.data() + x, width);
        EXPECT_EQ(byRows, byColumns);
    }
}

TEST(FaxPageImg, ScalingKeepsChannelsApartAndRefusesWhatItCannotScale)
{
    FaxPageImg alpha(50, 2, FaxPageImg::kGrayAlpha, 200, 200);
    Bytes row(100);
    for (int x = 0; x < 50; ++x) {
        row[static_cast<size_t>(2 * x)] = 10;
        row[static_cast<size_t>(2 * x + 1)] = 250;
    }
    for (int y = 0; y < 40; ++y)
        alpha.AddRow(row.data());
    auto scaled = alpha.Scale(75, 60, 300, 300);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->GetFormat(), FaxPageImg::kGrayAlpha);
    EXPECT_EQ(scaled->PageIndex(), 2);
    // Each pass truncates: a flat channel may lose up to 1 in each.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 75; ++x) {
            ASSERT_NEAR(scaled->Row(y)[2 * x], 10, 2);
            ASSERT_NEAR(scaled->Row(y)[2 * x + 1], 250, 2);
        }
    FaxPageImg packed(64, 0, FaxPageImg::kPacked, 200, 200);
    packed.PadTo(10);
    EXPECT_EQ(packed.Scale(32, 5, 100, 100), nullptr);
    FaxPageImg gray = GrayPage(10, 10, [](int, int) { return 5; });
    EXPECT_EQ(gray.Scale(0, 10, 200, 200), nullptr);
    EXPECT_EQ(gray.Scale(10, -1, 200, 200), nullptr);
    EXPECT_EQ(gray.Scale(1 << 20, 1 << 10, 200, 200), nullptr) << "past the page limit";
    EXPECT_EQ(FaxPageImg(10, 0, FaxPageImg::kGray, 200, 200).Scale(5, 5, 100, 100), nullptr) << "no rows";
    EXPECT_EQ(gray.ScaleToResolution(200, 0.0f), nullptr);
    EXPECT_EQ(gray.ScaleToResolution(1e30f, 200), nullptr);
}

TEST(MemoryTiffReader, OverlaysDecodeToGrayPagesAt200Dpi)
{
    auto gray = [](int x, int y) { return static_cast<unsigned>((x * 3 + y * 5) % 256); };
    auto alpha = [](int x, int) { return static_cast<unsigned>(x * 10); };
    TiffPage whiteIsZero = GrayOverlay(20, 8, gray);
    whiteIsZero.photometric = PHOTOMETRIC_MINISWHITE;
    TiffPage alphaWhiteIsZero = AlphaOverlay(20, 8, gray, alpha);
    alphaWhiteIsZero.photometric = PHOTOMETRIC_MINISWHITE;
    TiffPage atOtherDpi = GrayOverlay(20, 8, gray);
    atOtherDpi.xres = atOtherDpi.yres = 72;
    TiffPage rgb = GrayOverlay(20, 8, gray);
    rgb.samples = 3;
    rgb.photometric = PHOTOMETRIC_RGB;
    // An 8-bit gray image without PhotometricInterpretation, written by hand.
    RawTiff bare;
    bare.entries = {{256, 4, 20}, {257, 4, 8}, {258, 3, 8}, {259, 3, 1}, {273, 4, RawTiff::kDataOffset},
                    {277, 3, 1}, {278, 4, 8}, {279, 4, 160}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 20; ++x)
            bare.data.push_back(static_cast<uint8_t>(gray(x, y)));
    struct Case {
        const char* name;
        Bytes file;
        int format;  // -1: no image
        bool inverted;
    };
    const std::vector<Case> cases = {
        {"gray", TiffBytes("o1.tif", {GrayOverlay(20, 8, gray)}), FaxPageImg::kGray, false},
        {"gray, white is zero", TiffBytes("o2.tif", {whiteIsZero}), FaxPageImg::kGray, true},
        {"gray with alpha", TiffBytes("o3.tif", {AlphaOverlay(20, 8, gray, alpha)}), FaxPageImg::kGrayAlpha, false},
        {"gray with alpha, white is zero", TiffBytes("o4.tif", {alphaWhiteIsZero}), FaxPageImg::kGrayAlpha, true},
        {"72 dpi is taken as 200", TiffBytes("o5.tif", {atOtherDpi}), FaxPageImg::kGray, false},
        {"no photometric tag counts as black is zero", bare.Build(), FaxPageImg::kGray, false},
        {"three samples", TiffBytes("o6.tif", {rgb}), -1, false},
        {"not a TIFF", Bytes(300, 'x'), -1, false},
        {"empty", Bytes(), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryTiffReader reader = ReaderOf(c.file);
        const FaxPageImg* page = reader.GetImage();
        if (c.format < 0) {
            EXPECT_EQ(page, nullptr);
            continue;
        }
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(reader.GetImage(), page) << "decoded once";
        EXPECT_EQ(page->GetFormat(), c.format);
        EXPECT_EQ(page->Width(), 20);
        EXPECT_EQ(page->Rows(), 8);
        EXPECT_EQ(page->HorizontalResolution(), 200.0f);
        EXPECT_EQ(page->VerticalResolution(), 200.0f);
        int channels = c.format == FaxPageImg::kGrayAlpha ? 2 : 1;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 20; ++x) {
                unsigned g = gray(x, y);
                ASSERT_EQ(page->Row(y)[x * channels], c.inverted ? 255 - g : g) << x << "," << y;
                if (channels == 2)
                    ASSERT_EQ(page->Row(y)[2 * x + 1], alpha(x, y)) << "alpha is never inverted";
            }
    }
}

TEST(MemoryTiffReader, ClientProceduresReadWithinTheCopy)
{
    Bytes file = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    MemoryTiffReader reader = ReaderOf(file);
    EXPECT_EQ(MemoryTiffReader::SizeProc(&reader), 10u);
    uint8_t buffer[16] = {};
    EXPECT_EQ(MemoryTiffReader::ReadProc(&reader, buffer, 4), 4);
    EXPECT_EQ(buffer[3], 4);
    EXPECT_EQ(MemoryTiffReader::ReadProc(&reader, buffer, 16), 6) << "up to the end";
    EXPECT_EQ(buffer[5], 10);
    EXPECT_EQ(MemoryTiffReader::ReadProc(&reader, buffer, 16), 0) << "at the end";
    EXPECT_EQ(MemoryTiffReader::WriteProc(&reader, buffer, 7), 7) << "writes are swallowed";
    EXPECT_EQ(MemoryTiffReader::CloseProc(&reader), 0);
    int32_t negative[2] = {-5, 0};
    MemoryTiffReader refused(negative);
    EXPECT_EQ(MemoryTiffReader::SizeProc(&refused), 0u);
    EXPECT_EQ(refused.GetImage(), nullptr);
}

class WatermarkTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Watermark::SetWatermark(nullptr);
        Watermark::SetFooter(nullptr);
    }
};

TEST_F(WatermarkTest, ReplacingAnOverlayFreesNothingInUse)
{
    Bytes first = LengthPrefixed(TiffBytes("w1.tif", {GrayOverlay(30, 10, [](int, int) { return 40u; })}));
    Bytes second = LengthPrefixed(TiffBytes("w2.tif", {GrayOverlay(60, 20, [](int, int) { return 90u; })}));
    EXPECT_EQ(Watermark::GetWatermark(), nullptr);
    Watermark::SetWatermark(first.data());
    std::shared_ptr<const FaxPageImg> held = Watermark::GetWatermark();
    ASSERT_NE(held, nullptr);
    // The caller's buffer is copied; replacing the slot leaves the held page whole.
    first.assign(first.size(), 0);
    Watermark::SetWatermark(second.data());
    EXPECT_EQ(held->Width(), 30);
    EXPECT_EQ(held->Row(9)[29], 40);
    ASSERT_NE(Watermark::GetWatermark(), nullptr);
    EXPECT_EQ(Watermark::GetWatermark()->Width(), 60);
    Watermark::SetWatermark(nullptr);
    EXPECT_EQ(Watermark::GetWatermark(), nullptr);
    EXPECT_EQ(held->Rows(), 10);
}

TEST_F(WatermarkTest, BothOverlaysServeOnlyInTheirFormats)
{
    Bytes gray = LengthPrefixed(TiffBytes("g.tif", {GrayOverlay(30, 10, [](int, int) { return 40u; })}));
    Bytes alpha = LengthPrefixed(
        TiffBytes("a.tif", {AlphaOverlay(30, 10, [](int, int) { return 0u; }, [](int, int) { return 255u; })}));
    struct Case {
        const char* name;
        const Bytes* watermark;
        const Bytes* footer;
        bool serve;
    };
    const std::vector<Case> cases = {
        {"gray watermark, footer with alpha", &gray, &alpha, true},
        {"no footer", &gray, nullptr, false},
        {"no watermark", nullptr, &alpha, false},
        {"footer without alpha", &gray, &gray, false},
        {"watermark with alpha", &alpha, &alpha, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watermark::SetWatermark(c.watermark ? c.watermark->data() : nullptr);
        Watermark::SetFooter(c.footer ? c.footer->data() : nullptr);
        std::shared_ptr<const FaxPageImg> w, f;
        EXPECT_EQ(Watermark::GetBoth(w, f), c.serve);
        EXPECT_EQ(w != nullptr, c.serve);
        EXPECT_EQ(f != nullptr, c.serve);
    }
}

}  // namespace
