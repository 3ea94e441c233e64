// The binding of an element tree to its host window.
#include "skin/skin_element.h"

#include <wx/dcclient.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "skin/skin_manager.h"
#include "skin/skin_painter.h"
#include "skin/window.h"
#include "skin/window_rendering.h"

CSkinElement::CSkinElement(wxWindow* host, CWindow* root, bool push)
    : CHookElement(host, push), m_skin(root), m_timer(this, wxID_ANY)
{
    Bind(wxEVT_PAINT, &CSkinElement::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, &CSkinElement::OnEraseBackground, this);
    Bind(wxEVT_KEY_DOWN, &CSkinElement::OnKey, this);
    Bind(wxEVT_KEY_UP, &CSkinElement::OnKey, this);
    for (const wxEventTypeTag<wxMouseEvent>& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                             wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION,
                             wxEVT_LEAVE_WINDOW, wxEVT_ENTER_WINDOW, wxEVT_MOUSEWHEEL})
        Bind(type, &CSkinElement::OnMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CSkinElement::OnCaptureLost, this);
    Bind(wxEVT_TIMER, &CSkinElement::OnTimer, this, m_timer.GetId());
    Bind(wxEVT_ACTIVATE, &CSkinElement::OnActivate, this);
    if (!host || !root)
        return;
    // The tree paints every pixel; the toolkit paints no background.
    host->SetBackgroundStyle(wxBG_STYLE_PAINT);
    host->SetClientSize(root->GetRect().GetSize());
    root->Attach(host);
    if (root->Animate(host))
        m_timer.Start(kSkinAnimationMilliseconds);
}

CSkinElement::~CSkinElement()
{
    m_timer.Stop();
    // The window goes while an element holds the mouse: the release will never
    // come, and a window destroyed holding the mouse leaves the toolkit pointing at it.
    if (m_window && m_window->HasCapture()) {
        m_window->ReleaseMouse();
        CWindow::CancelPress(m_window);
    }
}

void CSkinElement::Paint(wxDC& dc, bool whole)
{
    PaintUpdateRegion(dc, m_skin, m_window, whole);
}

void CSkinElement::OnPaint(wxPaintEvent& /*event*/)
{
    if (!m_shaped && m_window && m_window->IsTopLevel())
        ShapeWindow(m_window, m_skin);
    m_shaped = true;
    wxPaintDC dc(m_window);
    Paint(dc, false);
}

void CSkinElement::OnEraseBackground(wxEraseEvent& /*event*/)
{
    // Never erased: the paint covers everything, and erasing first would flicker.
}

void CSkinElement::OnKey(wxKeyEvent& event)
{
    if (!m_skin || !m_skin->OnKey(event, m_window))
        event.Skip();
}

void CSkinElement::OnMouse(wxMouseEvent& event)
{
    wxEventType type = event.GetEventType();
    if (type == wxEVT_MOUSEWHEEL && event.GetWheelRotation() != 0) {
        OnWheel(event);
        return;
    }
    if (!m_skin) {
        event.Skip();
        return;
    }
    // A second press soon after the first arrives as a double click; for the tree it is a press.
    wxMouseEvent routed(event);
    if (type == wxEVT_LEFT_DCLICK)
        routed.SetEventType(wxEVT_LEFT_DOWN);
    bool handled = m_skin->OnMouse(routed, m_window);
    bool plainMove = type == wxEVT_MOTION && !event.ButtonIsDown(wxMOUSE_BTN_ANY);
    // Presses and drags an element handled stay with the tree.
    if (!handled || type == wxEVT_LEFT_UP || plainMove)
        event.Skip();
}

void CSkinElement::OnWheel(wxMouseEvent& event)
{
    if (!m_window)
        return;
    // The toolkit already delivers the wheel to the window under the pointer;
    // only a turn outside it (while the mouse is captured) is looked up. The
    // look-up trusts the toolkit's idea of where top-level windows are, which
    // lags behind the window manager's placement of a window just shown.
    wxPoint screen = m_window->ClientToScreen(event.GetPosition());
    wxWindow* under = wxRect(m_window->GetClientSize()).Contains(event.GetPosition()) ? m_window
                                                                                      : wxFindWindowAtPoint(screen);
    CWindow* tree = CSkinManager::FindSkin(under);
    if (!tree)
        return;
    event.Skip();
    int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
    m_wheelRemainder += event.GetWheelRotation();
    int notches = m_wheelRemainder / delta;
    if (notches == 0)
        return;
    m_wheelRemainder -= notches * delta;
    wxMouseEvent turned(event);
    turned.m_wheelRotation = notches * delta;
    turned.SetPosition(under->ScreenToClient(screen));
    tree->OnMouse(turned, under);
}

void CSkinElement::OnActivate(wxActivateEvent& event)
{
    event.Skip();
    if (!event.GetActive() || !m_window || !m_window->IsTopLevel())
        return;
    // Once the toolkit has placed the focus on activation: a window whose tree
    // has no control that takes the focus takes it itself, or its keys (Escape,
    // Enter, accelerators) would reach nobody.
    CallAfter([this] {
        wxWindow* focus = wxWindow::FindFocus();
        if (focus && wxGetTopLevelParent(focus) == m_window)
            return;
        m_window->SetCanFocus(true);
        m_window->SetFocus();
    });
}

void CSkinElement::OnCaptureLost(wxMouseCaptureLostEvent& /*event*/)
{
    // The press ends without a click: the release will never come.
    CWindow::CancelPress(m_window);
}

void CSkinElement::OnTimer(wxTimerEvent& /*event*/)
{
    if (m_skin)
        m_skin->Animate(m_window);
}
