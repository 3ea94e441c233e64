// The section "profile".
#include "foundation/profile.h"

#include "foundation/property_exchange.h"

void CProfile::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeString(account, bag, "account", save, "");
    CKeptSection::Exchange(bag, save);
}
