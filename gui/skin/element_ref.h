// References to skin elements found by name: every operation is safe on a missing element.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

#include "skin/host_trees.h"
#include "skin/window.h"

// A typed reference; null when the element was not found. GUI thread, and only
// as long as the tree it points into.
template <typename T>
class TElement {
public:
    TElement(T* element = nullptr) : m_element(element) {}
    // The element named `name` under `root` (root must not be null).
    TElement(CWindow* root, const wxString& name) : m_element(dynamic_cast<T*>(root->FindChild(name))) {}
    // The same, and its text set when found.
    TElement(CWindow* root, const wxString& name, const wxString& text) : TElement(root, name)
    {
        if (m_element)
            m_element->SetText(text);
    }
    // The element that raised a command event, when it is still in the tree of
    // the window the event was posted to: a list may have been refilled or the
    // window closed since the click was posted.
    explicit TElement(const wxCommandEvent& event)
        : m_element(dynamic_cast<T*>(
              FindLiveElement(dynamic_cast<const wxWindow*>(event.GetEventObject()), event.GetClientData())))
    {
    }

    operator T*() const { return m_element; }
    T* operator->() const { return m_element; }
    T* Get() const { return m_element; }

protected:
    T* m_element;
};

// A reference to any element, with null-safe operations: each does nothing
// and returns false when the reference is null.
class CElementRef : public TElement<CWindow> {
public:
    using TElement<CWindow>::TElement;

    // Refreshes the element on `host` when one is given.
    bool SetText(const wxString& text, wxWindow* host = nullptr)
    {
        if (!m_element)
            return false;
        m_element->SetText(text);
        m_element->Refresh(host, false);
        return true;
    }
    bool Refresh(wxWindow* host, bool update = false)
    {
        if (!m_element)
            return false;
        m_element->Refresh(host, update);
        return true;
    }
    // Each returns whether the flags changed; a change updates the state and refreshes on `host`.
    bool Enable(bool enable, wxWindow* host = nullptr) { return Changed(m_element && m_element->Enable(enable), host); }
    bool Check(bool check, wxWindow* host = nullptr) { return Changed(m_element && m_element->Check(check), host); }
    bool Show(bool show, wxWindow* host = nullptr) { return Changed(m_element && m_element->Show(show), host); }
    bool IsEnabled() const { return m_element && m_element->IsEnabled(); }
    bool IsChecked() const { return m_element && m_element->IsChecked(); }
    bool IsShown() const { return m_element && m_element->IsShown(); }

private:
    // The element's own state operations already ran UpdateState.
    bool Changed(bool changed, wxWindow* host)
    {
        if (changed)
            m_element->Refresh(host, false);
        return changed;
    }
};
