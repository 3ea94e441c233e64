// The debug log's window: the lines of the log in a native text control, hidden rather than closed.
#pragma once

#include "skin/skinned_frm.h"

class wxTextCtrl;

// GUI thread. At most one exists: made by the main window's initialisation when the skin has
// "Dialog.Log", a child of the main window, destroyed with it. While it lives its text control
// (the element "Log.Text") takes the log's lines, shown or hidden.
class CLogDlg : public CSkinnedFrm {
public:
    // Takes `skin` (a copy of "Dialog.Log").
    CLogDlg(CWindow* skin, wxWindow* parent);
    ~CLogDlg() override;

    wxTextCtrl* GetText() const { return m_text; }

private:
    void OnHide(wxCommandEvent& event);
    void OnMinimize(wxCommandEvent& event);
    void OnCloseRequest(wxCloseEvent& event);

    wxTextCtrl* m_text;
};

// Keeps the log window above other windows or not, then shows it; nothing without one.
void ShowLogWindow(bool keepAbove);
// The log window, null when there is none.
CLogDlg* GetLogWindow();
