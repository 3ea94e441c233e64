// The dialog set of a request the SIP side sends itself (a call, a
// transfer's INVITE, a registration): it keeps the account's profile alive
// for as long as the dialog set lives, also after the account is removed.
#pragma once

#include <memory>

#include "sip_usage/app_dialog_set.h"

// Made on any thread, asked on the SIP thread; the profile never changes.
class VlmAppDialogSet : public sipusage::AppDialogSet {
public:
    explicit VlmAppDialogSet(std::shared_ptr<sipusage::UserProfile> profile);

    std::shared_ptr<sipusage::UserProfile> selectUASUserProfile(const sipusage::SipMessage& request) override;

private:
    const std::shared_ptr<sipusage::UserProfile> m_fixedProfile;
};
