// The section "chat": how a new instant message announces itself.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread; read where a message arrives.
class CChatOptions : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override;

    TSetting<bool> playSound{false};
    TSetting<bool> blinkWindow{false};
};
