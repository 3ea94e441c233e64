// The notice of a newer version: its download link and the switch that silences it for a week.
#pragma once

#include "skin/skinned_dlg.h"

// "Check.Next.Week" toggles itself.
inline constexpr int kCommandCheckNextWeek = 1216;

// GUI thread only. Ends with 5100 (install now) or 5101; the link opens without ending it.
class CNewVersionDlg : public CSkinnedDlg {
public:
    // Takes `skin` (a copy of "Dialog.New.Version"); the text above the link is
    // loaded again so it shows the version tags the update check has set.
    CNewVersionDlg(CWindow* skin, wxWindow* parent, const wxString& url, bool nextWeekChecked);

    bool IsCheckNextWeek() const;
    void OnCheck(wxCommandEvent& event);
};
