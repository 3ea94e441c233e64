// Pages read from TIFF files made in the test with libtiff: every photometric
// and fill order ends in the page convention; files that are not bilevel,
// lack a tag, or claim more than a page may take give no pages.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "fax/fax_chunk.h"
#include "fax/hdlc.h"
#include "fax/t4_pages.h"
#include "fax/t4_tiff_pages.h"

#include "fax_test_log.h"

namespace {

using fax_test::Collect;
using fax_test::Logged;
using fax_test::Quiet;

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 1728;

// Black pels of the pages in the files: a diagonal band and a frame.
bool Black(int page, int x, int y)
{
    return (x + 3 * y + page * 50) % 97 < 11 || x < 2 || y == 0;
}

// The page as the reader must deliver it: first pel in bit 0, 1 for white.
Bytes Expected(int page, int rows)
{
    Bytes out(static_cast<size_t>(kWidth / 8) * static_cast<size_t>(rows), 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (!Black(page, x, y))
                out[static_cast<size_t>(y) * (kWidth / 8) + static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(1 << (x % 8));
    return out;
}

struct FileSpec {
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;  // 0xFFFF: tag left out
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;                    // 0: tag left out
    int pages = 1;
    int rows = 30;
};

// Writes the file. Uncompressed data is written raw, in the file's own fill
// order, so that the reader meets the octets a sender's file holds.
std::string Write(const std::string& name, const FileSpec& spec)
{
    std::string path = ::testing::TempDir() + name;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    for (int p = 0; p < spec.pages; ++p) {
        int width = spec.bitsPerSample == 8 ? 64 : kWidth;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.rows);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bitsPerSample);
        if (spec.samplesPerPixel)
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samplesPerPixel);
        if (spec.photometric != 0xFFFF)
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
        TIFFSetField(tif, TIFFTAG_FILLORDER, spec.fillOrder);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rows);
        int lineOctets = width * spec.bitsPerSample * std::max<int>(spec.samplesPerPixel, 1) / 8;
        Bytes strip(static_cast<size_t>(lineOctets) * static_cast<size_t>(spec.rows), 0);
        for (int y = 0; y < spec.rows; ++y)
            for (int x = 0; x < width && spec.bitsPerSample == 1; ++x) {
                bool one = Black(p, x, y) == (spec.photometric != PHOTOMETRIC_MINISBLACK);
                // libtiff codes from lines whose first pel is the most
                // significant bit; FillOrder concerns the coded octets.
                bool lsbFirst = spec.fillOrder == FILLORDER_LSB2MSB && spec.compression == COMPRESSION_NONE;
                int bit = lsbFirst ? x % 8 : 7 - x % 8;
                if (one)
                    strip[static_cast<size_t>(y * lineOctets + x / 8)] |= static_cast<uint8_t>(1 << bit);
            }
        if (spec.compression == COMPRESSION_NONE) {
            TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
        } else {
            for (int y = 0; y < spec.rows; ++y)
                TIFFWriteScanline(tif, strip.data() + y * lineOctets, static_cast<uint32_t>(y), 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return path;
}

struct Read {
    int count = 0;
    int firstRows = -1;
    std::vector<fax_chunk*> pages;
};

Read ReadFile(const std::string& path)
{
    fax_test::Lines().clear();
    fax_log* log = fax_log_new(Collect);
    lnode* queue = nullptr;
    Read r;
    r.count = t4_tiff_read_pages(log, path.c_str(), &queue, &r.firstRows);
    void* item = nullptr;
    while (lget(&queue, &item))
        r.pages.push_back(static_cast<fax_chunk*>(item));
    fax_log_free(log);
    return r;
}

TEST(T4TiffPages, EveryBilevelFormReadsIntoThePageConvention)
{
    struct Case {
        const char* name;
        FileSpec spec;
    };
    const std::vector<Case> cases = {
        {"white is zero, MSB first", {}},
        {"black is zero, MSB first", {PHOTOMETRIC_MINISBLACK}},
        {"white is zero, LSB first", {PHOTOMETRIC_MINISWHITE, FILLORDER_LSB2MSB}},
        {"black is zero, LSB first", {PHOTOMETRIC_MINISBLACK, FILLORDER_LSB2MSB}},
        {"G3 coded", {PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, COMPRESSION_CCITTFAX3}},
        {"G3 coded, LSB first", {PHOTOMETRIC_MINISWHITE, FILLORDER_LSB2MSB, COMPRESSION_CCITTFAX3}},
        {"three pages", {PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, COMPRESSION_NONE, 1, 1, 3, 25}},
    };
    for (const Case& c : cases) {
        Read r = ReadFile(Write("pages.tif", c.spec));
        EXPECT_EQ(r.count, c.spec.pages) << c.name;
        EXPECT_EQ(r.firstRows, c.spec.rows) << c.name;
        ASSERT_EQ(static_cast<int>(r.pages.size()), c.spec.pages) << c.name;
        for (int p = 0; p < c.spec.pages; ++p) {
            fax_chunk* page = r.pages[static_cast<size_t>(p)];
            EXPECT_EQ(page->length, kWidth / 8) << c.name;
            EXPECT_EQ(page->rows, c.spec.rows) << c.name;
            EXPECT_EQ(Bytes(page->data, page->data + page->length * page->rows), Expected(p, c.spec.rows))
                << c.name << " page " << p;
            EXPECT_TRUE(Logged("page " + std::to_string(p) + ": 216 " + std::to_string(c.spec.rows) + "\n")) << c.name;
            fax_chunk_free(page);
        }
    }
}

TEST(T4TiffPages, FilesThatAreNotBilevelGiveNoPages)
{
    struct Case {
        const char* name;
        FileSpec spec;
        std::string line;
    };
    FileSpec gray;
    gray.bitsPerSample = 8;
    FileSpec rgb;
    rgb.samplesPerPixel = 3;
    rgb.photometric = PHOTOMETRIC_RGB;
    FileSpec noSamples;
    noSamples.samplesPerPixel = 0;
    FileSpec noPhotometric;
    noPhotometric.photometric = 0xFFFF;
    const std::vector<Case> cases = {
        {"8 bits per sample", gray, "bits per sample bad\n"},
        {"3 samples per pel", rgb, "samples per pixel bad\n"},
        {"no SamplesPerPixel", noSamples, "TIFFTAG_SAMPLESPERPIXEL bad\n"},
        {"no PhotometricInterpretation", noPhotometric, "TIFFTAG_PHOTOMETRIC bad\n"},
    };
    for (const Case& c : cases) {
        Read r = ReadFile(Write("bad.tif", c.spec));
        EXPECT_EQ(r.count, 0) << c.name;
        EXPECT_TRUE(r.pages.empty()) << c.name;
        EXPECT_TRUE(Logged(c.line)) << c.name;
    }

    std::string missing = ::testing::TempDir() + "no such file.tif";
    Read r = ReadFile(missing);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(Logged("error opening the tiff file - " + missing + "\n"));
}

TEST(T4TiffPages, ABadPageDropsTheWholeDocument)
{
    // Two good pages, then one of 8 bits per pel appended as a third.
    std::string path = Write("mixed.tif", {PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, COMPRESSION_NONE, 1, 1, 2, 10});
    TIFF* tif = TIFFOpen(path.c_str(), "a");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    uint8_t row[8] = {};
    TIFFWriteScanline(tif, row, 0, 0);
    TIFFWriteDirectory(tif);
    TIFFClose(tif);

    Read r = ReadFile(path);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.pages.empty());
    EXPECT_TRUE(Logged("page 1: 216 10\n"));
    EXPECT_TRUE(Logged("bits per sample bad\n"));
}

TEST(T4TiffPages, AHeaderClaimingAGiantWidthFailsWithoutAGiantBuffer)
{
    // 478 octets claiming a G4 page 335544321 pels wide: libtiff's decoder
    // would ask for about 5 GB for its runs before it looked at the data.
    Read r = ReadFile(KQ_TEST_DATA_DIR "/fuzz/t4_tiff_pages_fuzz/g4_giant_width");
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.pages.empty());
    EXPECT_TRUE(Logged("page 0: 41943041 3\n"));
    // libtiff refused the buffer by the page limit, not by running out of memory.
    bool refused = false;
    for (const std::string& line : fax_test::Lines())
        refused = refused || line.find("beyond the 268435456 byte limit") != std::string::npos;
    EXPECT_TRUE(refused);
}

