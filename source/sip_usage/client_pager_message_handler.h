// The results of our pager-mode MESSAGEs, one per page, in the order the
// pages were given.
#pragma once

#include "sip_usage/handles.h"
#include "sip_usage/message_body.h"
#include "sip_usage/sip_message.h"

namespace sipusage {

// Every operation runs on the SIP thread.
class ClientPagerMessageHandler {
public:
    virtual ~ClientPagerMessageHandler() = default;
    // The oldest page still out was answered 2xx.
    virtual void onSuccess(ClientPagerMessageHandle handle, const SipMessage& response) = 0;
    // It failed (or timed out); `body` is what it carried.
    virtual void onFailure(ClientPagerMessageHandle handle, const SipMessage& response, const MessageBody& body) = 0;
};

}  // namespace sipusage
