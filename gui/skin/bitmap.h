// The skin tag Bitmap: a picture set at run time (avatars, logos, call
// pictures) over a frame visual, with a fallback visual when there is none.
#pragma once

#include <wx/bitmap.h>

#include "skin/window.h"

// GUI thread, like the whole tree. The brush attribute becomes the frame; the
// element's own brush starts empty, free for a fallback set at run time.
class CBitmap : public CWindow {
public:
    CBitmap(CSkin* skin, CPropertyBag* node);

    // Copies share the picture until either is replaced.
    CBitmap* Clone() const override { return new CBitmap(*this); }
    // The frame, then the picture at the top-left corner at its own size (not
    // scaled or clipped: pictures are fitted before they are set), else the
    // fallback centred at its natural size.
    void Paint(wxDC& dc, const wxRect& clip) override;
    // The base hover, press and click; the host never sees the event.
    bool OnMouse(wxMouseEvent& event, wxWindow* host) override;

    // The picture (an invalid one clears it); no refresh.
    void SetBitmap(const wxBitmap& picture) { m_picture = picture; }
    const wxBitmap& GetBitmap() const { return m_picture; }
    CVisual* GetFrame() const { return m_frame; }

protected:
    CBitmap(const CBitmap&) = default;

private:
    CVisual* m_frame = nullptr;  // not owned: the skin's
    wxBitmap m_picture;
};
