// One format of an SDP media description with what rtpmap and fmtp say of it.
#pragma once

#include <cstdint>
#include <string>

// A plain value; no lock.
struct SdpCodec {
    int payloadType = 0;
    std::string name;      // encoding name as written (compare without regard to case)
    uint32_t rate = 0;     // clock rate
    std::string channels;  // the encoding parameters after the rate; empty when none
    std::string parameters;  // the fmtp value after the payload type; empty when none
};
