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

namespace {

// Where a rectangle starts on one axis and how far it reaches along it.
struct Axis {
    int wxRect::*start;
    int wxRect::*length;
};
constexpr Axis kAcross{&wxRect::x, &wxRect::width};
constexpr Axis kDown{&wxRect::y, &wxRect::height};

// The piece keeps its thickness along `along`, spans the area on the other
// axis and is cut from the area's start, or from its end.
void TakeStrip(wxRect& piece, wxRect& area, const Axis& along, const Axis& other, bool fromEnd)
{
    piece.*other.start = area.*other.start;
    piece.*other.length = area.*other.length;
    const int thickness = piece.*along.length;
    piece.*along.start = area.*along.start + (fromEnd ? area.*along.length - thickness : 0);
    if (!fromEnd)
        area.*along.start += thickness;
    area.*along.length -= thickness;
}

}  // namespace

void TakeTopStrip(wxRect& piece, wxRect& area)
{
    TakeStrip(piece, area, kDown, kAcross, false);
}

void TakeLeftStrip(wxRect& piece, wxRect& area)
{
    TakeStrip(piece, area, kAcross, kDown, false);
}

void TakeRightStrip(wxRect& piece, wxRect& area)
{
    TakeStrip(piece, area, kAcross, kDown, true);
}

void TakeBottomStrip(wxRect& piece, wxRect& area)
{
    TakeStrip(piece, area, kDown, kAcross, true);
}
