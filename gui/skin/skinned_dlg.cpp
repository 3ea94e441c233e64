// Skinned dialogs.
#include "skin/skinned_dlg.h"

#include <wx/toplevel.h>

#include <gtk/gtk.h>

#include "foundation/desktop.h"
#include "skin/command_events.h"
#include "skin/element_ref.h"
#include "skin/skin_manager.h"
#include "skin/skinned_window_binding.h"
#include "skin/skinned_window_settings.h"
#include "skin/window.h"
#include "skin/window_rendering.h"
#include "skin/window_utils.h"

namespace {

// Menu ids of skin pop-up menus that belong to the dialog alone.
constexpr int kFirstSkinMenuId = 1000;
constexpr int kLastSkinMenuId = 1228;

}  // namespace

CSkinnedDlg::CSkinnedDlg(CWindow* skin, wxWindow* parent, wxWindowID id, const wxString& title, long style)
{
    for (wxWindow* top : wxTopLevelWindows)
        if (top->IsShown() && top->IsEnabled())
            m_usableBefore.emplace_back(top);
    Create(parent, id, title, wxDefaultPosition, wxDefaultSize, SkinnedTopLevelStyle(style));
    m_skin.reset(skin);
    SetAffirmativeId(kCommandAffirmative);
    SetEscapeId(kCommandEscape);
    Bind(EVT_SKIN_BROADCAST, &CSkinnedDlg::OnSkinEvent, this);
    Bind(wxEVT_BUTTON, &CSkinnedDlg::OnReleaseModal, this, kCommandReleaseModal);
    Bind(wxEVT_BUTTON, &CSkinnedDlg::OnOpenUrl, this, kCommandOpenUrl);
    Bind(wxEVT_SIZE, &CSkinnedDlg::OnSize, this);
    Bind(wxEVT_CHAR_HOOK, &CSkinnedDlg::OnCharHook, this);
    BindSkinnedTopLevel(this, skin, title);
    CentreOnParent(wxBOTH);
    ApplyAlwaysOnTop(this);
    // Handled once the event loop runs, normally inside the modal loop.
    PostCommandData(this, kCommandReleaseModal, nullptr);
}

CSkinnedDlg::~CSkinnedDlg()
{
    if (wxWindow* parent = GetParent())
        parent->Enable();
    UnbindSkinnedWindow(this);
    m_skin.reset();
}

void CSkinnedDlg::EndModal(int code)
{
    bool unconditional = code == kCommandTerminate || code == kCommandEscape || code == kCommandNo;
    if (!unconditional && !Validate())
        return;
    // Escape in a dialog shown without a modal loop has no loop to end.
    if (IsModal())
        wxDialog::EndModal(code);
}

void CSkinnedDlg::SetKeepAbove(bool above)
{
    ::SetKeepAbove(this, above);
}

void CSkinnedDlg::OnEndModalCommand(wxCommandEvent& event)
{
    EndModal(event.GetId());
}

void CSkinnedDlg::OnMenuCommand(wxCommandEvent& event)
{
    PostCommandData(this, event.GetId(), nullptr);
    if (event.GetId() < kFirstSkinMenuId || event.GetId() > kLastSkinMenuId)
        event.Skip();
}

void CSkinnedDlg::OnSkinEvent(wxCommandEvent& event)
{
    SetKeepAbove(event.GetInt() != 0);
}

void CSkinnedDlg::OnReleaseModal(wxCommandEvent& /*event*/)
{
    // The toolkit's modal loop grabs all input for the dialog and disables
    // every other window; only the parent is to be blocked.
    wxWindow* parent = GetParent();
    for (wxWindow* top : wxTopLevelWindows) {
        if (top == parent)
            continue;
        GtkWidget* widget = top->GetHandle();
        if (widget && GTK_IS_WINDOW(widget))
            gtk_window_set_modal(GTK_WINDOW(widget), FALSE);
    }
    // Windows usable when the dialog was made stay usable; one another
    // dialog blocks stays blocked.
    for (const wxWeakRef<wxWindow>& window : m_usableBefore)
        if (window && window != parent && window != this && !window->IsEnabled())
            window->Enable();
    if (parent)
        parent->Disable();
}

void CSkinnedDlg::OnOpenUrl(wxCommandEvent& event)
{
    CElementRef element(event);
    if (element && !element->GetText().empty())
        OpenUrl(element->GetText());
}

void CSkinnedDlg::OnSize(wxSizeEvent& /*event*/)
{
    // Not passed on: the toolkit would stretch a single child over the window.
    wxSize size = GetClientSize();
    ResizeSkinnedWindow(this, m_skin.get(), wxRect(0, 0, size.x, size.y));
}

void CSkinnedDlg::OnCharHook(wxKeyEvent& event)
{
    if (!IsInPlaceEditing()) {
        if (event.GetKeyCode() == WXK_ESCAPE)
            PostCommandData(this, GetEscapeId(), nullptr);
        else if (event.GetKeyCode() == WXK_RETURN)
            PostCommandData(this, GetAffirmativeId(), nullptr);
    }
    // The focused control still sees the key.
    event.Skip();
}
