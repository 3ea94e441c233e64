// The section "sip_options": the SIP port, or a random one, taken when the engine starts.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread; Apply pushes the section when changed or forced.
class CSIPOptions : public CPersistent {
public:
    // Random start ports: uniform within this range.
    static constexpr int kRandomPortLow = 32000;
    static constexpr int kRandomPortHigh = 65000;

    void Exchange(CPropertyBag& bag, bool save) override;
    void Apply(bool force);
    // The port the engine starts on: the stored one, or a fresh random one.
    int ChooseStartPort() const;

    TSetting<long> port{0};
    TSetting<bool> useRandomPort{false};
};
