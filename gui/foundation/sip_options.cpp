// The section "sip_options".
#include "foundation/sip_options.h"

#include "foundation/debug_log.h"
#include "foundation/property_exchange.h"
#include "foundation/text_utils.h"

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

int CSIPOptions::ChooseStartPort() const
{
    if (!useRandomPort.Get())
        return static_cast<int>(port.Get());
    int chosen = RandomRange(kRandomPortLow, kRandomPortHigh);
    if (chosen > kRandomPortHigh || chosen < 0)
        chosen = kRandomPortHigh;
    return chosen;
}
