// The Image visual.
#include "skin/image.h"

#include <wx/image.h>

#include "skin/coord.h"
#include "skin/drawing.h"
#include "skin/skin.h"
#include "skin/skin_attributes.h"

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
}

wxRect CImage::GetSize() const
{
    Load();
    return m_bitmap.IsOk() ? wxRect(0, 0, m_bitmap.GetWidth(), m_bitmap.GetHeight()) : wxRect();
}

void CImage::Draw(wxDC& dc, const wxRect& rect, const wxString& /*text*/, uint64_t /*flags*/)
{
    Load();
    TileBitmap(dc, rect, m_bitmap);
}
