// One invitation candidate of the account service: a name, an e-mail address and the service's answer.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread (the invite dialog), or the worker of the job that writes the request.
class CInvite : public CPersistent {
public:
    // Name, e-mail address and "contact_kavrin"; "status" is only read, never
    // written. The base is not called.
    void Exchange(CPropertyBag& bag, bool save) override;

    bool IsSuccess() const { return status.Get() == "success"; }

    TSetting<wxString> name;
    TSetting<wxString> email;
    // The invitee already uses the product: never invited again.
    TSetting<bool> usesProduct{false};
    // The service's answer for this invitee.
    TSetting<wxString> status;
    // Ticked in the invite dialog; never stored.
    bool selected = false;
};
