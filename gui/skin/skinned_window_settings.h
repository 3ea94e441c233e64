// Process-wide values the skinned windows consult: the in-place editing flag
// and the keep-above option of the phone model. GUI thread.
#pragma once

#include <functional>

// Set while an in-place editor or a combo's drop-down list is open, so that
// Enter and Escape there do not act on the dialog.
void SetInPlaceEditing(bool editing);
bool IsInPlaceEditing();

// The phone model plugs in its general option always_on_top while it exists;
// without it new skinned windows leave keep-above as it is.
void SetAlwaysOnTopOption(std::function<bool()> option);
// Whether there is an option, and its value in `above`.
bool GetAlwaysOnTopOption(bool& above);
