// One of a person's services: a mail, social-network or instant-messaging account.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread (the web-service jobs exchange copies in their own documents).
// Keys equal to their defaults are left out of a saved element; "flag" is always written.
class CService : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override;
    // The same keys; with `plainSecret` the secret is written and read as
    // plain text (resource-lists entries, whose peers expect it so).
    void ExchangeKeys(CPropertyBag& bag, bool save, bool plainSecret);
    // The service element of account-service requests and replies: type,
    // name, login and secret (plain), every one written on every save.
    void ExchangeRequest(CPropertyBag& bag, bool save);

    TSetting<bool> flag{false};
    TSetting<wxString> type;
    TSetting<wxString> name;
    TSetting<wxString> logo;  // a Base64 picture
    TSetting<wxString> login;
    TPasswordSetting secret;
    TSetting<long> maxInvites{0};
    TSetting<long> priority{0};
};
