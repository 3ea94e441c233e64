// The online-service account.
#include "foundation/special_acc.h"

#include "foundation/property_exchange.h"

void CSpecialAcc::Exchange(CPropertyBag& bag, bool save)
{
    CAccount::Exchange(bag, save);
    if (save)
        return;
    ExchangeString(country, bag, "country", save, "");
    ExchangeString(xcapContact, bag, "xcap_contact", save, "");
    ExchangeString(xcapPresence, bag, "xcap_presence", save, "");
}
