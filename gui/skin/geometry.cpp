// Rectangle arithmetic of skin drawing.
#include "skin/geometry.h"

#include <algorithm>

#include "skin/visual.h"
#include "skin/window.h"

void AlignRect(wxRect& rect, const wxSize& size, uint64_t flags)
{
    // Signed halves, truncated toward zero.
    int dx = 0;
    if (flags & kAlignRight)
        dx = rect.width - size.x;
    else if (flags & kAlignCentreHorizontal)
        dx = (rect.width - size.x) / 2;
    int dy = 0;
    if (flags & kAlignBottom)
        dy = rect.height - size.y;
    else if (flags & kAlignCentreVertical)
        dy = (rect.height - size.y) / 2;
    rect.x += dx;
    rect.y += dy;
    rect.width = size.x;
    rect.height = size.y;
}

void ScaleToFit(wxSize& size, const wxSize& bound)
{
    if (size.x == 0 || size.y == 0)
        return;
    // Thousandths, as 32-bit divisions; the products in 64 bits.
    int32_t a = static_cast<int32_t>(static_cast<int64_t>(bound.x) * 1000 / size.x);
    int32_t b = static_cast<int32_t>(static_cast<int64_t>(bound.y) * 1000 / size.y);
    int64_t factor = std::min(a, b);
    size.x = static_cast<int>(factor * size.x / 1000);
    size.y = static_cast<int>(factor * size.y / 1000);
}

wxRect GetImageRect(const wxImage& image)
{
    return image.IsOk() ? wxRect(0, 0, image.GetWidth(), image.GetHeight()) : wxRect();
}

wxRect GetElementRect(const CWindow* element)
{
    return element ? element->GetAbsoluteRect() : wxRect();
}

wxRect GetVisualRect(const CVisual* visual)
{
    return visual ? visual->GetSize() : wxRect();
}

void TakeTopStrip(wxRect& piece, wxRect& area)
{
    piece.x = area.x;
    piece.width = area.width;
    piece.y = area.y;
    area.y += piece.height;
    area.height -= piece.height;
}

void TakeLeftStrip(wxRect& piece, wxRect& area)
{
    piece.y = area.y;
    piece.height = area.height;
    piece.x = area.x;
    area.x += piece.width;
    area.width -= piece.width;
}

void TakeRightStrip(wxRect& piece, wxRect& area)
{
    piece.y = area.y;
    piece.height = area.height;
    piece.x = area.x + area.width - piece.width;
    area.width -= piece.width;
}

void TakeBottomStrip(wxRect& piece, wxRect& area)
{
    piece.x = area.x;
    piece.width = area.width;
    piece.y = area.y + area.height - piece.height;
    area.height -= piece.height;
}
