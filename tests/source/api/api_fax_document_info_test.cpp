// Page count and document name of a TIFF fax document.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <string>
#include <vector>

#include "api/call_manager_api.h"
#include "test_ports.h"

namespace {

// Writes a bilevel TIFF with one small page per entry; each entry is the
// page's document name (empty: no name on that page).
void WriteTiff(const std::string& path, const std::vector<std::string>& names)
{
    // ASSERT_NE returns from the enclosing function without a value, so this helper has to stay
    // void.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    for (size_t page = 0; page < names.size(); ++page) {
        // TIFF tags belong to one directory, that is one page, so the whole set is written again
        // in each round. A row of 16 pixels at 1 bit takes 2 bytes.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(names.size()));
        // An empty entry leaves the tag out altogether, so such a page has no name tag rather than
        // one with empty text.
        if (!names[page].empty())
            TIFFSetField(tiff, TIFFTAG_DOCUMENTNAME, names[page].c_str());
        // Zero bits are white under PHOTOMETRIC_MINISWHITE, so each page is blank. The two bytes
        // are one row of 16 pixels, written four times to match the image length.
        unsigned char row[2] = {0, 0};
        for (uint32_t y = 0; y < 4; ++y)
            TIFFWriteScanline(tiff, row, y, 0);
        // Ends the current page and starts an empty directory for the next. Without it, the next
        // round would set its tags on the same page.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

class FaxDocumentInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The version goes in first, because the fill call is handed the struct with it already
        // set.
        api.version = 2;
        FillCallManagerApi(&api);
    }
    CallManagerApi api{};
    TempDir dir;
};

TEST_F(FaxDocumentInfo, CountsPagesAndTakesTheFirstNonEmptyName)
{
    std::string path = dir.File("three.tif");
    // The name sits on the second of three pages, so an answer taken from page one or from the
    // last page would fail.
    WriteTiff(path, {"", "Second page name", "Third"});
    char name[64] = "x";
    int pages = -1;
    EXPECT_EQ(api.GetFaxDocumentInfo(path.c_str(), name, sizeof name, &pages), 0);
    EXPECT_EQ(pages, 3);
    EXPECT_STREQ(name, "Second page name");
}

TEST_F(FaxDocumentInfo, NoNameGivesAnEmptyText)
{
    std::string path = dir.File("plain.tif");
    WriteTiff(path, {"", ""});
    // Seven letters and the terminator fill all 8 bytes, so the empty result has to be written by
    // the call.
    char name[8] = "garbage";
    int pages = -1;
    EXPECT_EQ(api.GetFaxDocumentInfo(path.c_str(), name, sizeof name, &pages), 0);
    EXPECT_EQ(pages, 2);
    EXPECT_STREQ(name, "");
}

TEST_F(FaxDocumentInfo, ALongNameIsCutToTheBuffer)
{
    std::string path = dir.File("long.tif");
    WriteTiff(path, {"abcdefghijklmnop"});
    // Sixteen letters meet a buffer of six: five are kept, the sixth byte is the terminator, and
    // the call still returns 0.
    char name[6];
    int pages = 0;
    EXPECT_EQ(api.GetFaxDocumentInfo(path.c_str(), name, sizeof name, &pages), 0);
    EXPECT_STREQ(name, "abcde");
}

TEST_F(FaxDocumentInfo, BadArgumentsAndUnreadableFiles)
{
    std::string path = dir.File("one.tif");
    WriteTiff(path, {"n"});
    char name[16];
    int pages = 0;
    EXPECT_EQ(api.GetFaxDocumentInfo(nullptr, name, sizeof name, &pages), -1);
    EXPECT_EQ(api.GetFaxDocumentInfo(path.c_str(), nullptr, sizeof name, &pages), -1);
    // A size of 1 has room for the terminator alone and counts as a bad argument (-1), while a
    // file that can't be read as TIFF gives -2.
    EXPECT_EQ(api.GetFaxDocumentInfo(path.c_str(), name, 1, &pages), -1);
    EXPECT_EQ(api.GetFaxDocumentInfo(path.c_str(), name, sizeof name, nullptr), -1);
    EXPECT_EQ(api.GetFaxDocumentInfo(dir.File("missing.tif").c_str(), name, sizeof name, &pages), -2);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next call opens it.
    std::ofstream(dir.File("junk.tif")) << "this is not a tiff file";
    EXPECT_EQ(api.GetFaxDocumentInfo(dir.File("junk.tif").c_str(), name, sizeof name, &pages), -2);
}

}  // namespace
