// The section "profile": the user's own record and account-service preferences.
#pragma once

#include "foundation/kept_section.h"
#include "foundation/settings_holders.h"

// GUI thread. Reads the preferred account; every other key is kept as read.
class CProfile : public CKeptSection {
public:
    CProfile() : CKeptSection({"account"}) {}
    void Exchange(CPropertyBag& bag, bool save) override;
    // The preferred account's name.
    TSetting<wxString> account;
};
