// An uncompressed page: rows of packed bits, 8-bit gray, or gray with alpha.
#include "fax/fax_page_img.h"

#include <algorithm>
#include <cstring>

#include "fax/lanczos_resampler.h"

namespace {

int RowSizeOf(int width, int format)
{
    switch (format) {
    case FaxPageImg::kGray: return width;
    case FaxPageImg::kGrayAlpha: return 2 * width;
    default: return (width + 7) / 8;
    }
}

// Scales a plane of width x rows octets to newWidth x newRows: rows first,
// then columns, each pass only when its size changes.
std::vector<uint8_t> ScalePlane(std::vector<uint8_t> plane, int width, int rows, int newWidth, int newRows)
{
    if (newWidth != width) {
        LanczosResampler horizontal;
        horizontal.SetUp(static_cast<unsigned>(width), static_cast<unsigned>(newWidth));
        std::vector<uint8_t> wide(static_cast<size_t>(newWidth) * static_cast<size_t>(rows));
        for (int y = 0; y < rows; ++y)
            horizontal.Apply(plane.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                             wide.data() + static_cast<size_t>(y) * static_cast<size_t>(newWidth));
        plane = std::move(wide);
    }
    if (newRows == rows)
        return plane;
    std::vector<uint8_t> tall(static_cast<size_t>(newWidth) * static_cast<size_t>(newRows), 0xFF);
    LanczosResampler vertical;
    vertical.SetUp(static_cast<unsigned>(rows), static_cast<unsigned>(newRows));
    std::vector<const uint8_t*> from(static_cast<size_t>(rows));
    std::vector<uint8_t*> to(static_cast<size_t>(newRows));
    for (int y = 0; y < rows; ++y)
        from[static_cast<size_t>(y)] = plane.data() + static_cast<size_t>(y) * static_cast<size_t>(newWidth);
    for (int y = 0; y < newRows; ++y)
        to[static_cast<size_t>(y)] = tall.data() + static_cast<size_t>(y) * static_cast<size_t>(newWidth);
    vertical.ApplyToRows(from.data(), to.data(), static_cast<size_t>(newWidth));
    return tall;
}

}  // namespace

const std::array<std::array<uint8_t, 8>, 256> FaxPageImg::m_ExpandTable = MakeExpandTable(0x00, 0xFF);  // 1 is black

FaxPageImg::FaxPageImg(int width, int pageIndex, int format, float horizontalResolution, float verticalResolution)
    : m_width(std::max(0, width)),
      m_rowSize(RowSizeOf(m_width, format)),
      m_packedRowSize((m_width + 7) / 8),
      m_pageIndex(pageIndex),
      m_format(format),
      m_horizontalResolution(horizontalResolution),
      m_verticalResolution(verticalResolution)
{
}

void FaxPageImg::AddRow(const uint8_t* row)
{
    m_data.insert(m_data.end(), row, row + m_rowSize);
    ++m_rows;
}

void FaxPageImg::AddPackedRow(const uint8_t* packed)
{
    if (m_format == kPacked) {
        AddRow(packed);
        return;
    }
    size_t start = m_data.size();
    m_data.resize(start + static_cast<size_t>(m_rowSize));
    uint8_t* out = m_data.data() + start;
    int channels = m_format == kGrayAlpha ? 2 : 1;
    for (int x = 0; x < m_width; ++x) {
        uint8_t gray = m_ExpandTable[packed[x / 8]][static_cast<size_t>(x % 8)];
        if (channels == 1) {
            out[x] = gray;
        } else {
            out[2 * x] = gray;
            out[2 * x + 1] = 0xFF;  // opaque
        }
    }
    ++m_rows;
}

void FaxPageImg::PadTo(int n)
{
    if (m_rows >= n)
        return;
    std::vector<uint8_t> white(static_cast<size_t>(m_packedRowSize), 0);
    m_data.reserve(static_cast<size_t>(n) * static_cast<size_t>(m_rowSize));
    while (m_rows < n)
        AddPackedRow(white.data());
}

const uint8_t* FaxPageImg::Row(int i) const
{
    if (i < 0 || i >= m_rows)
        return nullptr;
    return m_data.data() + static_cast<size_t>(i) * static_cast<size_t>(m_rowSize);
}

uint8_t* FaxPageImg::Row(int i)
{
    return const_cast<uint8_t*>(static_cast<const FaxPageImg*>(this)->Row(i));
}

bool FaxPageImg::ReadNextRow(uint8_t* destination)
{
    const uint8_t* row = Row(m_readIndex);
    if (!row)
        return false;
    std::memcpy(destination, row, static_cast<size_t>(m_rowSize));
    ++m_readIndex;
    return true;
}

std::unique_ptr<FaxPageImg> FaxPageImg::Scale(int width, int rows, float horizontalResolution,
                                              float verticalResolution) const
{
    if (m_format == kPacked || width <= 0 || rows <= 0 || m_rows == 0 || m_width == 0)
        return nullptr;
    int channels = m_format == kGrayAlpha ? 2 : 1;
    int64_t octets = int64_t{width} * rows * channels;
    // Both passes hold a whole plane; the larger of them decides.
    int64_t between = int64_t{width} * m_rows * channels;
    if (octets > FAX_PAGE_MAX_OCTETS || between > FAX_PAGE_MAX_OCTETS)
        return nullptr;

    auto page = std::make_unique<FaxPageImg>(width, m_pageIndex, m_format, horizontalResolution,
                                             verticalResolution);
    size_t pixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_rows);
    std::vector<std::vector<uint8_t>> planes;
    for (int c = 0; c < channels; ++c) {
        std::vector<uint8_t> plane(pixels);
        for (size_t i = 0; i < pixels; ++i)
            plane[i] = m_data[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        planes.push_back(ScalePlane(std::move(plane), m_width, m_rows, width, rows));
    }
    size_t newPixels = static_cast<size_t>(width) * static_cast<size_t>(rows);
    page->m_data.resize(newPixels * static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < newPixels; ++i)
            page->m_data[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                planes[static_cast<size_t>(c)][i];
    page->m_rows = rows;
    return page;
}

std::unique_ptr<FaxPageImg> FaxPageImg::ScaleToResolution(float horizontalResolution, float verticalResolution) const
{
    if (!(m_horizontalResolution > 0.0f) || !(m_verticalResolution > 0.0f))
        return nullptr;
    float width = static_cast<float>(m_width) * horizontalResolution / m_horizontalResolution;
    float rows = static_cast<float>(m_rows) * verticalResolution / m_verticalResolution;
    // Past int the size is refused by Scale anyway; the cast must not overflow first.
    if (!(width < 2147483647.0f) || !(rows < 2147483647.0f))
        return nullptr;
    return Scale(static_cast<int>(width), static_cast<int>(rows), horizontalResolution, verticalResolution);
}
