// Floating pages.
#include "skin/float_container.h"

#include <wx/menu.h>
#include <wx/toplevel.h>

#include "skin/drag_manager.h"
#include "skin/element_functions.h"
#include "skin/window.h"
#include "skin/window_rendering.h"

namespace {

const char* const kDockArea = "Dock.Area";
const char* const kCaptionElement = "Window.Caption";

}  // namespace

CFloatContainer::CFloatContainer(CWindow* skin, wxWindow* panel)
    : CSkinnedFrm(skin, panel->GetParent(), kFloatContainerId, panel->GetLabel(), wxBORDER_NONE | wxFRAME_SHAPED),
      m_panel(panel)
{
    Bind(wxEVT_CLOSE_WINDOW, &CFloatContainer::OnClose, this);
    Bind(wxEVT_BUTTON, &CFloatContainer::OnRaise, this, kCommandRaiseFloating);
    Bind(wxEVT_SIZE, &CFloatContainer::OnSize, this);
    Bind(wxEVT_LEFT_UP, &CFloatContainer::OnLeftUp, this);
    // Must run before Reparent: afterwards the page's parent is this container, and the lookup
    // would find this frame instead of the window the icon comes from.
    if (auto* main = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(panel->GetParent())))
        if (main->GetIcon().IsOk())
            SetIcon(main->GetIcon());
    SetMinSize(wxSize(kFloatMinimumWidth, kFloatMinimumHeight));
    // Taken before the move, so that FitWindowToElement gets the size the page had in its old
    // parent.
    wxSize size = panel->GetSize();
    panel->Reparent(this);
    if (CWindow* caption = GetSkin()->FindChild(kCaptionElement))
        caption->SetText(panel->GetLabel());
    if (CWindow* area = GetSkin()->FindChild(kDockArea)) {
        FitWindowToElement(this, GetSkin(), area, size);
        PlacePanel();
    }
}

CFloatContainer* CFloatContainer::Create(CWindow* skin, wxWindow* panel, const wxPoint& position)
{
    auto* container = new CFloatContainer(skin, panel);
    // Moved before it is shown, so the window does not first appear somewhere else.
    container->Move(position);
    container->Show();
    return container;
}

void CFloatContainer::PlacePanel()
{
    // Once docked back the page is the main window's again.
    if (m_panel->GetParent() != this)
        return;
    // A child is placed in its parent's client coordinates, which the element's absolute rectangle
    // already uses, so no conversion is needed.
    if (CWindow* area = GetSkin()->FindChild(kDockArea))
        m_panel->SetSize(area->GetAbsoluteRect(), wxSIZE_AUTO);
}

void CFloatContainer::OnClose(wxCloseEvent& event)
{
    // Once its page has docked back only the (empty) menu bar is left, and the
    // container goes. While it still holds the page, closing it must not take
    // the page along: the close goes to the main window instead.
    size_t children = 0;
    for (wxWindow* child : GetChildren())
        if (child != static_cast<wxWindow*>(GetMenuBar()))
            ++children;
    if (children == 0 || !GetParent()) {
        event.Skip();
        return;
    }
    event.Veto();
    wxCloseEvent request(wxEVT_CLOSE_WINDOW, GetParent()->GetId());
    request.SetEventObject(GetParent());
    request.SetCanVeto(true);
    // Queued rather than processed here, so this close handler has returned before the main window
    // acts on the request, which it may veto in turn.
    GetParent()->GetEventHandler()->AddPendingEvent(request);
}

void CFloatContainer::OnRaise(wxCommandEvent& /*event*/)
{
    Raise();
}

void CFloatContainer::OnSize(wxSizeEvent& /*event*/)
{
    wxSize size = GetClientSize();
    // The skin is laid out first because PlacePanel reads the new rectangle of the dock area. The
    // event is not skipped, so the toolkit's own frame layout, which stretches a sole child over
    // the client area, does not follow and undo this.
    ResizeSkinnedWindow(this, GetSkin(), wxRect(0, 0, size.x, size.y));
    PlacePanel();
}

void CFloatContainer::OnLeftUp(wxMouseEvent& event)
{
    event.Skip();
    CDragManager* manager = CDragManager::Get();
    if (!manager)
        return;
    // The mouse position is relative to this window, while Drop gets screen coordinates. With no
    // visible parent to dock into, it gets no page and (-1, -1) instead.
    if (GetParent() && GetParent()->IsShown())
        manager->Drop(m_panel, ClientToScreen(event.GetPosition()));
    else
        manager->Drop(nullptr, wxPoint(-1, -1));
}
