// An uncompressed page: rows of packed bits, 8-bit gray, or gray with alpha.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The most octets one page image may take, whatever a file's header claims:
// a gray A4 page at 1200 dpi is about 140 MiB.
constexpr int64_t FAX_PAGE_MAX_OCTETS = int64_t{256} << 20;

// Entry v: the 8 pixels of packed octet v, most significant bit first, as
// `set` for a 1 bit and `clear` for a 0 bit.
constexpr std::array<std::array<uint8_t, 8>, 256> MakeExpandTable(uint8_t set, uint8_t clear)
{
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (int v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
            table[static_cast<size_t>(v)][static_cast<size_t>(b)] = (v & (0x80 >> b)) ? set : clear;
    return table;
}

// Owned by whoever made it and used by one thread at a time; shared
// read-only once it serves as an overlay.
class FaxPageImg {
public:
    enum Format {
        kPacked = 0,     // 1 bit a pixel, first pixel in the most significant bit, 1 = black
        kGray = 1,       // 1 octet a pixel, 0 black, 255 white
        kGrayAlpha = 2,  // gray then alpha (255 opaque) for every pixel
    };

    // Entry v: the 8 gray pixels of packed octet v, most significant bit first.
    static const std::array<std::array<uint8_t, 8>, 256> m_ExpandTable;

    // A negative width counts as 0.
    FaxPageImg(int width, int pageIndex, int format, float horizontalResolution, float verticalResolution);

    int Width() const { return m_width; }
    int RowSize() const { return m_rowSize; }
    int PackedRowSize() const { return m_packedRowSize; }
    int Rows() const { return m_rows; }
    int PageIndex() const { return m_pageIndex; }
    int GetFormat() const { return m_format; }
    float HorizontalResolution() const { return m_horizontalResolution; }
    float VerticalResolution() const { return m_verticalResolution; }
    int BadRows() const { return m_badRows; }
    int LongestBadRun() const { return m_longestBadRun; }
    void SetBadRows(int badRows, int longestRun)
    {
        m_badRows = badRows;
        m_longestBadRun = longestRun;
    }

    // Appends a copy of RowSize() octets.
    void AddRow(const uint8_t* row);
    // Appends a packed row (PackedRowSize() octets) in the page's format.
    void AddPackedRow(const uint8_t* packed);
    // Appends white rows until there are at least n.
    void PadTo(int n);
    // Row i, or null outside 0..Rows()-1.
    const uint8_t* Row(int i) const;
    uint8_t* Row(int i);
    // Copies the row at the read index into `destination` and advances; false
    // (nothing copied) after the last row.
    bool ReadNextRow(uint8_t* destination);

    // A new page of the given size and resolutions with the same index and
    // format, resampled with Lanczos-3; null for a packed page, a size that
    // is not positive or past FAX_PAGE_MAX_OCTETS, or a page without rows.
    std::unique_ptr<FaxPageImg> Scale(int width, int rows, float horizontalResolution,
                                      float verticalResolution) const;
    // Scale to the size these resolutions give the same area.
    std::unique_ptr<FaxPageImg> ScaleToResolution(float horizontalResolution, float verticalResolution) const;

private:
    int m_width;
    int m_rowSize;
    int m_packedRowSize;
    int m_rows = 0;
    int m_readIndex = 0;
    int m_pageIndex;
    int m_badRows = 0;
    int m_longestBadRun = 0;
    int m_format;
    float m_horizontalResolution;
    float m_verticalResolution;
    std::vector<uint8_t> m_data;  // the rows one after the other
};
