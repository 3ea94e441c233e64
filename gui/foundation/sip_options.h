// The section "sip_options": the SIP port, or a random one, taken when the engine starts.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread; Apply pushes the section when changed or forced.
class CSIPOptions : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override;
    void Apply(bool force);
    TSetting<long> port{0};
    TSetting<bool> useRandomPort{false};
};
