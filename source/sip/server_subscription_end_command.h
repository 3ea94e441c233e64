// The end of a subscription others hold on us, carried to the SIP thread.
#pragma once

#include <memory>

#include "core/common_command.h"
#include "sip_usage/handles.h"
#include "sip_usage/message_body.h"
#include "sip_usage/server_subscription.h"

namespace vlm {

// Made on any thread, run once on the SIP thread.
class ServerSubscriptionEndCommand : public CommonCommand {
public:
    // `body` may be null: the final NOTIFY then carries none.
    ServerSubscriptionEndCommand(sipusage::ServerSubscriptionHandle handle,
                                 sipusage::ServerSubscription::TerminateReason reason,
                                 std::unique_ptr<sipusage::MessageBody> body)
        : m_handle(std::move(handle)), m_reason(reason), m_body(std::move(body))
    {
    }
    // Sends the final NOTIFY with the reason; nothing once the subscription has ended.
    void executeCommand() override;

private:
    sipusage::ServerSubscriptionHandle m_handle;
    sipusage::ServerSubscription::TerminateReason m_reason;
    std::unique_ptr<sipusage::MessageBody> m_body;
};

}  // namespace vlm
