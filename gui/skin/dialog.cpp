// Mouse routing of a whole skinned window.
#include "skin/dialog.h"

#include <wx/event.h>

namespace {

void SendCrossing(CWindow* element, wxEventType type, wxWindow* host)
{
    wxMouseEvent crossing(type);
    element->OnMouse(crossing, host);
}

}  // namespace

bool CDialog::OnMouse(wxMouseEvent& event, wxWindow* host)
{
    wxEventType type = event.GetEventType();
    if (type == wxEVT_ENTER_WINDOW || type == wxEVT_LEAVE_WINDOW)
        return false;
    CWindow* pressed = GetPressedElement();
    if (pressed && pressed->GetId() == 0)
        return pressed->OnMouse(event, host);
    CWindow* hit = HitTest(event.GetPosition());
    if (hit != GetHoverElement()) {
        if (CWindow* old = GetHoverElement())
            SendCrossing(old, wxEVT_LEAVE_WINDOW, host);
        SetHoverElement(hit);
        if (hit)
            SendCrossing(hit, wxEVT_ENTER_WINDOW, host);
    }
    // A pressed element keeps the moves and the release even outside it, so
    // it loses its pressed look on leaving and clicks only when released over it.
    if ((pressed = GetPressedElement()))
        return pressed->OnMouse(event, host);
    return hit ? hit->OnMouse(event, host) : false;
}
