// Page bitmaps for the fax tests: drawn from a function, compared with what
// spandsp decodes, and written to or read from fax TIFF files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>
#include <tiffio.h>

#include "fax/fax_chunk.h"
#include "fax/hdlc.h"

namespace fax_test {

using Bytes = std::vector<uint8_t>;
// Rows of a page as spandsp and TIFF (min-is-white) hold them: the first pel
// in the most significant bit, 1 for black.
using Rows = std::vector<Bytes>;

// A page from a function of (column, row) that is true for black pels.
inline fax_chunk* Draw(int width, int rows, const std::function<bool(int, int)>& black)
{
    int octets = width / 8;
    fax_chunk* page = fax_chunk_new(octets, rows);
    for (int y = 0; y < rows; ++y)
        for (int o = 0; o < octets; ++o) {
            uint8_t v = 0;
            for (int b = 0; b < 8; ++b)
                if (!black(o * 8 + b, y))
                    v = static_cast<uint8_t>(v | (1 << b));
            page->data[static_cast<size_t>(y) * static_cast<size_t>(octets) + static_cast<size_t>(o)] = v;
        }
    return page;
}

// Glyph-sized blocks of random pels in text lines: the runs a letter makes.
// `seed` gives each page its own text.
inline bool Text(int x, int y, int seed = 0)
{
    int line = y / 24, inLine = y % 24, glyph = x / 12, inGlyph = x % 12;
    if (inLine >= 16 || inGlyph >= 10 || x < 96 || x >= 1632)
        return false;
    uint32_t h = static_cast<uint32_t>(line * 7919 + glyph * 104729 + (inLine / 2) * 31 + inGlyph / 2 + seed * 65537);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 7) < 3;
}

// Our page convention (first pel in bit 0, 1 for white) mirrored into spandsp's.
inline Bytes AsSpandspRow(const fax_chunk* page, int row)
{
    Bytes out;
    const uint8_t* p = page->data + static_cast<size_t>(row) * static_cast<size_t>(page->length);
    for (int i = 0; i < page->length; ++i)
        out.push_back(static_cast<uint8_t>(~rev[p[i]]));
    return out;
}

inline Rows AsSpandspRows(const fax_chunk* page, int step = 1)
{
    Rows rows;
    for (int y = 0; y < page->rows; y += step)
        rows.push_back(AsSpandspRow(page, y));
    return rows;
}

struct Decoded {
    Rows rows;
    int badRows = -1;
    int length = -1;
};

inline int CollectRow(void* user, const uint8_t* buf, size_t len)
{
    if (len > 0)
        static_cast<Decoded*>(user)->rows.emplace_back(buf, buf + len);
    return 0;
}

// T.4 data (first coded bit in bit 0 of each octet) decoded by spandsp's
// T.4 receiver, one- or two-dimensional.
inline Decoded DecodeT4(const uint8_t* data, int length, int width, bool twoDimensional = false)
{
    Decoded d;
    int compression = twoDimensional ? T4_COMPRESSION_ITU_T4_2D : T4_COMPRESSION_ITU_T4_1D;
    // The receiver wants a file name; with a row handler it never writes it.
    std::string file = ::testing::TempDir() + "fax_test_decode.tif";
    t4_rx_state_t* rx = t4_rx_init(nullptr, file.c_str(), compression);
    EXPECT_NE(rx, nullptr);
    if (!rx)
        return d;
    t4_rx_set_rx_encoding(rx, compression);
    t4_rx_set_image_width(rx, width);
    t4_rx_set_row_write_handler(rx, CollectRow, &d);
    t4_rx_start_page(rx);
    t4_rx_put_chunk(rx, data, length);
    t4_rx_end_page(rx);
    t4_stats_t stats{};
    t4_rx_get_transfer_statistics(rx, &stats);
    d.badRows = stats.bad_rows;
    d.length = stats.length;
    t4_rx_release(rx);
    t4_rx_free(rx);
    return d;
}

// A Group 3 fax TIFF of the pages (1728 pels wide) at 204 dpi across and
// 196 (fine) or 98 (standard, every second row) down.
inline bool WriteFaxTiff(const std::string& path, const std::vector<const fax_chunk*>& pages, bool fine)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    int step = fine ? 1 : 2;
    for (size_t p = 0; p < pages.size(); ++p) {
        const fax_chunk* page = pages[p];
        int rows = (page->rows + step - 1) / step;
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page->length * 8);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, fine ? 196.0f : 98.0f);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(p), static_cast<uint16_t>(pages.size()));
        for (int y = 0; y < rows; ++y) {
            Bytes row = AsSpandspRow(page, y * step);
            if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) {
                TIFFClose(tif);
                return false;
            }
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return true;
}

// Every page of a bilevel min-is-white TIFF, rows as spandsp holds them.
inline std::vector<Rows> ReadFaxTiff(const std::string& path)
{
    std::vector<Rows> pages;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return pages;
    do {
        uint32_t rows = 0;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &rows);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        Rows page;
        Bytes line(static_cast<size_t>(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y < rows; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
                break;
            Bytes row = line;
            if (photometric == PHOTOMETRIC_MINISBLACK)
                for (uint8_t& o : row)
                    o = static_cast<uint8_t>(~o);
            page.push_back(row);
        }
        pages.push_back(page);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

}  // namespace fax_test
