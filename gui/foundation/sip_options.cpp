// The section "sip_options".
#include "foundation/sip_options.h"

#include "foundation/debug_log.h"
#include "foundation/property_exchange.h"

void CSIPOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeLong(port, bag, "port", save, 5060);
    ExchangeBool(useRandomPort, bag, "use_random_port", save, false);
    CPersistent::Exchange(bag, save);
}

void CSIPOptions::Apply(bool force)
{
    if (!IsChanged() && !force)
        return;
    Log("SIP options applied.", kLogDetail);
    SetChanged(false);
}
