// The skin tag Scale: four edge visuals and a middle one laid out to fill the rectangle.
#pragma once

#include "skin/visual.h"

// GUI thread; complete once built. The pieces are resolved by name once:
// only visuals defined before this one are found.
class CScale : public CVisual {
public:
    // Attributes top, left, right, bottom, middle (visual names).
    CScale(CSkin* skin, CPropertyBag* node);

    // The union of the edge pieces' natural rectangles; the middle does not count.
    wxRect GetSize() const override;
    // Top over the full width, left and right below it down to the bottom,
    // bottom between them, middle in what is left. Each piece gets the same
    // text and flags, so a piece may follow the element's state. Pieces are
    // not checked to fit: in a rectangle smaller than they are they overlap.
    void Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags) override;

private:
    CVisual* m_top = nullptr;
    CVisual* m_left = nullptr;
    CVisual* m_right = nullptr;
    CVisual* m_bottom = nullptr;
    CVisual* m_middle = nullptr;
};
