// A slider: a thumb drawn by a visual along a bar; the scroll bar of every list and the volume controls.
#pragma once

#include <cstdint>

#include "skin/window.h"

// GUI thread, like the whole tree. The drag state (the part pressed last and
// the grab offset) is shared by every slider: one button press at a time.
class CSlider : public CWindow {
public:
    // Reads `drag`, the visual of the thumb, whose natural size is the thumb size.
    CSlider(CSkin* skin, CPropertyBag* node);

    CWindow* Clone() const override;
    void Paint(wxDC& dc, const wxRect& clip) override;
    // Wheel, presses beside the thumb and drags change the value and post the
    // slider's command; the base handling follows; always handled.
    bool OnMouse(wxMouseEvent& event, wxWindow* host) override;

    int64_t GetValue() const { return m_value; }
    // Clamped to the range; places the thumb and returns the previous value. No event, no refresh.
    int64_t SetValue(int64_t value);
    // Then SetValue with the current value.
    void SetRange(int64_t minimum, int64_t maximum, int64_t page);
    int64_t GetMinimum() const { return m_minimum; }
    int64_t GetMaximum() const { return m_maximum; }
    int64_t GetPage() const { return m_page; }
    // Pixels from the start of the track to the thumb.
    int64_t GetThumbPosition() const { return m_thumb; }

    // Vertical when narrower than high.
    bool IsVertical() const;
    // The thumb in host coordinates.
    wxRect GetThumbRect() const;
    // 1 before the thumb, 2 after it, 3 the thumb, 0 outside (host coordinates).
    int PartAt(const wxPoint& point) const;

protected:
    CSlider(const CSlider&) = default;

private:
    wxSize ThumbSize() const;
    int64_t TrackLength() const;
    void Changed(wxWindow* host);

    CVisual* m_drag = nullptr;  // not owned: the skin's
    int64_t m_value = 0;
    int64_t m_thumb = 0;
    int64_t m_minimum = 0;
    int64_t m_maximum = 100;
    int64_t m_page = 10;  // a click beside the thumb moves this far; 0 also turns the wheel off
};
