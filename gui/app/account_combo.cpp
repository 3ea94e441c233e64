// The account chooser.
#include "app/account_combo.h"

#include "foundation/accounts.h"
#include "foundation/localisation.h"

// Rebuilds the account menu from scratch and then sets the shown choice, so a refill leaves no old
// items behind.
void CAccountCombo::Fill(const CAccounts& accounts, const wxString& selected, bool withDefault)
{
    Clear();
    for (size_t i = 0; i < accounts.GetCount(); ++i)
        AddText(accounts.Item(i)->GetName());
    if (withDefault) {
        if (GetCount() > 0)
            AddText(wxString());
        // The tab ends the label and leaves the value after it empty.
        AddText(::GetText("Use.Default.Account") + "\t");
    }
    if (selected.empty())
        SetSelection(0);
    else
        SetText(selected);
}
