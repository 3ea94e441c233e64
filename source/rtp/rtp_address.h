// An IPv4 transport address of an RTP peer.
#pragma once

#include <cstdint>

namespace VlmMedia {

// A plain value.
struct RtpAddress {
    uint32_t ip = 0;    // host byte order
    uint16_t port = 0;  // the RTP port; RTCP goes to the next one

    bool operator==(const RtpAddress& other) const { return ip == other.ip && port == other.port; }
    bool operator!=(const RtpAddress& other) const { return !(*this == other); }
};

}  // namespace VlmMedia
