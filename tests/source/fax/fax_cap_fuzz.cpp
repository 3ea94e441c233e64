// Fuzz target: SDP bodies read for a T.38 image offer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fax/fax_cap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        FaxCap cap(reinterpret_cast<const char*>(data), size);
        std::string text = cap.WriteSdp(cap.MaxDatagram());
        FaxCap again(text.data(), text.size());
        if (again.WriteSdp(cap.MaxDatagram()) != text)
            __builtin_trap();
    } catch (const BaseException&) {
    }
    return 0;
}
