// The section "diagnostics": whether the debug log is on.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

// GUI thread.
class CDiagnosticOptions : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override;
    // Starts or stops the debug log file and sets the log level.
    void Apply(bool force);

    TSetting<bool> enableDebugLog{false};
    // Not stored: the log file's folder, the home folder when empty.
    wxString logFolder;
};
