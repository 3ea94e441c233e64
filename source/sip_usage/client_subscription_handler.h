// What a subscription of ours (SUBSCRIBE, or the one a REFER implies)
// reports: its NOTIFYs, retries and its end.
#pragma once

#include "sip_usage/handles.h"
#include "sip_usage/sip_message.h"

namespace sipusage {

// Every operation runs on the SIP thread. Each update must be answered with
// acceptUpdate or rejectUpdate (now or later, from any thread); one left
// unanswered for 30 s gets 500.
class ClientSubscriptionHandler {
public:
    virtual ~ClientSubscriptionHandler() = default;

    // A NOTIFY whose Subscription-State is active. `outOfOrder` is true when
    // it arrived before the 2xx to our SUBSCRIBE.
    virtual void onUpdateActive(ClientSubscriptionHandle handle, const SipMessage& notify, bool outOfOrder) = 0;
    // A NOTIFY whose Subscription-State is pending.
    virtual void onUpdatePending(ClientSubscriptionHandle handle, const SipMessage& notify, bool outOfOrder) = 0;
    // A NOTIFY with a Subscription-State this layer does not know.
    virtual void onUpdateExtension(ClientSubscriptionHandle handle, const SipMessage& notify, bool outOfOrder) = 0;
    // The first NOTIFY of the subscription, before its update. Default: nothing.
    virtual void onNewSubscription(ClientSubscriptionHandle handle, const SipMessage& notify)
    {
        (void)handle;
        (void)notify;
    }
    // A SUBSCRIBE or refresh failed in a way that may pass (a local timeout or
    // transport failure, 408, 480, 5xx, or a response with Retry-After).
    // `retrySeconds` is the Retry-After value, else -1. Returns the seconds to
    // wait before the layer subscribes again, or -1 to give up (onTerminated
    // follows). Default: -1.
    virtual int onRequestRetry(ClientSubscriptionHandle handle, int retrySeconds, const SipMessage& response)
    {
        (void)handle;
        (void)retrySeconds;
        (void)response;
        return -1;
    }
    // The subscription ended: a NOTIFY saying terminated (already answered
    // 200; its reason is in Subscription-State), a failure response to
    // SUBSCRIBE, or no message when it ended here (end, no NOTIFY after the
    // 2xx, expiry). The handle is no longer valid after this call.
    virtual void onTerminated(ClientSubscriptionHandle handle, const SipMessage* message) = 0;
};

}  // namespace sipusage
