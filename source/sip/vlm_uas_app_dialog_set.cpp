// The dialog set of a request that arrives from outside.
#include "sip/vlm_uas_app_dialog_set.h"

#include "core/log.h"
#include "sip/vlm_uas_select_handler.h"
#include "sip_usage/sip_message.h"

std::shared_ptr<sipusage::UserProfile> VlmUASAppDialogSet::selectUASUserProfile(const sipusage::SipMessage& request)
{
    KQ_DEBUG("VlmUASAppDialogSet: selecting profile for " << request.Brief());
    if (m_handler)
        return m_handler->SelectUserProfile(request);
    return AppDialogSet::selectUASUserProfile(request);
}
