// The choice among the accounts (the main window's account chooser, the contact editor's).
#pragma once

#include "skin/combo_ptr.h"

class CAccounts;

// GUI thread; a member of its window.
class CAccountCombo : public CComboPtr {
public:
    using CComboPtr::CComboPtr;

    // One item per account name in list order; with `withDefault` a separator
    // (only after accounts) and the language text "Use.Default.Account" with an
    // empty value, which the owners read as the default account. An empty
    // `selected` selects the first item, any other is shown as the text.
    void Fill(const CAccounts& accounts, const wxString& selected, bool withDefault);
};
