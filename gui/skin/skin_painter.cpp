// The painter of element trees.
#include "skin/skin_painter.h"

#include <wx/dc.h>
#include <wx/region.h>
#include <wx/window.h>

#include "skin/drawing.h"
#include "skin/window.h"

// Paints an element tree from the root down, narrowing the clip at each level, once for the whole
// client area or once per damaged rectangle.
void PaintSkinTree(wxDC& dc, CWindow* element, const wxRect& clip, bool clipped)
{
    if (!element)
        return;
    if (clipped)
        SetClipRect(dc, clip);
    element->Paint(dc, clip);
    if (clipped)
        dc.DestroyClippingRegion();
    for (CWindow* child = element->GetFirstChild(); child; child = child->GetNext()) {
        // A hidden child takes its whole subtree out of the walk.
        if (!child->IsShown())
            continue;
        wxRect rect = child->GetAbsoluteRect();
        // Rectangles that only touch share no pixel and do not intersect.
        if (!rect.Intersects(clip))
            continue;
        // A clip of 100 × 100 at (0, 0) and a child of 50 × 50 at (80, 80) leave 20 × 20 at (80,
        // 80), which also bounds the child's descendants.
        PaintSkinTree(dc, child, clip.Intersect(rect), clipped);
    }
}

void PaintUpdateRegion(wxDC& dc, CWindow* root, wxWindow* host, bool whole)
{
    if (!root || !host)
        return;
    if (whole) {
        wxSize size = host->GetClientSize();
        PaintSkinTree(dc, root, wxRect(0, 0, size.x, size.y), true);
        return;
    }
    for (wxRegionIterator it(host->GetUpdateRegion()); it; ++it)
        PaintSkinTree(dc, root, it.GetRect(), true);
}
