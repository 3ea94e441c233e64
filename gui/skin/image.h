// The skin tag Image: a picture of the skin repeated over the rectangle.
#pragma once

#include <wx/bitmap.h>

#include "skin/visual.h"

// GUI thread. The picture is read once, at the first draw or size query,
// whether it loads or not.
class CImage : public CVisual {
public:
    // Attribute file, the picture; resampled by the skin's scale when that is not 1000.
    CImage(CSkin* skin, CPropertyBag* node);

    // (0, 0, picture width, picture height); empty without a picture.
    wxRect GetSize() const override;
    // From the rectangle's top-left corner to the right and down, the last column and row cut.
    void Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags) override;

private:
    void Load() const;

    mutable wxString m_file;  // emptied once the load was tried
    mutable wxBitmap m_bitmap;
};
