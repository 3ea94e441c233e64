// Makes the application's dialog set for a request that arrives from outside.
#pragma once

#include <memory>

#include "sip_usage/app_dialog_set.h"

namespace sipusage {

// Called on the SIP thread for every request that creates a dialog set.
class AppDialogSetFactory {
public:
    virtual ~AppDialogSetFactory() = default;
    // Default: a plain AppDialogSet, which answers with the master profile.
    virtual std::shared_ptr<AppDialogSet> createAppDialogSet(UsageManager& manager, const SipMessage& request)
    {
        (void)manager;
        (void)request;
        return std::make_shared<AppDialogSet>();
    }
};

}  // namespace sipusage
