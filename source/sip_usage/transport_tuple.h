// The transport, address and port a message came from or went to.
#pragma once

#include <cstdint>
#include <string>

#include "sip_usage/transport_type.h"

namespace sipusage {

// A value type.
struct TransportTuple {
    TransportType transport = TransportType::Udp;
    std::string address;  // dotted IPv4 text or IPv6 text without brackets; empty when unknown
    uint16_t port = 0;

    bool Empty() const { return address.empty(); }
    std::string ToString() const;  // "UDP 192.0.2.1:5060"
    bool operator==(const TransportTuple& other) const
    {
        return transport == other.transport && address == other.address && port == other.port;
    }
};

}  // namespace sipusage
