// The invitation candidates of one account-service reply, and the invitation request built from them.
#pragma once

#include "foundation/invite.h"
#include "foundation/property_array.h"

// Same thread as its items. Items are the elements "contact".
class CInvites : public TPropertyArray<CInvite> {
public:
    void Exchange(CPropertyBag& bag, bool save) override { ExchangeItems(bag, "contact", save); }

    // One "contact" element per invitee to invite into `contacts` (the
    // request's "contacts" element): the selected ones, or all with `all`,
    // but never one who already uses the product.
    void WriteInvitation(CPropertyBag& contacts, bool all);
    // The invitees the service answered with "success".
    size_t CountSucceeded() const;
};
