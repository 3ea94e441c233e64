// Moving and resizing skinned windows, and dragging pages.
#include "skin/drag_element.h"

#include <wx/settings.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <cstdlib>

#include "skin/drag_manager.h"

namespace {

// One drag at a time in the whole process.
struct DragState {
    wxWindow* pressed = nullptr;
    bool dragging = false;
    wxPoint last;  // screen coordinates
    DragAction action = DragAction::None;
    wxStockCursor cursor = wxCURSOR_NONE;
    wxSize minimum;
    // Screen coordinates, inclusive, taken when the action was chosen; they keep
    // accumulating the pointer's moves while the window is at its minimum size.
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    // The window a move carries and where the pointer holds it (pointer minus
    // the window's position), taken at its first step; a page dragged out of
    // the main window is carried by its new window from then on.
    wxWindow* moving = nullptr;
    wxPoint grip;
};

DragState g_drag;

wxStockCursor CursorOf(DragAction action)
{
    switch (action) {
    case DragAction::SizeTopLeft:
    case DragAction::SizeBottomRight:
        return wxCURSOR_SIZENWSE;
    case DragAction::SizeTopRight:
    case DragAction::SizeBottomLeft:
        return wxCURSOR_SIZENESW;
    case DragAction::SizeLeft:
    case DragAction::SizeRight:
        return wxCURSOR_SIZEWE;
    case DragAction::SizeTop:
    case DragAction::SizeBottom:
        return wxCURSOR_SIZENS;
    default:
        return wxCURSOR_NONE;
    }
}

wxCursor CursorObject(wxStockCursor cursor)
{
    return cursor == wxCURSOR_NONE ? wxNullCursor : wxCursor(cursor);
}

}  // namespace

CDragElement::CDragElement(wxWindow* window, int64_t edge) : CHookElement(window, true), m_edge(edge)
{
    Bind(wxEVT_MOTION, &CDragElement::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CDragElement::OnLeftUp, this);
    Bind(wxEVT_LEFT_DOWN, &CDragElement::OnLeftDown, this);
    // A second press soon after the first arrives as a double click; it starts a drag all the same.
    Bind(wxEVT_LEFT_DCLICK, &CDragElement::OnLeftDown, this);
    Bind(wxEVT_LEAVE_WINDOW, &CDragElement::OnLeave, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CDragElement::OnCaptureLost, this);
    Bind(wxEVT_SET_CURSOR, &CDragElement::OnSetCursor, this);
}

CDragElement::~CDragElement()
{
    if (g_drag.pressed == m_window) {
        // The window goes while pressed: the release will never come, and a
        // window destroyed holding the mouse leaves the toolkit pointing at it.
        if (m_window->HasCapture())
            m_window->ReleaseMouse();
        g_drag.pressed = nullptr;
        g_drag.dragging = false;
    }
    // Other hooks may lie above this one: take exactly this one out.
    if (m_pushed && m_window)
        m_window->RemoveEventHandler(this);
    m_pushed = false;
}

DragAction CDragElement::GetAction()
{
    return g_drag.action;
}

wxWindow* CDragElement::GetPressedWindow()
{
    return g_drag.pressed;
}

bool CDragElement::IsDragging()
{
    return g_drag.dragging;
}

wxStockCursor CDragElement::GetActionCursor()
{
    return g_drag.cursor;
}

DragAction CDragElement::ActionAt(const wxPoint& p) const
{
    if (!m_window || m_edge == 0)
        return DragAction::Move;
    wxSize size = m_window->GetSize();
    bool left = p.x < m_edge;
    bool right = size.x - 1 < p.x + m_edge;
    bool top = p.y < m_edge;
    bool bottom = size.y - 1 < p.y + m_edge;
    if (left && top)
        return DragAction::SizeTopLeft;
    if (left && bottom)
        return DragAction::SizeBottomLeft;
    if (right && top)
        return DragAction::SizeTopRight;
    if (right && bottom)
        return DragAction::SizeBottomRight;
    if (left)
        return DragAction::SizeLeft;
    if (right)
        return DragAction::SizeRight;
    if (top)
        return DragAction::SizeTop;
    if (bottom)
        return DragAction::SizeBottom;
    return DragAction::Move;
}

void CDragElement::ChooseAction(const wxPoint& point)
{
    if (!m_window)
        return;
    wxRect rect = m_window->GetScreenRect();
    g_drag.left = rect.x;
    g_drag.top = rect.y;
    g_drag.right = rect.GetRight();
    g_drag.bottom = rect.GetBottom();
    g_drag.minimum = m_window->GetMinSize();
    DragAction action = ActionAt(point);
    if (action == g_drag.action)
        return;
    g_drag.action = action;
    g_drag.cursor = CursorOf(action);
}

