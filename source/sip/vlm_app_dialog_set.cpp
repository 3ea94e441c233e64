// The dialog set of a request the SIP side sends itself.
#include "sip/vlm_app_dialog_set.h"

#include "core/log.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/user_profile.h"

VlmAppDialogSet::VlmAppDialogSet(std::shared_ptr<sipusage::UserProfile> profile)
    : AppDialogSet(profile), m_fixedProfile(std::move(profile))
{
}

std::shared_ptr<sipusage::UserProfile> VlmAppDialogSet::selectUASUserProfile(const sipusage::SipMessage& request)
{
    KQ_DEBUG("VlmAppDialogSet: fixed profile for " << request.Brief());
    return m_fixedProfile;
}
