// The local IPv4 address the system would use to reach a destination.
#pragma once

#include <cstdint>

// Any thread: a pure function over the routing table and the name service.
// `destination` in network byte order; `localPort` only fills the local
// endpoint that receives the socket's address and is never bound. Returns
// the local address in network byte order; falls back to the host name's
// first IPv4 address; 0 when neither yields one.
uint32_t GetLocalIpForDestination(uint32_t destination, uint16_t destinationPort, uint16_t localPort);
