// The base of elements that show a text over a background: a second visual,
// the style, drawn over the brush with the element's text.
#pragma once

#include "skin/window.h"

// GUI thread, like the whole tree.
class CSimple : public CWindow {
public:
    // Adds style (a visual name) and multiline (the multi-line flag for text visuals).
    CSimple(CSkin* skin, CPropertyBag* node);

    // The brush, then the style over the same rectangle with the same text and flags.
    void Paint(wxDC& dc, const wxRect& clip) override;

    CVisual* GetStyle() const { return m_style; }

protected:
    CSimple(const CSimple&) = default;

    CVisual* m_style = nullptr;  // not owned: the skin's
};
