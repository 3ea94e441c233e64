// The presence chooser.
#include "app/contact_state_combo.h"

#include "app/presence_states.h"

// Fills the presence menu once, at construction, from the shared status order; a separator marker
// becomes an empty text, another state a labelled picture.
CContactStateCombo::CContactStateCombo(CWindow* root, const wxString& textName, const wxString& buttonName)
    : CComboPtr(root, textName, buttonName)
{
    for (long state : GetStatusMenuOrder())
        if (state == kStatusSeparator)
            AddText(wxString());
        else
            AddItem(GetPresenceStateText(state), wxString(), GetPresenceStatePicture(state));
}
