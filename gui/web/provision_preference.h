// How provisioning authenticates: the "options" element of Provision.xml.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread.
class CProvisionPreference : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override;

    // Send HTTP credentials with the fetch.
    TSetting<bool> useAuthentication{false};
    // Provisioning runs at start-up only when this is set.
    TSetting<bool> userInputAuthentication{false};
    // The next three are carried in the file; nothing depends on them.
    TSetting<wxString> authenticationType;
    TSetting<long> refreshRate{0};
    TSetting<wxString> addressbookUrl;
    // Put in place of "[user]" in the URLs; the HTTP user unless the login is remembered.
    TSetting<wxString> user;
    // Its digest replaces "[pass]"; the HTTP password unless the login is remembered.
    // Plain in this file, which the program only reads.
    TSetting<wxString> password;
};
