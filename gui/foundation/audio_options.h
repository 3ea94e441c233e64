// The section "audio": devices, volumes and sounds.
#pragma once

#include "foundation/kept_section.h"

// GUI thread. Kept as read until the audio settings are handled.
class CAudioOptions : public CKeptSection {};
