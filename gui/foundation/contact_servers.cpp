// The section "contact_servers".
#include "foundation/contact_servers.h"

#include "foundation/property_exchange.h"

void CContactServers::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeBool(persistLocal, bag, "persist_local", save, true);
    ExchangeBool(persistKavrin, bag, "persist_kavrin", save, true);
    server.ExchangeChild(bag, "server", save);
}
