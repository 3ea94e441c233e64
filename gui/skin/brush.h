// The skin tag Brush: a fill with a picture of the skin as its pattern.
#pragma once

#include "skin/erase.h"

// GUI thread; complete once built (the picture is read in the constructor).
class CBrush : public CErase {
public:
    // Adds file, the picture; used at its stored size, whatever the skin's
    // scale. A picture that does not load leaves the brush unset.
    CBrush(CSkin* skin, CPropertyBag* node);
};
