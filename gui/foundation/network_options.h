// The section "network": DiffServ code points of signalling and media (-1: none).
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread; Apply pushes the section when changed or forced.
class CNetworkOptions : public CPersistent {
public:
    struct DscpChoice {
        const char* label;
        int value;
    };
    // The 22 choices the options page offers, in its order.
    static const DscpChoice kDscpTable[22];
    // The options page's entry for a stored value: the first with that value, -1 when none.
    static int DscpIndex(long value);

    void Exchange(CPropertyBag& bag, bool save) override;
    void Apply(bool force);
    TSetting<long> signalDscp{0};
    TSetting<long> mediaDscp{0};
};
