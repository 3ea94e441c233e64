// The section "iax_options": the IAX2 port, taken when the engine starts.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread; Apply pushes the section when changed or forced.
class CIAXOptions : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override;
    void Apply(bool force);
    TSetting<long> port{0};
};
