// One country of the account service's list.
#include "foundation/country.h"

#include "foundation/property_exchange.h"

void CCountry::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeLong(id, bag, "id", save, 0);
    ExchangeString(iso, bag, "iso", save, "");
    ExchangeString(name, bag, "name", save, "");
}
