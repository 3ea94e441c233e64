// The hook that moves a skinned window by dragging anywhere in it, resizes it
// by its edges when its skin is sizeable, and drags dockable pages out of the
// main window and back.
#pragma once

#include <wx/cursor.h>

#include <cstdint>

#include "skin/hook_element.h"

// The system drag threshold (wxSYS_DRAG_X, wxSYS_DRAG_Y) decides when a press becomes a drag.
enum class DragAction {
    None,
    Move,
    SizeLeft,
    SizeTop,
    SizeRight,
    SizeBottom,
    SizeTopLeft,
    SizeTopRight,
    SizeBottomRight,
    SizeBottomLeft,
};

// GUI thread. Owned by the drag manager; pushed on its window below the
// window's skin binding, so it sees the mouse the skin's elements leave.
// The drag state is shared by every drag element: one drag at a time.
class CDragElement : public CHookElement {
public:
    // `edge` pixels along each side resize the window; 0 only moves it.
    CDragElement(wxWindow* window, int64_t edge);
    ~CDragElement() override;

    int64_t GetEdge() const { return m_edge; }
    // The action a press at `point` (window coordinates) would start.
    DragAction ActionAt(const wxPoint& point) const;

    static DragAction GetAction();
    static wxWindow* GetPressedWindow();
    static bool IsDragging();
    // The cursor the current action shows.
    static wxStockCursor GetActionCursor();

private:
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnSetCursor(wxSetCursorEvent& event);

    // Takes the window's edges and minimum size and makes the action at `point` current.
    void ChooseAction(const wxPoint& point);
    void EndDrag(const wxPoint& screen);
    // The current action applied to the top-level window holding this one.
    void Apply(const wxPoint& delta);

    int64_t m_edge;
};
