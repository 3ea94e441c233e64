// The skin tag Image: a picture of the skin repeated over the rectangle.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>

#include <utility>
#include <vector>

#include "skin/visual.h"

// GUI thread. The picture is read once, at the first draw or size query,
// whether it loads or not; it is repeated over a rectangle size once, at the
// first draw at that size.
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
    // The picture repeated over a rectangle of `size`, made once per size.
    const wxBitmap& Tiled(const wxSize& size);

    mutable wxString m_file;  // emptied once the load was tried
    mutable wxImage m_image;
    mutable wxBitmap m_bitmap;
    std::vector<std::pair<wxSize, wxBitmap>> m_tiled;
};
