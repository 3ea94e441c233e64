// The fill base of Color and Brush.
#include "skin/erase.h"

#include <wx/dc.h>
#include <wx/pen.h>

#include "skin/drawing.h"
#include "skin/skin_attributes.h"

CErase::CErase(CSkin* skin, CPropertyBag* node)
    : CVisual(skin, node), m_border(ReadSkinColour(node, "border")), m_radius(ReadSkinLong(node, "radius"))
{
}

void CErase::Draw(wxDC& dc, const wxRect& rect, const wxString& /*text*/, uint64_t /*flags*/)
{
    // A brush of a colour the skin did not give fills nothing.
    bool fills = m_brush.IsOk() && (m_brush.GetStyle() == wxBRUSHSTYLE_STIPPLE || m_brush.GetColour().IsOk());
    const wxBrush& brush = fills ? m_brush : *wxTRANSPARENT_BRUSH;
    if (m_border.IsOk())
        DrawFilledRectangle(dc, rect, wxPen(m_border, 1, wxPENSTYLE_SOLID), brush, m_radius);
    else if (fills)
        FillRectangle(dc, rect, brush, m_radius);
}
