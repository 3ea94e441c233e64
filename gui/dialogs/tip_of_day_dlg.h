// The tip of the day: a random tip of the language file, "Next" for another, and the switch
// that carries the option show_tip_of_day.
#pragma once

#include "skin/skinned_dlg.h"

class CGeneralOptions;

// GUI thread only. The current tip is an index into the language file's tips.
class CTipOfDayDlg : public CSkinnedDlg {
public:
    // Takes `skin` (a copy of "Dialog.TipOfDay") and shows a random tip.
    CTipOfDayDlg(CWindow* skin, wxWindow* parent);

    // show_tip_of_day to the check "Check.TipOfDay" (`toControls`) or back.
    void ExchangeOptions(CGeneralOptions& options, bool toControls);
    void ShowTip(int index);
    // Another tip than the current one when there are two or more; the only one when there is one.
    void ShowRandomTip();
    int GetCurrentTip() const { return static_cast<int>(m_currentTip); }

    void OnNext(wxCommandEvent& event);
    void OnCheck(wxCommandEvent& event);

private:
    int64_t m_currentTip = 0;
    CWindow* m_check = nullptr;  // element of the skin tree, may be null
};
