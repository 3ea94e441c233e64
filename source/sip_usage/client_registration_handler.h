// What a registration reports to the application.
#pragma once

#include "sip_usage/handles.h"
#include "sip_usage/sip_message.h"

namespace sipusage {

// Every operation runs on the SIP thread; handles may be kept and used later
// from any thread.
class ClientRegistrationHandler {
public:
    virtual ~ClientRegistrationHandler() = default;

    // A REGISTER was answered with 2xx: the first registration, a refresh the
    // layer sent before expiry, or one asked for with requestRefresh. The
    // layer refreshes again before the granted expiry runs out.
    virtual void onSuccess(ClientRegistrationHandle handle, const SipMessage& response) = 0;

    // The REGISTER that removes bindings (removeMyBindings, removeAll) has its
    // final response, a success or not. When the removal was asked to stop
    // registering, the registration has ended and the handle is no longer
    // valid after this call. Default: nothing.
    virtual void onRemoved(ClientRegistrationHandle handle, const SipMessage& response)
    {
        (void)handle;
        (void)response;
    }

    // A REGISTER failed in a way that may pass: a timeout or transport failure
    // (a response the layer made, IsLocal()) or a response with Retry-After.
    // `retrySeconds` is the Retry-After value, else -1. Returns the seconds to
    // wait before the layer sends the REGISTER again, or -1 to give up, which
    // ends the registration with onFailure. Default: -1.
    virtual int onRequestRetry(ClientRegistrationHandle handle, int retrySeconds, const SipMessage& response)
    {
        (void)handle;
        (void)retrySeconds;
        (void)response;
        return -1;
    }

    // A REGISTER failed for good (including a challenge the credentials do
    // not answer, reported once). The registration has ended; the handle is no
    // longer valid after this call.
    virtual void onFailure(ClientRegistrationHandle handle, const SipMessage& response) = 0;
};

}  // namespace sipusage
