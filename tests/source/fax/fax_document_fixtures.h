// TIFF files and coded pages made in the tests, and TIFF files read back: the
// fixtures of the fax document tests.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "fax/t4_codes.h"
#include "fax_test_pages.h"
#include "read_file.h"

namespace fax_doc_test {

using Bytes = std::vector<uint8_t>;

// One directory of a file to write. `value` gives sample s of pixel (x, y):
// a bit for 1-bit pages (1 = set), the sample itself otherwise.
struct TiffPage {
    int width = 1728;
    int rows = 100;
    float xres = 204.0f;
    float yres = 196.0f;
    uint16_t unit = RESUNIT_INCH;
    bool resolution = true;        // false: no resolution tags
    int bits = 1;
    int samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    bool withPhotometric = true;
    uint16_t compression = COMPRESSION_CCITTFAX3;
    uint16_t extraSample = 0xFFFF;  // an ExtraSamples value, or none
    int rowsPerStrip = 0;           // 0: the whole page in one strip
    std::function<unsigned(int x, int y, int s)> value = [](int, int, int) { return 0u; };
};

// Test programs run side by side under ctest: each keeps to files of its
// own, named after the process, and removes them when it ends.
inline std::string TempPath(const std::string& name)
{
    struct Files {
        std::set<std::string> paths;
        ~Files()
        {
            for (const std::string& path : paths)
                std::remove(path.c_str());
        }
    };
    static Files files;
    std::string path = ::testing::TempDir() + "kq" + std::to_string(getpid()) + "_" + name;
    files.paths.insert(path);
    return path;
}

// Writes the pages as directories of one file; returns its path.
inline std::string WriteTiff(const std::string& name, const std::vector<TiffPage>& pages)
{
    std::string path = TempPath(name);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr) << path;
    if (!tif)
        return path;
    for (const TiffPage& p : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.rows));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(p.bits));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(p.samples));
        if (p.withPhotometric)
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
        if (p.extraSample != 0xFFFF) {
            uint16_t kinds[1] = {p.extraSample};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds);
        }
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(p.rowsPerStrip ? p.rowsPerStrip : p.rows));
        if (p.resolution) {
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.unit);
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xres);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.yres);
        }
        if (pages.size() > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        }
        tmsize_t lineSize = TIFFScanlineSize(tif);
        Bytes line(static_cast<size_t>(lineSize));
        for (int y = 0; y < p.rows; ++y) {
            std::fill(line.begin(), line.end(), 0);
            for (int x = 0; x < p.width; ++x)
                for (int s = 0; s < p.samples; ++s) {
                    unsigned v = p.value(x, y, s);
                    size_t sample = static_cast<size_t>(x) * static_cast<size_t>(p.samples) + static_cast<size_t>(s);
                    if (p.bits == 1) {
                        if (v)
                            line[sample / 8] = static_cast<uint8_t>(line[sample / 8] | (0x80 >> (sample % 8)));
                    } else if (p.bits == 8) {
                        line[sample] = static_cast<uint8_t>(v);
                    } else if (p.bits == 16) {
                        uint16_t w = static_cast<uint16_t>(v);
                        std::memcpy(&line[2 * sample], &w, 2);
                    }
                }
            EXPECT_GE(TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0), 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return path;
}

inline bool FileExists(const std::string& path)
{
    std::ifstream in(path);
    return in.good();
}

// The image as the overlay entry takes it: a native 32-bit length, then the file.
inline Bytes LengthPrefixed(const Bytes& file)
{
    Bytes out(4 + file.size());
    auto length = static_cast<int32_t>(file.size());
    std::memcpy(out.data(), &length, 4);
    std::copy(file.begin(), file.end(), out.begin() + 4);
    return out;
}

inline Bytes TiffBytes(const std::string& name, const std::vector<TiffPage>& pages)
{
    std::string path = WriteTiff(name, pages);
    Bytes bytes = ReadFileBytes(path);
    std::remove(path.c_str());
    return bytes;
}

// A gray overlay (one sample) and a gray overlay with unassociated alpha.
inline TiffPage GrayOverlay(int width, int rows, std::function<unsigned(int, int)> gray)
{
    TiffPage p;
    p.width = width;
    p.rows = rows;
    p.bits = 8;
    p.photometric = PHOTOMETRIC_MINISBLACK;
    p.compression = COMPRESSION_NONE;
    p.value = [gray](int x, int y, int) { return gray(x, y); };
    return p;
}

