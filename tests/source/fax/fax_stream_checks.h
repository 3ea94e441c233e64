// Checks the fax stream tests share: short pages to fax, the pages of a
// received TIFF file, and tshark's reading of our UDPTL datagrams.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fax/fax_chunk.h"
#include "tshark_capture.h"

#include "fax_test_pages.h"

namespace fax_test {

using PagePtr = std::unique_ptr<fax_chunk, void (*)(fax_chunk*)>;

// A page of text lines over `rows` fine rows, white below: short to send.
inline PagePtr ShortLetter(int seed, int rows = 200)
{
    return PagePtr(Draw(1728, rows, [seed](int x, int y) { return y < 120 && Text(x, y, seed); }), fax_chunk_free);
}

// The PageNumber of every directory of a TIFF file; empty when it does not open.
inline std::vector<uint16_t> PageNumbers(const std::string& path)
{
    std::vector<uint16_t> numbers;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return numbers;
    do {
        uint16_t page = 0xFFFF, total = 0;
        TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &total);
        numbers.push_back(page);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return numbers;
}

// The received file holds the pages' bitmaps, each padded below with white rows.
inline void ExpectReceivedPages(const std::string& path, const std::vector<PagePtr>& pages)
{
    std::vector<Rows> rows = ReadFaxTiff(path);
    ASSERT_EQ(rows.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        std::vector<Bytes> expected = AsSpandspRows(pages[i].get());
        ASSERT_GE(rows[i].size(), expected.size()) << "page " << i;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rows[i].begin())) << "page " << i;
    }
}

// Our datagrams as tshark's T.38 dissector reads them: none malformed,
// numbered from 0, three earlier packets repeated in each from the fourth on.
inline void ExpectT38Datagrams(const TsharkCapture& capture, int port)
{
    std::vector<std::string> lines = capture.Decode(
        {"-d", "udp.port==" + std::to_string(port) + ",t38", "-o", "t38.use_pre_corrigendum_asn1_specification:TRUE",
         "-T", "fields", "-E", "separator=|", "-e", "t38.seq_number", "-e", "t38.secondary_ifp_packets", "-e",
         "_ws.malformed"});
    ASSERT_GE(lines.size(), 10u);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> f = TsharkCapture::Fields(lines[i], '|');
        ASSERT_GE(f.size(), 2u) << lines[i];
        EXPECT_EQ(f[0], std::to_string(i)) << lines[i];
        EXPECT_EQ(f[1], std::to_string(std::min<size_t>(i, 3))) << lines[i];
        EXPECT_TRUE(f.size() < 3 || f[2].empty()) << "malformed: " << lines[i];
    }
}

}  // namespace fax_test
