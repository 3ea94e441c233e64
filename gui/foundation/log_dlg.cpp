// The debug log's window.
#include "foundation/log_dlg.h"

#include <wx/textctrl.h>

#include "foundation/debug_log.h"
#include "skin/native_ref.h"
#include "skin/skinned_dlg.h"

namespace {

// "Window.Minimize".
constexpr int kCommandMinimize = 1157;

CLogDlg* g_logWindow = nullptr;

}  // namespace

CLogDlg::CLogDlg(CWindow* skin, wxWindow* parent)
    : CSkinnedFrm(skin, parent, wxID_ANY, wxString(), wxBORDER_NONE | wxFRAME_SHAPED),
      m_text(TNative<wxTextCtrl>(this, "Log.Text").Get())
{
    SetEscapeId(kCommandEscape);
    Bind(wxEVT_BUTTON, &CLogDlg::OnHide, this, kCommandEscape);
    Bind(wxEVT_BUTTON, &CLogDlg::OnMinimize, this, kCommandMinimize);
    Bind(wxEVT_CLOSE_WINDOW, &CLogDlg::OnCloseRequest, this);
    g_logWindow = this;
    SetLogWindowControl(m_text);
}

CLogDlg::~CLogDlg()
{
    if (g_logWindow == this) {
        g_logWindow = nullptr;
        SetLogWindowControl(nullptr);
    }
}

void CLogDlg::OnHide(wxCommandEvent& /*event*/)
{
    Hide();
}

void CLogDlg::OnMinimize(wxCommandEvent& /*event*/)
{
    Iconize(true);
}

void CLogDlg::OnCloseRequest(wxCloseEvent& event)
{
    // The window manager's close hides it too: the log keeps its lines for the next showing.
    // A close that cannot be refused (the main window going) destroys it.
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    event.Veto();
    Hide();
}

void ShowLogWindow(bool keepAbove)
{
    if (!g_logWindow)
        return;
    g_logWindow->SetKeepAbove(keepAbove);
    g_logWindow->Show();
    g_logWindow->Raise();
}

CLogDlg* GetLogWindow()
{
    return g_logWindow;
}
