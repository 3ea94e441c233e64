// A new document for a subscription others hold on us, carried to the SIP thread.
#pragma once

#include <memory>

#include "core/common_command.h"
#include "sip_usage/handles.h"
#include "sip_usage/message_body.h"

namespace vlm {

// Made on any thread, run once on the SIP thread.
class ServerSubscriptionUpdateCommand : public CommonCommand {
public:
    ServerSubscriptionUpdateCommand(sipusage::ServerSubscriptionHandle handle,
                                    std::shared_ptr<const sipusage::MessageBody> body)
        : m_handle(std::move(handle)), m_body(std::move(body))
    {
    }
    // Sends a NOTIFY carrying the body; nothing once the subscription has ended.
    void executeCommand() override;

private:
    sipusage::ServerSubscriptionHandle m_handle;
    std::shared_ptr<const sipusage::MessageBody> m_body;
};

}  // namespace vlm
