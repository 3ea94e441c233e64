// The Image visual.
#include "skin/image.h"

#include <wx/dc.h>
#include <wx/image.h>

#include <algorithm>
#include <cstring>

#include "skin/coord.h"
#include "skin/drawing.h"
#include "skin/skin.h"
#include "skin/skin_attributes.h"

namespace {

// The sizes an element tree gives one picture are few; a picture drawn at
// more sizes than this starts its list over.
constexpr size_t kMaxTiledSizes = 8;

// The tile repeated from the top-left corner, the last column and row cut:
// pixels, transparency and mask colour copied unchanged, so the result draws
// exactly as the tiles drawn one by one.
wxImage RepeatImage(const wxImage& tile, const wxSize& size)
{
    const int tw = tile.GetWidth(), th = tile.GetHeight();
    wxImage out(size.x, size.y, false);
    if (tile.HasAlpha())
        out.SetAlpha();
    if (tile.HasMask())
        out.SetMaskColour(tile.GetMaskRed(), tile.GetMaskGreen(), tile.GetMaskBlue());
    for (int y = 0; y < size.y; ++y) {
        const int row = y % th;
        for (int x = 0; x < size.x; x += tw) {
            const int n = std::min(tw, size.x - x);
            std::memcpy(out.GetData() + (static_cast<size_t>(y) * size.x + x) * 3,
                        tile.GetData() + static_cast<size_t>(row) * tw * 3, static_cast<size_t>(n) * 3);
            if (tile.HasAlpha())
                std::memcpy(out.GetAlpha() + static_cast<size_t>(y) * size.x + x,
                            tile.GetAlpha() + static_cast<size_t>(row) * tw, static_cast<size_t>(n));
        }
    }
    return out;
}

}  // namespace

CImage::CImage(CSkin* skin, CPropertyBag* node) : CVisual(skin, node), m_file(ReadSkinString(node, "file")) {}

void CImage::Load() const
{
    if (m_file.empty())
        return;
    wxImage image;
    bool loaded = CSkin::LoadImage(m_file, image);
    m_file.clear();
    if (!loaded)
        return;
    long horizontal = GetHorizontalScale();
    long vertical = GetVerticalScale();
    if (horizontal != kUnscaled || vertical != kUnscaled) {
        // A mask colour becomes transparency, which survives the resampling.
        if (!image.HasAlpha())
            image.InitAlpha();
        int width = static_cast<int>(static_cast<unsigned long>(image.GetWidth()) * horizontal / 1000);
        int height = static_cast<int>(static_cast<unsigned long>(image.GetHeight()) * vertical / 1000);
        if (width <= 0 || height <= 0)
            return;
        image = image.ResampleBicubic(width, height);
    }
    m_bitmap = wxBitmap(image);
    m_image = image;
}

wxRect CImage::GetSize() const
{
    Load();
    return m_bitmap.IsOk() ? wxRect(0, 0, m_bitmap.GetWidth(), m_bitmap.GetHeight()) : wxRect();
}

const wxBitmap& CImage::Tiled(const wxSize& size)
{
    for (const auto& [tiledSize, bitmap] : m_tiled)
        if (tiledSize == size)
            return bitmap;
    if (m_tiled.size() >= kMaxTiledSizes)
        m_tiled.clear();
    m_tiled.emplace_back(size, wxBitmap(RepeatImage(m_image, size)));
    return m_tiled.back().second;
}

void CImage::Draw(wxDC& dc, const wxRect& rect, const wxString& /*text*/, uint64_t /*flags*/)
{
    Load();
    if (!m_bitmap.IsOk() || rect.width <= 0 || rect.height <= 0)
        return;
    // One picture instead of a tile at a time: a repaint draws the same sizes again.
    if (rect.GetSize() == m_bitmap.GetSize()) {
        TileBitmap(dc, rect, m_bitmap);
        return;
    }
    const wxBitmap& tiled = Tiled(rect.GetSize());
    dc.DrawBitmap(tiled, rect.x, rect.y, tiled.GetMask() != nullptr);
}
