// A typed reference to the native control of a Native element, found by its
// window name (the element's name) below a toolkit window.
#pragma once

#include <wx/window.h>

// GUI thread; as long as the control lives. Null when there is no such control of type T.
template <typename T>
class TNative {
public:
    TNative(wxWindow* parent, const wxString& name)
        : m_control(parent ? dynamic_cast<T*>(wxWindow::FindWindowByName(name, parent)) : nullptr)
    {
    }

    operator T*() const { return m_control; }
    T* operator->() const { return m_control; }
    T* Get() const { return m_control; }

private:
    T* m_control;
};
