// Pager-mode MESSAGEs that arrive outside any dialog.
#pragma once

#include "sip_usage/handles.h"
#include "sip_usage/sip_message.h"

namespace sipusage {

// Runs on the SIP thread.
class ServerPagerMessageHandler {
public:
    virtual ~ServerPagerMessageHandler() = default;
    // A MESSAGE arrived: answer through the handle (accept, reject), now or
    // later from any thread; one left unanswered for 30 s gets 500.
    virtual void onMessageArrived(ServerPagerMessageHandle handle, const SipMessage& message) = 0;
};

}  // namespace sipusage