inline TiffPage AlphaOverlay(int width, int rows, std::function<unsigned(int, int)> gray,
                             std::function<unsigned(int, int)> alpha)
{
    TiffPage p;
    p.width = width;
    p.rows = rows;
    p.bits = 8;
    p.samples = 2;
    p.photometric = PHOTOMETRIC_MINISBLACK;
    p.compression = COMPRESSION_NONE;
    p.extraSample = EXTRASAMPLE_UNASSALPHA;
    p.value = [gray, alpha](int x, int y, int s) { return s == 0 ? gray(x, y) : alpha(x, y); };
    return p;
}

// One directory read back.
struct ReadPage {
    uint32_t width = 0;
    uint32_t rows = 0;
    uint16_t bits = 0;
    uint16_t compression = 0;
    uint16_t photometric = 0;
    uint16_t fillOrder = 0;
    uint32_t t4Options = 0;
    float xres = 0.0f;
    float yres = 0.0f;
    uint16_t resolutionUnit = 0;
    uint16_t pageNumber = 0xFFFF;
    uint16_t pageCount = 0xFFFF;
    bool hasBadLines = false;
    uint32_t badLines = 0;
    uint16_t cleanFaxData = 0xFFFF;
    uint32_t consecutiveBadLines = 0;
    std::string software;
    std::vector<Bytes> lines;  // as libtiff hands them out
};

