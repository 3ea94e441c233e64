// The skin tag Video: an animated GIF picture of the skin, one frame after another.
#pragma once

#include <wx/bitmap.h>
#include <wx/gifdecod.h>

#include <cstdint>
#include <functional>

#include "skin/visual.h"

// GUI thread. The animation belongs to the visual: every element showing the
// same Video shows the same frame sequence. Loaded at the first animation
// tick, tried once; it then cycles for ever, one frame per paint in which a
// frame is due.
class CVideo : public CVisual {
public:
    // Attribute file, the GIF picture.
    CVideo(CSkin* skin, CPropertyBag* node);

    // (0, 0, animation width, animation height); empty until loaded.
    wxRect GetSize() const override;
    // Loads on the first call; asks the host to repaint the element's
    // rectangle when a frame is due and both are shown. Always true: a tree
    // with a Video keeps its animation timer.
    bool Animate(CWindow* element, wxWindow* host) override;
    // Composes the next frame when one is due, then shows the composed picture.
    void Draw(wxDC& dc, const wxRect& rect, const wxString& text, uint64_t flags) override;

    unsigned int GetFrameIndex() const { return m_frame; }
    // Milliseconds of a monotonic clock; tests put a clock of their own here.
    using Clock = std::function<int64_t()>;
    static void SetClock(Clock clock);

private:
    void Load();
    static int64_t Now();

    wxString m_file;  // emptied once the load was tried
    int64_t m_started = 0;
    int64_t m_nextFrameTime = 0;
    unsigned int m_frame = 0;
    wxBitmap m_buffer;
    wxGIFDecoder m_decoder;
};
