// The engine's Base64 reader never reads or writes outside the text it is given.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/engine_base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    long count = DecodeBase64InPlace(text.data(), text.size());
    if (count > static_cast<long>(size))
        __builtin_trap();
    return 0;
}
