// What a publication of ours (PUBLISH, RFC 3903) reports.
#pragma once

#include "sip_usage/handles.h"
#include "sip_usage/sip_message.h"

namespace sipusage {

// Every operation runs on the SIP thread.
class ClientPublicationHandler {
public:
    virtual ~ClientPublicationHandler() = default;

    // A PUBLISH (first, update or refresh) was answered 2xx; the layer keeps
    // the SIP-ETag and refreshes before expiry.
    virtual void onSuccess(ClientPublicationHandle handle, const SipMessage& response) = 0;
    // The removing PUBLISH (Expires 0) has its final response, success or
    // not; the publication has ended and the handle is no longer valid after this call.
    virtual void onRemove(ClientPublicationHandle handle, const SipMessage& response) = 0;
    // A PUBLISH failed for good; the publication has ended and the handle is
    // no longer valid after this call.
    virtual void onFailure(ClientPublicationHandle handle, const SipMessage& response) = 0;
    // A PUBLISH failed in a way that may pass (a local timeout or transport
    // failure, or a response with Retry-After). Returns the seconds to wait
    // before the layer sends it again, or -1 to give up (onFailure follows).
    // Default: -1.
    virtual int onRequestRetry(ClientPublicationHandle handle, int retrySeconds, const SipMessage& response)
    {
        (void)handle;
        (void)retrySeconds;
        (void)response;
        return -1;
    }
};

}  // namespace sipusage
