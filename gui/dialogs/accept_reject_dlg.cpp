// The accept/reject question.
#include "dialogs/accept_reject_dlg.h"

#include "skin/element_ref.h"
#include "skin/window.h"

// Puts a question into a skinned dialog and binds both answers to one base-class handler, so the
// modal result alone tells 1031 from 1032.
CAcceptRejectDlg::CAcceptRejectDlg(CWindow* skin, wxWindow* parent, const wxString& title, const wxString& message)
    : CSkinnedDlg(skin, parent, wxID_ANY, title, wxNO_BORDER | wxFRAME_SHAPED)
{
    for (int id : {kCommandAccept, kCommandReject})
        Bind(wxEVT_BUTTON, &CSkinnedDlg::OnEndModalCommand, static_cast<CSkinnedDlg*>(this), id);
    TElement<CWindow>(GetSkin(), "AcceptReject.Message", message);
}
