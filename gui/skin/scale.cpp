// The Scale visual.
#include "skin/scale.h"

#include "skin/geometry.h"
#include "skin/skin_attributes.h"

// Fills a rectangle with up to five visuals that the constructor looks up by name. Draw lets each
// edge in turn take its strip from the area still left, so the order of the edges decides which of
// them gets the corners, and the middle receives the remainder.
CScale::CScale(CSkin* skin, CPropertyBag* node)
    : CVisual(skin, node),
      m_top(ReadSkinVisual(node, "top")),
      m_left(ReadSkinVisual(node, "left")),
      m_right(ReadSkinVisual(node, "right")),
      m_bottom(ReadSkinVisual(node, "bottom")),
      m_middle(ReadSkinVisual(node, "middle"))
{
}

wxRect CScale::GetSize() const
{
    wxRect size;
    for (CVisual* piece : {m_top, m_left, m_right, m_bottom})
        if (piece)
            size.Union(piece->GetSize());
    return size;
}

void CScale::Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags)
{
    wxRect area = rect;
    using Take = void (*)(wxRect&, wxRect&);
    // The order is part of the layout: top comes first and spans the full width, bottom comes last
    // and fits between the sides.
    const std::pair<CVisual*, Take> edges[] = {
        {m_top, TakeTopStrip}, {m_left, TakeLeftStrip}, {m_right, TakeRightStrip}, {m_bottom, TakeBottomStrip}};
    for (const auto& [piece, take] : edges) {
        if (!piece)
            continue;
        wxRect place = piece->GetSize();
        take(place, area);
        piece->Draw(dc, place, text, flags);
    }
    if (m_middle)
        m_middle->Draw(dc, area, text, flags);
}
