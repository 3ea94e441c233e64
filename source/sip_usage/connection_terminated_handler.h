// Told when a TCP or TLS connection that carried a registration closes.
#pragma once

#include "sip_usage/transport_tuple.h"

namespace sipusage {

// Runs on the SIP thread.
class ConnectionTerminatedHandler {
public:
    virtual ~ConnectionTerminatedHandler() = default;
    // `flow` is the remote end of the connection (transport, address, port).
    // Default: nothing.
    virtual void onConnectionTerminated(const TransportTuple& flow) { (void)flow; }
};

}  // namespace sipusage
