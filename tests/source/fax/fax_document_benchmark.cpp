// Speed of the document paths: converting a document to send and writing a
// received page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "fax/fax_chunk.h"
#include "fax/fax_doc_writer.h"
#include "fax/g3_page.h"
#include "fax/tiff_image_writer.h"
#include "fax/tiff_processor.h"
#include "fax/watermark.h"

#include "fax_document_fixtures.h"

namespace {

using namespace fax_doc_test;

void InstallOverlays()
{
    static const Bytes watermark = LengthPrefixed(TiffBytes(
        "bench_watermark.tif", {GrayOverlay(1200, 900, [](int x, int y) { return (x + y) % 64 < 20 ? 200u : 255u; })}));
    static const Bytes footer = LengthPrefixed(TiffBytes("bench_footer.tif", {AlphaOverlay(1500, 60, [](int x, int) {
                                                                             return static_cast<unsigned>(x % 256);
                                                                         }, [](int, int y) { return y < 30 ? 255u : 0u; })}));
    Watermark::SetWatermark(watermark.data());
    Watermark::SetFooter(footer.data());
}

void Convert(benchmark::State& state, const std::string& path, int mode)
{
    InstallOverlays();
    for (auto _ : state) {
        int unreadable = 0;
        lnode* pages = TiffProcessor::ConvertFile(path.c_str(), &unreadable, nullptr, mode);
        if (!pages)
            state.SkipWithError("conversion failed");
        fax_chunk_queue_flush(&pages);
    }
}

// An A4 colour page at 300 dpi: text on a tinted background with a photo-like gradient.
void BM_ConvertColourA4At300DpiMode1(benchmark::State& state)
{
    static const std::string path = [] {
        TiffPage p;
        p.width = 2480;
        p.rows = 3508;
        p.xres = p.yres = 300;
        p.bits = 8;
        p.samples = 3;
        p.photometric = PHOTOMETRIC_RGB;
        p.compression = COMPRESSION_LZW;
        p.value = [](int x, int y, int s) {
            if (Text(x * 2 / 3, y * 2 / 3))
                return 20u;
            if (y > 2000 && y < 3000 && x > 400 && x < 2000)
                return static_cast<unsigned>((x / 8 + y / 12 + s * 40) % 256);
            return s == 2 ? 250u : 235u;
        };
        return WriteTiff("bench_colour_a4.tif", {p});
    }();
    Convert(state, path, 1);
}
BENCHMARK(BM_ConvertColourA4At300DpiMode1)->Unit(benchmark::kMillisecond);

std::string BilevelFinePage()
{
    static const std::string path = [] {
        TiffPage p;
        p.rows = 2286;
        p.value = [](int x, int y, int) { return Text(x, y) ? 1u : 0u; };
        return WriteTiff("bench_bilevel_fine.tif", {p});
    }();
    return path;
}

void BM_ConvertBilevelFinePageMode0(benchmark::State& state)
{
    Convert(state, BilevelFinePage(), 0);
}
BENCHMARK(BM_ConvertBilevelFinePageMode0)->Unit(benchmark::kMillisecond);

void BM_ConvertBilevelFinePageMode1(benchmark::State& state)
{
    Convert(state, BilevelFinePage(), 1);
}
BENCHMARK(BM_ConvertBilevelFinePageMode1)->Unit(benchmark::kMillisecond);

// A fine page of text as a sender codes it, decoded and written as the
// writer's thread does for every received page.
void BM_DecodeAndWriteFinePage(benchmark::State& state)
{
    G3Page page(0, t30_resolution::R15_1, 0);
    page.data = CodePage(1728, 2286, Text);
    std::string path = TempPath("bench_received.tif");
    for (auto _ : state) {
        TiffImageWriter writer(path, 1728, 0, 200.0f, 200.0f);
        std::unique_ptr<FaxPageImg> image = FaxDocWriter::DecodePage(page, FaxPageImg::kPacked, 0);
        writer.WritePage(*image);
        writer.Close();
    }
    std::remove(path.c_str());
    state.counters["coded_octets"] = static_cast<double>(page.data.size());
}
BENCHMARK(BM_DecodeAndWriteFinePage)->Unit(benchmark::kMillisecond);

// The decoding alone, without the file.
void BM_DecodeFinePage(benchmark::State& state)
{
    G3Page page(0, t30_resolution::R15_1, 0);
    page.data = CodePage(1728, 2286, Text);
    for (auto _ : state)
        benchmark::DoNotOptimize(FaxDocWriter::DecodePage(page, FaxPageImg::kPacked, 0));
}
BENCHMARK(BM_DecodeFinePage)->Unit(benchmark::kMillisecond);

}  // namespace
