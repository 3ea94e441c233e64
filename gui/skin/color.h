// The skin tag Color: a fill of one colour.
#pragma once

#include "skin/erase.h"

// GUI thread; complete once built.
class CColor : public CErase {
public:
    // Adds color, the fill colour (none when absent: nothing is filled).
    CColor(CSkin* skin, CPropertyBag* node);

    // The control's background becomes the fill colour (the toolkit's default for none).
    void ApplyTo(wxWindow* control) override;
};
