// Ends a subscription others hold on us with the reason the owner chose.
#include "sip/server_subscription_end_command.h"

namespace vlm {

void ServerSubscriptionEndCommand::executeCommand()
{
    if (!m_handle.isValid())
        return;
    m_handle->end(m_reason, m_body ? *m_body : sipusage::MessageBody());
}

}  // namespace vlm
