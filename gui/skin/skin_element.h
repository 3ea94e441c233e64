// The binding of an element tree to its host window: paints the tree, shapes
// a top-level host after the root's brush, feeds the tree the host's keys and
// mouse, and drives the tree's animations.
#pragma once

#include <wx/timer.h>

#include "skin/hook_element.h"

class CWindow;
class wxKeyEvent;
class wxMouseEvent;
class wxPaintEvent;
class wxEraseEvent;
class wxMouseCaptureLostEvent;
class wxActivateEvent;

// Milliseconds between two animation ticks of a tree with animated visuals.
inline constexpr int kSkinAnimationMilliseconds = 50;

// GUI thread. Owned by the skin manager; the tree belongs to the host's window object.
class CSkinElement : public CHookElement {
public:
    // Pushes itself onto the host (with `push`), makes the host's background
    // the application's own, sizes the host to the root, attaches the tree
    // (native controls create themselves) and starts the animation timer when
    // the tree has something to animate.
    CSkinElement(wxWindow* host, CWindow* root, bool push);
    ~CSkinElement() override;

    CWindow* GetSkin() const { return m_skin; }
    // The tree over the host's whole client area with `whole`, else over its update region.
    void Paint(wxDC& dc, bool whole);
    bool IsAnimating() const { return m_timer.IsRunning(); }
    bool IsShaped() const { return m_shaped; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnTimer(wxTimerEvent& event);
    // A wheel turn goes to the skinned window under the pointer, in whole notches.
    void OnWheel(wxMouseEvent& event);

    bool m_shaped = false;
    CWindow* m_skin;  // not owned
    wxTimer m_timer;
    // GTK sends smooth-scroll fractions of a notch; they add up here until a whole notch is turned.
    int m_wheelRemainder = 0;
};
