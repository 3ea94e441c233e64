// The choice among the contacts (the forward target of the auto-answer dialog).
#pragma once

#include "skin/combo_ptr.h"

class CContacts;

// GUI thread; a member of its window.
class CContactCombo : public CComboPtr {
public:
    using CComboPtr::CComboPtr;

    // One item per contact in list order: "name (phone)" in the menu, the
    // phone as the value; the first one selected.
    void Fill(const CContacts& contacts);
};
