// Fuzz target: received UDPTL datagrams through recovery into the IFP decoder,
// in both field-type encodings.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fax/t38_ifp.h"
#include "fax/udptl.h"

namespace {

int Quiet(const char*, va_list)
{
    return 0;
}

int TouchField(void*, uint16_t, int, int, const uint8_t* field, int length)
{
    // Read every octet handed over, so that ASan sees a field past the datagram.
    volatile uint8_t sum = 0;
    for (int i = 0; field && i < length; ++i)
        sum = static_cast<uint8_t>(sum + field[i]);
    return 0;
}

int Indicator(void*, uint16_t, int indicator)
{
    return indicator == 22 ? -1 : 0;
}

int ToIfp(void* user, uint16_t seq, const uint8_t* ifp, int length)
{
    return t38_ifp_rx(static_cast<t38_ifp_state*>(user), seq, ifp, length);
}

}  // namespace

// The first octet picks the encoding; the rest is split into datagrams at
// every 0xFF 0xFE pair, so that one input drives a sequence of datagrams.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    t38_ifp_state ifp;
    t38_ifp_init(&ifp, Quiet, data[0] & 1);
    t38_ifp_set_handlers(&ifp, TouchField, Indicator, nullptr);
    udptl_state udptl;
    if (!udptl_init(&udptl, 3, nullptr, &ifp, Quiet, nullptr, ToIfp)) {
        t38_ifp_free(&ifp);
        return 0;
    }
    size_t start = 1;
    for (size_t i = 1; i <= size; ++i) {
        bool end = i == size || (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE);
        if (!end)
            continue;
        // An exact-size copy, so that any read past the datagram is caught.
        std::vector<uint8_t> datagram(data + start, data + i);
        udptl_rx(&udptl, datagram.data(), static_cast<int>(datagram.size()));
        start = i + 2;
        ++i;
    }
    udptl_free(&udptl);
    t38_ifp_free(&ifp);
    return 0;
}
