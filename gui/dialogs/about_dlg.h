// The about box: the skin's texts and the program's credits, whose links open in the browser.
#pragma once

#include <wx/html/htmlwin.h>

#include "skin/skinned_dlg.h"

// The credits shown in "About.Libraries": who made the program, then the
// notices of the libraries this build links. {program}, {company} and
// {contact} are expanded when the box is made.
extern const char* const kAboutCredits;

inline constexpr int kCommandResetCertificate = 1203;

// GUI thread only.
class CAboutDlg : public CSkinnedDlg {
public:
    // Takes `skin` (a copy of "Dialog.About").
    CAboutDlg(CWindow* skin, wxWindow* parent);

    void OnLink(wxHtmlLinkEvent& event);
    void OnResetCertificate(wxCommandEvent& event);
    wxHtmlWindow* GetCredits() const { return m_credits; }

private:
    wxHtmlWindow* m_credits = nullptr;  // a child of the dialog, may be null
};
