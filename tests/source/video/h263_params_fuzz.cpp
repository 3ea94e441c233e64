// Fuzzes the H.263 fmtp parser: anything it accepts prints as text that
// parses back to the same parameters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base_exception.h"
#include "video/h263_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string printed;
    try {
        printed = H263Params(text).ToFmtp();
    } catch (const BaseException&) {
        return 0;
    }
    try {
        if (H263Params(printed).ToFmtp() != printed)
            __builtin_trap();
    } catch (const BaseException&) {
        __builtin_trap();
    }
    return 0;
}
