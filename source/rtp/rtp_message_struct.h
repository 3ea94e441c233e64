// One DTMF request queued for an RTP stream's own thread.
#pragma once

#include <cstdint>

namespace VlmMedia {

// A plain value, copied into and out of the stream's locked queue.
struct RTPMessageStruct_tag {
    // The only type a stream acts on; any other is taken off the queue and dropped.
    static constexpr uint32_t kTelephoneEvent = 1;

    uint32_t type = kTelephoneEvent;
    uint8_t event = 0;          // RFC 4733 event number: 0-9, 10 "*", 11 "#", 12-15 A-D
    uint16_t milliseconds = 0;  // how long the key is held
};

}  // namespace VlmMedia
