// The base of the text visuals: one line shortened with "...", or a
// word-wrapped block for multi-line elements, with shadow and outline effects.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>

#include "skin/visual.h"

// GUI thread. Immutable once built; shared by every element that names the
// visual, which differ only in text, rectangle and the multi-line flag.
class CLabel : public CVisual {
public:
    // Attributes color, shadow, outline, align, valign, size (skin pixels,
    // scaled vertically), underline, bold, italic and font (faces separated by
    // "," tried in order).
    CLabel(CSkin* skin, CPropertyBag* node);

    // The font's pixel size at the origin.
    wxRect GetSize() const override;
    void Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags) override;

    const wxFont& GetFont() const { return m_font; }
    const wxColour& GetColour() const { return m_colour; }
    uint64_t GetAlignment() const { return m_align; }

protected:
    wxFont m_font;
    wxColour m_colour;  // invalid: the dc's current text colour
    uint64_t m_align = 0;
    wxColour m_shadow;   // invalid: no shadow
    wxColour m_outline;  // invalid: no outline
};
