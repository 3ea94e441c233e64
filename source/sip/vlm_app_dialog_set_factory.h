// Makes the dialog set of every request that arrives from outside, so that
// the SIP manager chooses the account profile that answers it.
#pragma once

#include <memory>

#include "sip_usage/app_dialog_set_factory.h"

class VlmUASSelectHandler;

// Runs on the SIP thread; the handler pointer never changes.
class VlmAppDialogSetFactory : public sipusage::AppDialogSetFactory {
public:
    explicit VlmAppDialogSetFactory(VlmUASSelectHandler* handler) : m_handler(handler) {}

    std::shared_ptr<sipusage::AppDialogSet> createAppDialogSet(sipusage::UsageManager& manager,
                                                               const sipusage::SipMessage& request) override;

private:
    VlmUASSelectHandler* m_handler;
};
