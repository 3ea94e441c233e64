// The section "fax": whether faxes are accepted and where received ones go.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread.
class CFaxOptions : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override;
    void Apply(bool force);

    TSetting<bool> faxEnabled{false};
    TSetting<wxString> destinationFolder;
    TSetting<wxString> customCommand;
    TSetting<bool> automaticDisplay{false};
    TSetting<bool> automaticPrint{false};
};
