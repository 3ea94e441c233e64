// The section "diagnostics".
#include "foundation/diagnostic_options.h"

#include <wx/utils.h>

#include "foundation/debug_log.h"
#include "foundation/localisation.h"
#include "foundation/property_exchange.h"

void CDiagnosticOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeBool(enableDebugLog, bag, "enable_debug_log", save, false);
    CPersistent::Exchange(bag, save);
}

void CDiagnosticOptions::Apply(bool force)
{
    if (!IsChanged() && !force)
        return;
    if (enableDebugLog.Get()) {
        StartFileLogging(logFolder.empty() ? wxGetHomeDir() : logFolder);
        SetLogLevel(kLogDetail);
        Log(GetText("log_started"), kLogAlways);
    } else {
        StopFileLogging();
        SetLogLevel(kLogAlways);
    }
    Log("Diagnostics options applied.", kLogDetail);
    SetChanged(false);
}
