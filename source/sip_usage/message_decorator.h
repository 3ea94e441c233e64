// A hook that may change each outgoing request just before it is sent.
#pragma once

#include "sip_usage/sip_message.h"
#include "sip_usage/transport_tuple.h"

namespace sipusage {

// Called on the SIP thread only. A profile holds it through a shared pointer,
// so it lives as long as any usage that sends with that profile.
class MessageDecorator {
public:
    virtual ~MessageDecorator() = default;
    // `source` is the local transport address the request leaves from and
    // `destination` where it goes. The request carries the topmost Via the
    // transport wrote; a new sent-by there goes out, the Via's parameters
    // stay as the transport wrote them. Default: changes nothing.
    virtual void decorateRequest(SipMessage& request, const TransportTuple& source, const TransportTuple& destination)
    {
        (void)request;
        (void)source;
        (void)destination;
    }
};

}  // namespace sipusage
