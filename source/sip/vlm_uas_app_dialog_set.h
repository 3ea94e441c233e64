// The dialog set of a request that arrives from outside: its profile is
// the one the SIP manager picks for the request.
#pragma once

#include "sip_usage/app_dialog_set.h"

class VlmUASSelectHandler;

// Made and asked on the SIP thread; the handler pointer never changes.
class VlmUASAppDialogSet : public sipusage::AppDialogSet {
public:
    // `handler` may be null: the master profile answers then.
    explicit VlmUASAppDialogSet(VlmUASSelectHandler* handler) : m_handler(handler) {}

    std::shared_ptr<sipusage::UserProfile> selectUASUserProfile(const sipusage::SipMessage& request) override;

private:
    VlmUASSelectHandler* m_handler;
};
