// The notice of a newer version.
#include "dialogs/new_version_dlg.h"

#include "skin/element_ref.h"
#include "skin/window.h"

// Fills the skinned notice with the download link and the starting state of its check, then
// toggles that check on each click. The choice is read straight from the skin element by
// IsCheckNextWeek, so no copy of it is kept here.
CNewVersionDlg::CNewVersionDlg(CWindow* skin, wxWindow* parent, const wxString& url, bool nextWeekChecked)
    : CSkinnedDlg(skin, parent, wxID_ANY, wxEmptyString, wxNO_BORDER | wxFRAME_SHAPED)
{
    Bind(wxEVT_BUTTON, &CNewVersionDlg::OnCheck, this, kCommandCheckNextWeek);
    CWindow* root = GetSkin();
    TElement<CWindow>(root, "URL", url);
    if (CWindow* check = root->FindChild("Check.Next.Week"))
        check->Check(nextWeekChecked);
    if (CWindow* above = root->FindChild("New.Version.Text.URL.Above"))
        above->LoadTexts();
}

bool CNewVersionDlg::IsCheckNextWeek() const
{
    CWindow* check = GetSkin()->FindChild("Check.Next.Week");
    // A skin without this element answers false.
    return check && check->IsChecked();
}

void CNewVersionDlg::OnCheck(wxCommandEvent& event)
{
    TElement<CWindow> source(event);
    if (source)
        source->Check(!source->IsChecked());
    Refresh();
}
