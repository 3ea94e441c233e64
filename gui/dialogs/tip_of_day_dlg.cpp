// The tip of the day.
#include "dialogs/tip_of_day_dlg.h"

#include "dialogs/wizard_dlg.h"
#include "foundation/general_options.h"
#include "foundation/localisation.h"
#include "foundation/property_exchange.h"
#include "foundation/text_utils.h"
#include "skin/element_ref.h"
#include "skin/window.h"

// Shows a random tip in a skinned dialog and draws another on each Next. The constructor finds the
// check once and keeps the pointer, which ExchangeOptions uses to carry the option one way or the
// other. A click on the check changes only the element; the options see it when ExchangeOptions is
// called with toControls false.
CTipOfDayDlg::CTipOfDayDlg(CWindow* skin, wxWindow* parent)
    : CSkinnedDlg(skin, parent, wxID_ANY, wxEmptyString, wxNO_BORDER | wxFRAME_SHAPED)
{
    Bind(wxEVT_BUTTON, &CTipOfDayDlg::OnNext, this, kCommandWizardNext);
    Bind(wxEVT_BUTTON, &CTipOfDayDlg::OnCheck, this, kCommandSpecialCheck);
    m_check = GetSkin()->FindChild("Check.TipOfDay");
    ShowRandomTip();
}

void CTipOfDayDlg::ExchangeOptions(CGeneralOptions& options, bool toControls)
{
    bool show = options.showTipOfDay.Get();
    ExchangeSkinCheck(show, m_check, toControls);
    if (!toControls)
        options.showTipOfDay = show;
}

void CTipOfDayDlg::ShowTip(int index)
{
    m_currentTip = index;
    TElement<CWindow>(GetSkin(), "TipOfDay.Normal", GetTip(index));
}

void CTipOfDayDlg::ShowRandomTip()
{
    int count = GetTipCount();
    // Without tips the text the skin came with stays.
    if (count <= 0)
        return;
    // The loop below could not end with one tip: 0 is the only draw and may already be current.
    if (count == 1) {
        ShowTip(0);
        return;
    }
    int index;
    // With three tips and tip 1 current, a draw of 1 is repeated and 0 or 2 is taken.
    do
        index = RandomRange(0, count - 1);
    while (index == m_currentTip);
    ShowTip(index);
}

void CTipOfDayDlg::OnNext(wxCommandEvent& /*event*/)
{
    ShowRandomTip();
    Refresh(true);
}

void CTipOfDayDlg::OnCheck(wxCommandEvent& event)
{
    TElement<CWindow> source(event);
    if (!source)
        return;
    source->Check(!source->IsChecked());
    source->Refresh(this, false);
}
