// An event handler pushed onto a toolkit window's handler chain, so it sees
// the window's events before the window does.
#pragma once

#include <wx/event.h>

class wxWindow;

// GUI thread. Pushed hooks of one window are popped in the reverse order of
// their creation, and before their window is destroyed.
class CHookElement : public wxEvtHandler {
public:
    // Pushes itself onto `window` when `push` is true and there is a window.
    CHookElement(wxWindow* window, bool push);
    CHookElement(const CHookElement&) = delete;
    CHookElement& operator=(const CHookElement&) = delete;
    // Pops the window's top handler when it was pushed.
    ~CHookElement() override;

    wxWindow* GetWindow() const { return m_window; }

protected:
    bool m_pushed = false;
    wxWindow* m_window;  // not owned
};
