// The eight presence states by name and picture, and the order the status chooser lists them in.
#pragma once

#include <wx/string.h>

#include <span>

#include "foundation/contact_state.h"

// The state's English name ("Online", "On the phone" ...); the names are the
// notes of published presence, so they are never translated. Empty for a value
// that names no state.
wxString GetPresenceStateText(long state);
// The state whose name is exactly `name` (case and blanks count); any other
// text, the empty one included, is "Online".
ContactState GetPresenceState(const wxString& name);
// A contact's state from a received presence: "Offline" unless `online`,
// whatever the note says; else the state the note names.
ContactState GetPeerPresence(bool online, const wxString& note);
// The picture of the state in the skin ("Icon.Status.Online.png" ...); empty for no state.
wxString GetPresenceStatePicture(long state);

// The status chooser's items in order: a state, or kStatusSeparator.
inline constexpr long kStatusSeparator = -1;
std::span<const long> GetStatusMenuOrder();
