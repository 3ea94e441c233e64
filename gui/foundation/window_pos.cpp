// Window placements.
#include "foundation/window_pos.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include "foundation/property_exchange.h"

namespace {

bool g_restoring = false;

}  // namespace

void CWindowPos::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeLong(col, bag, "col", save, 0);
    ExchangeLong(row, bag, "row", save, 0);
    ExchangeLong(width, bag, "width", save, 0);
    ExchangeLong(height, bag, "height", save, 0);
    ExchangeBool(maximized, bag, "maximized", save, false);
}

bool CWindowPos::IsRestoring()
{
    return g_restoring;
}

void CWindowPos::Store(wxTopLevelWindow* frame)
{
    if (g_restoring || !frame)
        return;
    maximized = frame->IsMaximized();
    if (maximized || !frame->IsShown() || frame->IsIconized())
        return;
    wxRect rect = frame->GetRect();
    col = rect.x;
    row = rect.y;
    width = rect.width;
    height = rect.height;
}

void CWindowPos::Restore(wxTopLevelWindow* frame)
{
    if (!frame || width == 0 || height == 0)
        return;
    wxRect rect(static_cast<int>(col), static_cast<int>(row), static_cast<int>(width), static_cast<int>(height));
    wxSize minimum = frame->GetMinSize();
    rect.width = std::max(rect.width, minimum.x);
    rect.height = std::max(rect.height, minimum.y);
    if (rect.GetRight() < 0)
        rect.x = 0;
    if (rect.GetBottom() < 0)
        rect.y = 0;
    g_restoring = true;
    if (wxDisplay::GetFromPoint(rect.GetTopLeft()) == wxNOT_FOUND) {
        wxRect area = wxDisplay().GetClientArea();
        rect.x = area.x + (area.width - rect.width) / 2;
        rect.y = area.y + (area.height - rect.height) / 2;
    }
    frame->SetSize(rect);
    if (frame->GetPosition() == wxPoint(0, 0))
        frame->CentreOnParent(wxBOTH);
    if (maximized)
        frame->Maximize(true);
    g_restoring = false;
}
