// Fuzz target: a received HDLC bit stream through the deserializer and the frame checkers.
#include <cstddef>
#include <cstdint>

#include "fax/hdlc.h"

namespace {

// A small buffer as well, so that overlong frames are exercised.
constexpr int kBuffer = 64;

int Check(void*, const uint8_t* frame, int length)
{
    int final = 0;
    uint8_t info[HDLC_RX_BUFFER];
    int n = hdlc_frame_check(&final, frame, length, info, sizeof info);
    hdlc_frame_decode(&final, frame, length, info, sizeof info);
    return n < 0 ? -1 : n == 0 ? -1 : 0;
}

void Hook(void*, const uint8_t* octets, int count)
{
    volatile uint8_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + octets[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t large[HDLC_RX_BUFFER];
    uint8_t small[kBuffer];
    hdlc_rx_state a;
    hdlc_rx_state b;
    hdlc_rx_init(&a, 1, HDLC_FLAG_THRESHOLD, large, sizeof large, nullptr, Check);
    hdlc_rx_init(&b, 0, HDLC_FLAG_THRESHOLD, small, sizeof small, nullptr, Check);
    hdlc_rx_set_octet_hook(&b, Hook);
    for (size_t i = 0; i < size; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            hdlc_rx(&a, (data[i] >> bit) & 1);
            hdlc_rx(&b, (data[i] >> bit) & 1);
        }
    return 0;
}
