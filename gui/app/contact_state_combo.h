// The presence chooser (the main window's status, the profile editor's).
#pragma once

#include "skin/combo_ptr.h"

// GUI thread; a member of its window. Shows a state with
// SetText(GetPresenceStateText(state)) and reads one back with
// GetPresenceState(GetValue(false)).
class CContactStateCombo : public CComboPtr {
public:
    // The states in the status menu's order, each with its picture.
    CContactStateCombo(CWindow* root, const wxString& textName, const wxString& buttonName);
};
