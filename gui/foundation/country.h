// One country of the account service's list.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread.
class CCountry : public CPersistent {
public:
    // The base is not called.
    void Exchange(CPropertyBag& bag, bool save) override;

    TSetting<long> id{0};
    TSetting<wxString> iso;
    TSetting<wxString> name;
};
