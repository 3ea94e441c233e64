// An account template: a provider's account before the user has one.
#pragma once

#include "foundation/account_tech.h"
#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread. Read from Provider.xml beside the executable or from a
// downloaded provider directory; the account wizard makes accounts of it.
class CAccountInfo : public CPersistent {
public:
    // The file of the one template a distributor ships, and its root.
    static constexpr const char* kFileName = "Provider.xml";
    static constexpr const char* kRootName = "account";

    void Exchange(CPropertyBag& bag, bool save) override;

    // True for an empty filter, else when the name in lower case contains it
    // (the caller lower-cases the filter).
    bool MatchesFilter(const wxString& filter) const;

    AccountTech GetTech() const { return tech.GetEnum(); }
    const wxString& GetName() const { return name; }
    const wxString& GetHost() const { return host; }
    bool GetUseOutboundProxy() const { return useOutboundProxy; }
    const wxString& GetContext() const { return context; }
    const wxString& GetUsername() const { return username; }
    const wxString& GetPassword() const { return password; }
    const wxString& GetAuthenticationUsername() const { return authenticationUsername; }
    const wxString& GetTestPhone() const { return testPhone; }

    TEnumSetting<AccountTech> tech{kTechAny};
    TSetting<wxString> name;
    // The server (for IAX2 the account's host).
    TSetting<wxString> host;
    TSetting<bool> useOutboundProxy{false};
    // The IAX2 context or SIP domain.
    TSetting<wxString> context;
    TSetting<wxString> username;
    TPasswordSetting password;
    TSetting<wxString> authenticationUsername;
    // The number the wizard dials to test the new account.
    TSetting<wxString> testPhone;
};
