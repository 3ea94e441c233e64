// Rendering, shaping and resizing skinned windows.
#include "skin/window_rendering.h"

#include <wx/dcmemory.h>
#include <wx/region.h>
#include <wx/toplevel.h>

#include <algorithm>

#include "skin/drawing.h"
#include "skin/skin_manager.h"
#include "skin/visual.h"
#include "skin/window.h"

namespace {

// A bitmap of `size` (at least one pixel each way) filled with the colour; `paint` draws on it.
template <typename Paint>
void Render(wxBitmap& bitmap, const wxSize& size, const wxColour& background, Paint paint)
{
    // Each side is raised to at least 1 because a bitmap without pixels is not valid to draw on: a
    // size of 0 by 20 gives one of 1 by 20.
    bitmap = wxBitmap(std::max(size.x, 1), std::max(size.y, 1));
    wxMemoryDC dc(bitmap);
    FillRectangle(dc, wxRect(0, 0, bitmap.GetWidth(), bitmap.GetHeight()), wxBrush(background), 0);
    paint(dc);
}

}  // namespace

void RenderSkinWindow(wxBitmap& bitmap, CWindow* root, const wxSize& size, const wxColour& background)
{
    if (!root)
        return;
    // wxDefaultSize is -1 by -1, so the root's own size is used only when both sides are -1.
    wxSize wanted = size == wxDefaultSize ? root->GetRect().GetSize() : size;
    Render(bitmap, wanted, background,
           [&](wxDC& dc) { root->Paint(dc, wxRect(0, 0, wanted.x, wanted.y)); });
}

void RenderSkinVisual(wxBitmap& bitmap, CVisual* visual, const wxSize& size, const wxColour& background)
{
    if (!visual)
        return;
    wxSize wanted = size == wxDefaultSize ? visual->GetSize().GetSize() : size;
    Render(bitmap, wanted, background,
           [&](wxDC& dc) { visual->Draw(dc, wxRect(0, 0, wanted.x, wanted.y), wxString(), 0); });
}

void ShapeWindow(wxWindow* host, CWindow* root, const wxSize& size)
{
    // Only top-level windows have a shape; they are created able to take one.
    auto* top = dynamic_cast<wxTopLevelWindow*>(host);
    if (!top || !root || !top->HasFlag(wxFRAME_SHAPED))
        return;
    wxBitmap bitmap;
    // The background has to be the colour the region below leaves out, so that pixels the root
    // does not paint fall outside the shape.
    RenderSkinWindow(bitmap, root, size, *wxBLACK);
    // A pixel is dropped only when all its channels are within the tolerance: (8, 8, 8) falls
    // outside the window, (9, 0, 0) stays inside.
    top->SetShape(wxRegion(bitmap, *wxBLACK, kShapeTolerance));
}

void ResizeSkinnedWindow(wxWindow* host, CWindow* root, const wxRect& rect)
{
    if (!root)
        return;
    root->SetSize(rect);
    root->UpdateState();
    // Comes after SetSize: no size is passed, so the shape is rendered at the size the root has
    // just taken.
    ShapeWindow(host, root);
    if (host)
        host->Refresh(true);
}

void SetSkinnedWindowSize(wxWindow* window, const wxRect& rect)
{
    if (!window)
        return;
    window->SetSize(rect.x, rect.y, rect.width, rect.height);
    if (CWindow* root = CSkinManager::FindSkin(window)) {
        // The root's coordinates start at the window's corner, not the screen's: a rectangle at
        // 50, 40 of 300 by 200 gives the root 0, 0, 300, 200.
        root->SetSize(wxRect(0, 0, rect.width, rect.height));
        root->UpdateState();
    }
}
