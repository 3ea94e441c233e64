// The section "network".
#include "foundation/network_options.h"

#include "bindings/engine_table.h"
#include "foundation/debug_log.h"
#include "foundation/property_exchange.h"

const CNetworkOptions::DscpChoice CNetworkOptions::kDscpTable[22] = {
    {"----", -1}, {"CS0", 0},   {"CS1", 8},   {"CS2", 16},  {"CS3", 24},  {"CS4", 32},  {"CS5", 40},  {"CS6", 48},
    {"CS7", 56},  {"AF11", 10}, {"AF12", 12}, {"AF13", 14}, {"AF21", 18}, {"AF22", 20}, {"AF23", 22}, {"AF31", 26},
    {"AF32", 28}, {"AF33", 30}, {"AF41", 34}, {"AF42", 36}, {"AF43", 38}, {"EF", 46},
};

int CNetworkOptions::DscpIndex(long value)
{
    for (int i = 0; i < 22; ++i)
        if (kDscpTable[i].value == value)
            return i;
    return -1;
}

void CNetworkOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeLong(signalDscp, bag, "signal_dscp", save, 0);
    ExchangeLong(mediaDscp, bag, "media_dscp", save, 0);
    CPersistent::Exchange(bag, save);
}

void CNetworkOptions::Apply(bool force)
{
    if (!IsChanged() && !force)
        return;
    EngineApi().SetMediaDscp(static_cast<int>(mediaDscp.Get()));
    EngineApi().SetSignalDscp(static_cast<int>(signalDscp.Get()));
    Log("Network options applied.", kLogDetail);
    SetChanged(false);
}
