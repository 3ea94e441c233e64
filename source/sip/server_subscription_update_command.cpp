// Sends a NOTIFY with a new document on a subscription others hold on us.
#include "sip/server_subscription_update_command.h"

#include "sip_usage/server_subscription.h"

namespace vlm {

void ServerSubscriptionUpdateCommand::executeCommand()
{
    if (m_handle.isValid() && m_body)
        m_handle->update(*m_body);
}

}  // namespace vlm
