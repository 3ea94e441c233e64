// The section "fax".
#include "foundation/fax_options.h"

#include "bindings/engine_table.h"
#include "foundation/debug_log.h"
#include "foundation/property_exchange.h"

void CFaxOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeBool(faxEnabled, bag, "fax_enabled", save, true);
    ExchangeString(destinationFolder, bag, "destination_folder", save, "");
    ExchangeString(customCommand, bag, "custom_command", save, "");
    ExchangeBool(automaticDisplay, bag, "automatic_display", save, true);
    ExchangeBool(automaticPrint, bag, "automatic_print", save, true);
    CPersistent::Exchange(bag, save);
}

void CFaxOptions::Apply(bool force)
{
    if (!IsChanged() && !force)
        return;
    EngineApi().SetFaxEnabled(faxEnabled.Get() ? 1 : 0);
    Log("Fax options applied.", kLogDetail);
    SetChanged(false);
}