inline std::vector<ReadPage> ReadTiff(const std::string& path)
{
    std::vector<ReadPage> pages;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return pages;
    do {
        ReadPage p;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.rows);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
        TIFFGetField(tif, TIFFTAG_FILLORDER, &p.fillOrder);
        TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &p.t4Options);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xres);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.yres);
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &p.resolutionUnit);
        TIFFGetField(tif, TIFFTAG_PAGENUMBER, &p.pageNumber, &p.pageCount);
        p.hasBadLines = TIFFGetField(tif, TIFFTAG_BADFAXLINES, &p.badLines) != 0;
        TIFFGetField(tif, TIFFTAG_CLEANFAXDATA, &p.cleanFaxData);
        TIFFGetField(tif, TIFFTAG_CONSECUTIVEBADFAXLINES, &p.consecutiveBadLines);
        const char* software = nullptr;
        if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &software) && software)
            p.software = software;
        Bytes line(static_cast<size_t>(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y < p.rows; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
                break;
            p.lines.push_back(line);
        }
        pages.push_back(std::move(p));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

// Coded pages as a sender's T.4 coder makes them, first coded bit in bit 0
// of each octet: EOL before every row, RTC at the end.
class T4Writer {
public:
    void Bits(unsigned code, int length)  // first bit the most significant of `length`
    {
        for (int i = length - 1; i >= 0; --i)
            Bit((code >> i) & 1);
    }
    void Bit(unsigned bit)
    {
        if (m_used == 0)
            m_octets.push_back(0);
        if (bit)
            m_octets.back() = static_cast<uint8_t>(m_octets.back() | (1 << m_used));
        m_used = (m_used + 1) % 8;
    }
    void Eol() { Bits(1, 12); }
    void Run(int colour, int run)  // colour: T4_WHITE or T4_BLACK
    {
        while (run >= 2560) {
            Code(colour, 2560);
            run -= 2560;
        }
        if (run >= 64)
            Code(colour, run / 64 * 64);
        Code(colour, run % 64);
    }
    // A row of runs from white; `black` tells the colour of each pixel.
    void Row(int width, const std::function<bool(int)>& black)
    {
        int x = 0;
        int colour = T4_WHITE;
        while (x < width) {
            int run = 0;
            while (x + run < width && black(x + run) == (colour == T4_BLACK))
                ++run;
            Run(colour, run);
            x += run;
            colour = colour == T4_WHITE ? T4_BLACK : T4_WHITE;
        }
    }
    void Rtc(bool twoDimensional = false)
    {
        for (int i = 0; i < 6; ++i) {
            Eol();
            if (twoDimensional)
                Bit(1);
        }
    }
    const Bytes& Octets() const { return m_octets; }

private:
    void Code(int colour, int run)
    {
        for (const t4_code& c : t4_code_table[colour])
            if (c.run == run) {
                Bits(c.code, c.bits);
                return;
            }
        ADD_FAILURE() << "no code for run " << run;
    }
    Bytes m_octets;
    int m_used = 0;
};

// How a row of a coded page is spoiled, so that a decoder must refuse it.
enum class Damage {
    kNone,
    kInvalidCode,  // ten 0 bits and a 1: no code starts so
    kShort,        // the runs end 100 pixels early
    kLong,         // one run more after the full width
};

// A page of rows (black(x, y)), coded in one dimension; `damaged` rows are spoiled.
inline Bytes CodePage(int width, int rows, const std::function<bool(int, int)>& black,
                      const std::set<int>& damaged = {}, Damage damage = Damage::kInvalidCode)
{
    T4Writer w;
    for (int y = 0; y < rows; ++y) {
        w.Eol();
        if (!damaged.count(y)) {
            w.Row(width, [&](int x) { return black(x, y); });
            continue;
        }
        switch (damage) {
        case Damage::kNone: w.Row(width, [&](int x) { return black(x, y); }); break;
        case Damage::kInvalidCode:
            w.Run(T4_WHITE, 100);
            w.Bits(1, 11);
            w.Run(T4_BLACK, 10);
            break;
        case Damage::kShort: w.Row(width - 100, [&](int x) { return black(x, y); }); break;
        case Damage::kLong:
            w.Row(width, [&](int x) { return black(x, y); });
            w.Run(T4_BLACK, 5);
            w.Run(T4_WHITE, 5);
            break;
        }
    }
    w.Rtc();
    return w.Octets();
}

// Row y of a page as libtiff hands a bilevel scan line out for
// PhotometricInterpretation 0: first pixel in the top bit, 1 = black.
inline Bytes PackedRow(int width, int y, const std::function<bool(int, int)>& black)
{
    Bytes row(static_cast<size_t>((width + 7) / 8), 0);
    for (int x = 0; x < width; ++x)
        if (black(x, y))
            row[static_cast<size_t>(x / 8)] = static_cast<uint8_t>(row[static_cast<size_t>(x / 8)] | (0x80 >> (x % 8)));
    return row;
}

// A one-directory TIFF written octet by octet, for headers libtiff would not
// write: the directory first, then `data` at the offset the StripOffsets
// entry must name (RawTiff::kDataOffset for up to 16 entries).
struct RawTiff {
    static constexpr uint32_t kDataOffset = 8 + 2 + 16 * 12 + 4;
    struct Entry {
        uint16_t tag;
        uint16_t type;  // 3 SHORT, 4 LONG
        uint32_t value;
    };
    std::vector<Entry> entries;
    Bytes data;

    Bytes Build() const
    {
        Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
        auto put16 = [&](uint16_t v) { out.push_back(static_cast<uint8_t>(v)); out.push_back(static_cast<uint8_t>(v >> 8)); };
        auto put32 = [&](uint32_t v) { put16(static_cast<uint16_t>(v)); put16(static_cast<uint16_t>(v >> 16)); };
        std::vector<Entry> sorted = entries;
        std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        put16(static_cast<uint16_t>(sorted.size()));
        for (const Entry& e : sorted) {
            put16(e.tag);
            put16(e.type);
            put32(1);
            if (e.type == 3) {
                put16(static_cast<uint16_t>(e.value));
                put16(0);
            } else {
                put32(e.value);
            }
        }
        put32(0);
        out.resize(kDataOffset, 0);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }

    // A bilevel, uncompressed image of the given size in one strip of
    // `stripOctets` octets, of which `present` are in the file.
    static RawTiff Bilevel(uint32_t width, uint32_t rows, uint32_t stripOctets, uint32_t present)
    {
        RawTiff t;
        t.entries = {
            {256, 4, width}, {257, 4, rows}, {258, 3, 1}, {259, 3, 1}, {262, 3, 0},
            {273, 4, kDataOffset}, {277, 3, 1}, {278, 4, rows}, {279, 4, stripOctets},
        };
        t.data.assign(present, 0);
        return t;
    }
};

inline std::string WriteBytes(const std::string& name, const Bytes& bytes)
{
    std::string path = TempPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Text-like rows: glyph-sized blocks of pixels in lines.
inline bool Text(int x, int y)
{
    return fax_test::Text(x, y);
}

}  // namespace fax_doc_test
