// The section "iax_options".
#include "foundation/iax_options.h"

#include "foundation/debug_log.h"
#include "foundation/property_exchange.h"

void CIAXOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeLong(port, bag, "port", save, 4569);
    CPersistent::Exchange(bag, save);
}

void CIAXOptions::Apply(bool force)
{
    if (!IsChanged() && !force)
        return;
    Log("IAX options applied.", kLogDetail);
    SetChanged(false);
}