void CDragElement::OnLeftDown(wxMouseEvent& event)
{
    g_drag.pressed = m_window;
    g_drag.dragging = false;
    g_drag.moving = nullptr;
    g_drag.last = m_window->ClientToScreen(event.GetPosition());
    if (!m_window->HasCapture())
        m_window->CaptureMouse();
    ChooseAction(event.GetPosition());
    // The press still reaches the window, once this handler is over.
    if (wxEvtHandler* next = GetNextHandler())
        next->AddPendingEvent(event);
}

void CDragElement::OnMotion(wxMouseEvent& event)
{
    event.Skip();
    if (!m_window)
        return;
    if (!g_drag.pressed) {
        ChooseAction(event.GetPosition());
        return;
    }
    wxPoint screen = m_window->ClientToScreen(event.GetPosition());
    if (!g_drag.dragging) {
        wxPoint delta = screen - g_drag.last;
        if (std::abs(delta.x) <= wxSystemSettings::GetMetric(wxSYS_DRAG_X, m_window) &&
            std::abs(delta.y) <= wxSystemSettings::GetMetric(wxSYS_DRAG_Y, m_window))
            return;
        g_drag.dragging = true;
        if (CDragManager* manager = CDragManager::Get())
            manager->BeginDrag(m_window);
    }
    if (CDragManager* manager = CDragManager::Get())
        manager->DragOver(m_window, screen);
    Apply(screen - g_drag.last);
    g_drag.last = screen;
}

void CDragElement::Apply(const wxPoint& delta)
{
    wxWindow* top = wxGetTopLevelParent(m_window);
    if (!top)
        return;
    switch (g_drag.action) {
    case DragAction::None:
        return;
    case DragAction::Move:
        // Placed under the pointer rather than moved by the step: on a busy
        // machine the window manager's reports of earlier moves come late and
        // set the toolkit's idea of the position back, and steps added to that
        // would leave the window behind the pointer.
        if (top != g_drag.moving) {
            g_drag.moving = top;
            g_drag.grip = g_drag.last - top->GetPosition();
        }
        top->Move(g_drag.last + delta - g_drag.grip);
        top->Update();
        return;
    case DragAction::SizeLeft:
        g_drag.left += delta.x;
        break;
    case DragAction::SizeRight:
        g_drag.right += delta.x;
        break;
    case DragAction::SizeTop:
        g_drag.top += delta.y;
        break;
    case DragAction::SizeBottom:
        g_drag.bottom += delta.y;
        break;
    case DragAction::SizeTopLeft:
        g_drag.left += delta.x;
        g_drag.top += delta.y;
        break;
    case DragAction::SizeTopRight:
        g_drag.right += delta.x;
        g_drag.top += delta.y;
        break;
    case DragAction::SizeBottomRight:
        g_drag.right += delta.x;
        g_drag.bottom += delta.y;
        break;
    case DragAction::SizeBottomLeft:
        g_drag.left += delta.x;
        g_drag.bottom += delta.y;
        break;
    }
    wxRect rect = top->GetRect();
    if (g_drag.right - g_drag.left > g_drag.minimum.x) {
        rect.x = static_cast<int>(g_drag.left);
        rect.width = static_cast<int>(g_drag.right - g_drag.left + 1);
    }
    if (g_drag.bottom - g_drag.top > g_drag.minimum.y) {
        rect.y = static_cast<int>(g_drag.top);
        rect.height = static_cast<int>(g_drag.bottom - g_drag.top + 1);
    }
    top->SetSize(rect, wxSIZE_AUTO);
    top->Update();
}

void CDragElement::EndDrag(const wxPoint& screen)
{
    if (m_window)
        m_window->SetCursor(wxNullCursor);
    if (CDragManager* manager = CDragManager::Get())
        manager->Drop(m_window, screen);
    if (g_drag.pressed && g_drag.pressed->HasCapture())
        g_drag.pressed->ReleaseMouse();
    g_drag.pressed = nullptr;
    g_drag.dragging = false;
}

void CDragElement::OnLeftUp(wxMouseEvent& event)
{
    event.Skip();
    if (m_window)
        EndDrag(m_window->ClientToScreen(event.GetPosition()));
}

void CDragElement::OnLeave(wxMouseEvent& event)
{
    event.Skip();
    if (!g_drag.pressed && m_window)
        m_window->SetCursor(wxNullCursor);
}

void CDragElement::OnCaptureLost(wxMouseCaptureLostEvent& /*event*/)
{
    g_drag.pressed = nullptr;
    // Nothing lies at (-1, -1): the page is dropped nowhere.
    EndDrag(wxPoint(-1, -1));
}

void CDragElement::OnSetCursor(wxSetCursorEvent& event)
{
    event.SetCursor(CursorObject(g_drag.cursor));
}
