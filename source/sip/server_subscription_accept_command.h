// The GUI's acceptance of a watcher's subscription, carried to the SIP thread.
#pragma once

#include "core/common_command.h"
#include "sip_usage/handles.h"

namespace vlm {

// Made on the GUI thread, run once on the SIP thread.
class ServerSubscriptionAcceptCommand : public CommonCommand {
public:
    ServerSubscriptionAcceptCommand(sipusage::ServerSubscriptionHandle handle, int statusCode)
        : m_handle(std::move(handle)), m_statusCode(statusCode)
    {
    }
    // Answers the SUBSCRIBE with the code (the subscription becomes active);
    // nothing once the subscription has ended.
    void executeCommand() override;

private:
    sipusage::ServerSubscriptionHandle m_handle;
    int m_statusCode;
};

}  // namespace vlm
