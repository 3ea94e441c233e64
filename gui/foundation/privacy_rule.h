// Whether the user blocks one party and whether the user is invisible to it.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread.
class CPrivacyRule : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override;

    const wxString& GetPhone() const { return phone; }
    bool GetBlocked() const { return blocked; }
    void SetBlocked(bool value) { blocked = value; }
    bool GetInvisible() const { return invisible; }
    void SetInvisible(bool value) { invisible = value; }

    // The party's number or address as it was given when the rule was made.
    TSetting<wxString> phone;
    // Its instant messages are refused.
    TSetting<bool> blocked{false};
    // Its presence subscriptions are refused.
    TSetting<bool> invisible{false};
};
