// One invitation candidate of the account service.
#include "foundation/invite.h"

#include "foundation/property_exchange.h"

void CInvite::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeString(name, bag, "contact_name", save, "");
    ExchangeString(email, bag, "contact_email", save, "");
    ExchangeBool(usesProduct, bag, "contact_kavrin", save, false);
    if (!save)
        ExchangeString(status, bag, "status", save, "");
}
