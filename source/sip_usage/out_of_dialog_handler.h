// Requests outside any dialog: answers to our own, and those that arrive.
#pragma once

#include "sip_usage/handles.h"
#include "sip_usage/sip_message.h"

namespace sipusage {

// Every operation runs on the SIP thread.
class OutOfDialogHandler {
public:
    virtual ~OutOfDialogHandler() = default;

    // The final 2xx to a request made with makeOutOfDialogRequest. Default: nothing.
    virtual void onSuccess(ClientOutOfDialogReqHandle handle, const SipMessage& response)
    {
        (void)handle;
        (void)response;
    }
    // Its final failure (or a local timeout). Default: nothing.
    virtual void onFailure(ClientOutOfDialogReqHandle handle, const SipMessage& response)
    {
        (void)handle;
        (void)response;
    }

    // A request of a method this handler was added for. The handler answers
    // through the handle (accept, reject, answerOptions), now or later from
    // any thread; a request left unanswered for 30 s gets 500. Default: the
    // standard answer for OPTIONS, 405 for anything else.
    virtual void onReceivedRequest(ServerOutOfDialogReqHandle handle, const SipMessage& request);
};

}  // namespace sipusage