// A G4 file of one strip whose header claims `width` x `rows` over eight
// octets of data, written octet by octet: libtiff would not write it.
std::string WriteClaim(const char* name, uint32_t width, uint32_t rows)
{
    struct Entry {
        uint16_t tag;
        uint16_t type;  // 3 short, 4 long
        uint32_t value;
    };
    const uint32_t dataAt = 8;
    const uint32_t ifdAt = dataAt + 8;
    const std::vector<Entry> entries = {
        {TIFFTAG_IMAGEWIDTH, 4, width},       {TIFFTAG_IMAGELENGTH, 4, rows},
        {TIFFTAG_BITSPERSAMPLE, 3, 1},        {TIFFTAG_COMPRESSION, 3, COMPRESSION_CCITTFAX4},
        {TIFFTAG_PHOTOMETRIC, 3, PHOTOMETRIC_MINISWHITE},
        {TIFFTAG_STRIPOFFSETS, 4, dataAt},    {TIFFTAG_SAMPLESPERPIXEL, 3, 1},
        {TIFFTAG_ROWSPERSTRIP, 4, rows},      {TIFFTAG_STRIPBYTECOUNTS, 4, 8},
    };
    Bytes file = {'I', 'I', 42, 0};
    auto put = [&file](uint32_t value, int octets) {
        for (int i = 0; i < octets; ++i)
            file.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    put(ifdAt, 4);
    put(0, 4);
    put(0, 4);
    put(static_cast<uint32_t>(entries.size()), 2);
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(1, 4);
        put(e.value, 4);
    }
    put(0, 4);
    std::string path = ::testing::TempDir() + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    return path;
}

