// The online-service account: filled from the account service's sign-in reply, never stored in Config.xml.
#pragma once

#include "foundation/account.h"

// GUI thread; held by the settings root.
class CSpecialAcc : public CAccount {
public:
    // The account keys; a load also reads the three keys below, a save writes none of them.
    void Exchange(CPropertyBag& bag, bool save) override;
    bool IsServiceAccount() const override { return true; }
    // Configured once sign-in named it.
    bool IsConfigured() const { return !name.Get().empty(); }

    TSetting<wxString> country;
    TSetting<wxString> xcapContact;
    TSetting<wxString> xcapPresence;
};
