// The Group text visual.
#include "skin/group.h"

#include <wx/dc.h>
#include <wx/region.h>

#include "skin/drawing.h"
#include "skin/geometry.h"
#include "skin/skin_attributes.h"

CGroup::CGroup(CSkin* skin, CPropertyBag* node)
    : CLabel(skin, node), m_border(ReadSkinColour(node, "border")), m_radius(ReadSkinLong(node, "radius"))
{
    if (!m_border.IsOk())
        m_border = m_colour;
}

wxRect CGroup::TitleBox(const wxRect& rect, const wxSize& title) const
{
    // The title keeps clear of the rounded corners.
    wxRect box = rect;
    int64_t narrowing = m_radius + m_radius / 2;
    box.x += static_cast<int>(narrowing);
    box.width -= static_cast<int>(2 * narrowing);
    if (box.width < 0) {
        box.x = rect.x + rect.width / 2;
        box.width = 0;
    }
    AlignRect(box, title, m_align);
    return box;
}

void CGroup::Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t /*flags*/)
{
    if (!m_font.IsOk())
        return;
    SetTextStyle(dc, m_font, m_colour);
    wxCoord width = 0, height = 0;
    if (!text.empty())
        dc.GetTextExtent(text, &width, &height);
    // The frame's top (or bottom) edge runs through the middle of the title.
    wxRect frame = rect;
    frame.height -= height / 2;
    if (!(m_align & kAlignBottom))
        frame.y += height / 2;
    wxRect title = TitleBox(rect, wxSize(width, height));
    if (!text.empty())
        DrawTextEllipsized(dc, title, text, m_font, m_colour, m_shadow, m_outline, m_align);

    // Without a border or text colour the frame takes the colour the text was drawn in.
    wxColour border = m_border.IsOk() ? m_border : dc.GetTextForeground();
    wxRect saved;
    bool hadClip = dc.GetClippingBox(saved);
    wxRegion around(rect);
    if (!title.IsEmpty())
        around.Subtract(title);
    dc.SetDeviceClippingRegion(around);
    FrameRectangle(dc, frame, border, 1, wxPENSTYLE_SOLID, m_radius);
    dc.DestroyClippingRegion();
    // The painter's clipping to the element and the damaged area holds for what follows.
    if (hadClip)
        dc.SetClippingRegion(saved);
}
