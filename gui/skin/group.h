// The skin tag Group: a label drawn as the title of a frame, the frame line
// interrupted behind the title.
#pragma once

#include "skin/label.h"

// GUI thread; immutable once built.
class CGroup : public CLabel {
public:
    // Adds radius (pixels, not scaled) and border (the frame colour; the text colour when absent).
    CGroup(CSkin* skin, CPropertyBag* node);

    // The whole text as one title line; the multi-line flag is ignored.
    void Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags) override;

    // Where the title goes for a title of `title` in `rect`.
    wxRect TitleBox(const wxRect& rect, const wxSize& title) const;

private:
    wxColour m_border;
    int64_t m_radius = 0;
};
