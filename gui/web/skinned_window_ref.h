// A job's hold on the window it reports to: usable only while the window lives and shows its skin.
#pragma once

// The window first: the weak reference needs the complete class.
#include <wx/window.h>
#include <wx/weakref.h>

// Made, asked and destroyed on the GUI thread (a job's constructor and
// completion step); the job's worker never touches it.
class CSkinnedWindowRef {
public:
    explicit CSkinnedWindowRef(wxWindow* window) : m_window(window) {}

    // The window while it exists and still shows its skin; null once it is
    // gone or being closed (a closing window gives its skin up first).
    wxWindow* Get() const;

private:
    wxWeakRef<wxWindow> m_window;
};
