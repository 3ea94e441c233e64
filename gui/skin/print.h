// The skin tag Print: a label inside margins with an optional one-pixel frame;
// it also gives native text controls their font and text colour.
#pragma once

#include "skin/label.h"

// GUI thread; immutable once built.
class CPrint : public CLabel {
public:
    // Adds the margin on the aligned side of each axis (bottom for bottom
    // alignment else top; right for right alignment else left), scaled, and
    // border (no frame when absent).
    CPrint(CSkin* skin, CPropertyBag* node);

    // A margin at least as large as the rectangle on its axis is ignored.
    void Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags) override;
    void ApplyTo(wxWindow* control) override;

    // The rectangle the label is drawn in.
    wxRect Inner(const wxRect& rect) const;

private:
    wxColour m_border;
    int64_t m_verticalMargin = 0;
    int64_t m_horizontalMargin = 0;
};
