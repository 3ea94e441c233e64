// Sliders: geometry, painting and the mouse.
#include "skin/slider.h"

#include <wx/event.h>
#include <wx/window.h>

#include <algorithm>

#include "skin/command_events.h"
#include "skin/skin_attributes.h"
#include "skin/visual.h"

namespace {

// Turns a value in a range into a thumb offset in pixels, and a dragged thumb back into a value.
// SetValue does the first, the motion branch of OnMouse the second. Painting and hit testing both
// derive the thumb's rectangle from the stored offset. A press leaves its part and grab offset in
// process-wide state, which later motion and painting read.
enum SliderPart { kPartNone = 0, kPartBefore = 1, kPartAfter = 2, kPartThumb = 3 };

// One press at a time in the whole process.
int g_pressedPart = kPartNone;
wxPoint g_grab(0, 0);

// A wheel notch moves a tenth of the element's height.
constexpr int64_t kWheelStepPercent = 10;

}  // namespace

CSlider::CSlider(CSkin* skin, CPropertyBag* node) : CWindow(skin, node), m_drag(ReadSkinVisual(node, "drag"))
{
    if (m_drag)
        m_drag->Attach(this);
}

CWindow* CSlider::Clone() const
{
    return new CSlider(*this);
}

bool CSlider::IsVertical() const
{
    wxRect rect = GetRect();
    return rect.width < rect.height;
}

wxSize CSlider::ThumbSize() const
{
    // Without a drag visual the thumb is 0 by 0 and the track is the full length.
    return m_drag ? m_drag->GetSize().GetSize() : wxSize(0, 0);
}

int64_t CSlider::TrackLength() const
{
    wxRect rect = GetRect();
    wxSize thumb = ThumbSize();
    return IsVertical() ? int64_t(rect.height) - thumb.y : int64_t(rect.width) - thumb.x;
}

int64_t CSlider::SetValue(int64_t value)
{
    int64_t previous = m_value;
    // std::clamp needs its bounds in order, so a range given backwards is sorted here first.
    value = std::clamp(value, std::min(m_minimum, m_maximum), std::max(m_minimum, m_maximum));
    // Multiplied before dividing to keep precision: range 0 to 100, track 180 and value 25 give 25
    // * 180 / 100 = 45. An empty range would divide by zero, so its thumb stays at 0.
    m_thumb = m_minimum == m_maximum ? 0 : (value - m_minimum) * TrackLength() / (m_maximum - m_minimum);
    m_value = value;
    return previous;
}

void CSlider::SetRange(int64_t minimum, int64_t maximum, int64_t page)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_page = page;
    // Brings the old value into the new range and places the thumb again, since its offset depends
    // on both limits.
    SetValue(m_value);
}

wxRect CSlider::GetThumbRect() const
{
    wxRect rect = GetAbsoluteRect();
    wxSize thumb = ThumbSize();
    if (IsVertical())
        return wxRect(rect.x, rect.y + static_cast<int>(m_thumb), thumb.x, thumb.y);
    return wxRect(rect.x + static_cast<int>(m_thumb), rect.y, thumb.x, thumb.y);
}

int CSlider::PartAt(const wxPoint& point) const
{
    wxRect rect = GetAbsoluteRect();
    wxRect thumb = GetThumbRect();
    wxRect before = rect;
    wxRect after = rect;
    // The thumb's first row (column) belongs to the part before it, its last to the part after.
    if (IsVertical()) {
        before.height = thumb.y - rect.y + 1;
        after.y = thumb.GetBottom();
    } else {
        before.width = thumb.x - rect.x + 1;
        after.x = thumb.GetRight();
    }
    // The order decides the shared pixels. On a vertical bar starting at 0 with a 10 pixel thumb
    // at 20, rows 0 to 20 are before, row 29 is already after, and the thumb keeps 21 to 28.
    if (before.Contains(point))
        return kPartBefore;
    if (after.Contains(point))
        return kPartAfter;
    if (thumb.Contains(point))
        return kPartThumb;
    return kPartNone;
}

void CSlider::Paint(wxDC& dc, const wxRect& clip)
{
    CWindow::Paint(dc, clip);
    if (!m_drag)
        return;
    // A list that fits gets the range 0, 0 and page 0: its scroll bar shows no thumb.
    wxRect rect = GetAbsoluteRect();
    int64_t span = m_maximum - m_minimum + m_page;
    // Drawn when the span exceeds either side. A bar 16 by 200 with range 0 to 100 and page 10 has
    // span 110, more than 16, so it gets a thumb.
    if (!(rect.width < span || rect.height < span))
        return;
    uint64_t flags = GetFlags();
    // The pressed flag is the whole element's; the thumb may look pressed only when the press
    // landed on it.
    if (g_pressedPart != kPartThumb)
        flags &= ~uint64_t(kElementPressed);
    m_drag->Draw(dc, GetThumbRect(), wxString(), flags);
}

void CSlider::Changed(wxWindow* host)
{
    PostCommandData(host, GetId(), this);
    Refresh(host, false);
}

bool CSlider::OnMouse(wxMouseEvent& event, wxWindow* host)
{
    wxEventType type = event.GetEventType();
    wxPoint point = event.GetPosition();
    if (type == wxEVT_MOUSEWHEEL && event.GetWheelRotation() != 0 && m_page != 0) {
        int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
        int64_t lines = event.GetWheelRotation() / delta;
        // The step is in value units: an element 200 pixels high moves 20 per notch, and a
        // positive rotation lowers the value.
        int64_t step = int64_t(GetRect().height) * kWheelStepPercent / 100;
        SetValue(m_value - lines * step);
        Changed(host);
    } else if (type == wxEVT_LEFT_UP) {
        g_pressedPart = kPartNone;
    } else if (type == wxEVT_LEFT_DOWN) {
        g_pressedPart = PartAt(point);
        if (g_pressedPart == kPartAfter) {
            // SetValue clamps, so paging beyond an end stops there.
            SetValue(m_value + m_page);
            PostCommandData(host, GetId(), this);
        } else if (g_pressedPart == kPartBefore) {
            SetValue(m_value - m_page);
            PostCommandData(host, GetId(), this);
        } else if (g_pressedPart == kPartThumb) {
            // Kept so that the same spot of the thumb stays under the pointer during the drag.
            g_grab = point - GetThumbRect().GetTopLeft();
        }
    } else if (type == wxEVT_MOTION && event.ButtonIsDown(wxMOUSE_BTN_ANY)) {
        wxRect rect = GetAbsoluteRect();
        wxSize thumb = ThumbSize();
        bool vertical = IsVertical();
        // Pointer positions that put the thumb at the two ends of its track. With top 100, height
        // 200, thumb 20 and grab 5, lo is 105 and hi is 285; a pointer at 195 gives offset 90, and
        // a range of 0 to 100 gives value 50.
        int64_t lo = vertical ? rect.y + g_grab.y : rect.x + g_grab.x;
        int64_t hi = vertical ? rect.GetBottom() - thumb.y + 1 + g_grab.y : rect.GetRight() - thumb.x + 1 + g_grab.x;
        // A thumb longer than the track makes hi less than lo; the max keeps the bounds valid and
        // pins the offset to 0.
        int64_t at = std::clamp<int64_t>(vertical ? point.y : point.x, lo, std::max(lo, hi));
        m_thumb = at - lo;
        // A thumb as long as the track leaves nothing to drag: the value stays.
        if (hi > lo)
            m_value = m_minimum + m_thumb * (m_maximum - m_minimum) / (hi - lo);
        Changed(host);
    }
    CWindow::OnMouse(event, host);
    return true;
}