TEST(T4TiffPages, AHeaderClaimingMoreThanAPageMayTakeGivesNoPages)
{
    // 2097152 pels are 262144 octets a row; 1024 rows make the 256 MiB a
    // page may take, one more row passes it.
    Read fits = ReadFile(WriteClaim("fits.tif", 2097152, 1024));
    EXPECT_EQ(fits.count, 0);  // eight octets of nothing do not decode
    EXPECT_TRUE(Logged("page 0: 262144 1024\n"));
    EXPECT_FALSE(Logged("error mallocing page\n"));

    Read past = ReadFile(WriteClaim("past.tif", 2097152, 1025));
    EXPECT_EQ(past.count, 0);
    EXPECT_TRUE(past.pages.empty());
    EXPECT_TRUE(Logged("error mallocing page\n"));
    EXPECT_FALSE(Logged("page 0: 262144 1025\n"));
}

TEST(T4TiffPages, PageStoreOpensOnAFile)
{
    std::string path = Write("store.tif", {PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB, COMPRESSION_NONE, 1, 1, 2, 40});
    t4_pages store{};
    ASSERT_EQ(t4_pages_open_file(&store, Quiet, path.c_str()), 1);
    EXPECT_EQ(store.first_rows, 40);
    int pages = 0;
    while (t4_pages_more(&store)) {
        int length = 0;
        EXPECT_NE(t4_pages_next(&store, &length), nullptr);
        EXPECT_GT(length, 9);
        ++pages;
    }
    EXPECT_EQ(pages, 2);
    t4_pages_free(&store);

    std::string missing = ::testing::TempDir() + "missing.tif";
    ASSERT_EQ(t4_pages_open_file(&store, Quiet, missing.c_str()), 1);
    EXPECT_FALSE(t4_pages_more(&store));
    t4_pages_free(&store);
}

}  // namespace
