// The connection data of an SDP body or media description ("c=IN IP4 address").
#pragma once

#include <string>

// A plain value; no lock.
struct SdpConnection {
    std::string netType = "IN";
    std::string addrType = "IP4";
    std::string address;  // without a multicast TTL or address count
};
