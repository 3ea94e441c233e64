// A rectangle filled with a brush, with optional rounded corners and a
// one-pixel border: the base of the Color and Brush visuals.
#pragma once

#include <wx/brush.h>
#include <wx/colour.h>

#include "skin/visual.h"

// GUI thread; complete once built.
class CErase : public CVisual {
public:
    // Attributes radius (pixels, not scaled) and border (no border when absent).
    CErase(CSkin* skin, CPropertyBag* node);

    // An unset brush fills nothing; the border is drawn all the same.
    void Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags) override;

    const wxBrush& GetBrush() const { return m_brush; }

protected:
    wxBrush m_brush;     // unset until a subclass sets it
    wxColour m_border;   // invalid: no border
    int64_t m_radius = 0;
};
