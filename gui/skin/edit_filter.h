// The search box above a list: a hook on a native text field that shows a
// hint while the filter is empty and lets the dialog's list navigation take
// the arrow and page keys typed in it.
#pragma once

#include <wx/string.h>

#include "skin/hook_element.h"

class wxTextCtrl;

// GUI thread. Pushed on the field; popped (destroyed) before the field is.
class CEditFilter : public CHookElement {
public:
    // The field named `controlName` under `parent`; its initial value is the hint.
    CEditFilter(wxWindow* parent, const wxString& controlName);
    explicit CEditFilter(wxTextCtrl* control);
    ~CEditFilter() override;

    // No field, a filter writing into its field, or the hint shown.
    bool IsEmpty() const;
    // What the user typed; empty while IsEmpty.
    wxString GetValue() const;
    // Writes a text that does not count as a filter value; the hint counts as shown unless it is empty.
    void SetText(const wxString& text);
    void ShowHint() { SetText(m_hint); }
    void Clear();
    // A real filter value (the field reports the change).
    void SetValue(const wxString& text);
    bool IsHintShown() const { return m_hintShown; }
    wxTextCtrl* GetControl() const { return m_control; }

private:
    void OnText(wxCommandEvent& event);
    void OnCharOrClick(wxEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);

    bool m_hintShown = true;
    wxString m_hint;
    wxTextCtrl* m_control;  // not owned
    unsigned long m_grabFocusHandler = 0;
};
