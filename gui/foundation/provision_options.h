// The section "provision": the provisioning login, remembered only when the user asks.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread.
class CProvisionOptions : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override;

    TSetting<bool> rememberUsernamePassword{false};
    TSetting<wxString> username;
    TPasswordSetting password;
    TSetting<bool> loginAutomatically{false};
};
