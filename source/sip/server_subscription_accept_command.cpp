// Sends the acceptance of a watcher's subscription.
#include "sip/server_subscription_accept_command.h"

#include "sip_usage/server_subscription.h"

namespace vlm {

void ServerSubscriptionAcceptCommand::executeCommand()
{
    if (m_handle.isValid())
        m_handle->accept(m_statusCode);
}

}  // namespace vlm
