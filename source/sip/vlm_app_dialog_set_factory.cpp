// Makes the dialog set of every request that arrives from outside.
#include "sip/vlm_app_dialog_set_factory.h"

#include "core/log.h"
#include "sip/vlm_uas_app_dialog_set.h"
#include "sip_usage/sip_message.h"

std::shared_ptr<sipusage::AppDialogSet> VlmAppDialogSetFactory::createAppDialogSet(
    sipusage::UsageManager& manager, const sipusage::SipMessage& request)
{
    (void)manager;
    KQ_DEBUG("VlmAppDialogSetFactory: new set for " << request.Brief());
    return std::make_shared<VlmUASAppDialogSet>(m_handler);
}
