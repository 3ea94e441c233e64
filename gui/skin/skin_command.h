// One entry of the skin's command table: an event name, its command id and its accelerator.
#pragma once

#include <wx/string.h>

#include <cstdint>

// Modifier bits of an accelerator (the toolkit's accelerator flag values).
enum SkinModifier : int64_t { kSkinAlt = 1, kSkinCtrl = 2, kSkinShift = 4 };

// A plain record owned by the skin; GUI thread.
struct CSkinCommand {
    int32_t id = 0;
    wxString name;
    int64_t keyCode = 0;  // a toolkit key code; 0 for no accelerator
    int64_t modifiers = 0;
};
