// What a subscription others hold on us reports: a new subscriber, its
// refreshes and the end.
#pragma once

#include "sip_usage/handles.h"
#include "sip_usage/sip_message.h"

namespace sipusage {

// Every operation runs on the SIP thread.
class ServerSubscriptionHandler {
public:
    virtual ~ServerSubscriptionHandler() = default;

    // A SUBSCRIBE for this handler's event package opened a subscription:
    // answer with accept or reject (now or later, from any thread), then
    // send NOTIFYs with neutralNotify or update. A SUBSCRIBE left unanswered
    // for 30 s gets 500.
    virtual void onNewSubscription(ServerSubscriptionHandle handle, const SipMessage& subscribe) = 0;
    // A refreshing SUBSCRIBE arrived; the layer answered it 200. Default:
    // neutralNotify (a NOTIFY with the state and no body).
    virtual void onRefresh(ServerSubscriptionHandle handle, const SipMessage& subscribe);
    // The subscription ended: the subscriber ended it, it expired, a NOTIFY
    // was answered 481 or timed out, or end() finished. The handle is no
    // longer valid after this call.
    virtual void onTerminated(ServerSubscriptionHandle handle) = 0;
    // A NOTIFY of ours got a failure response other than 481. Default: nothing.
    virtual void onNotifyRejected(ServerSubscriptionHandle handle, const SipMessage& response)
    {
        (void)handle;
        (void)response;
    }
};

}  // namespace sipusage
