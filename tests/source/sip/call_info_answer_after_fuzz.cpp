// Fuzz target: a caller's Call-Info header value through the answer-after reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sip/call_info_answer_after.h"
#include "sip_usage/sip_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    const int delay = CallInfoAnswerAfter(value);
    // Only the three kinds of result, and a delay only where one was written.
    if (delay < kInvalidCallInfo || delay > 999999999)
        std::abort();
    if (delay >= 0) {
        bool named = false;
        for (size_t i = 0; i + 12 <= value.size() && !named; ++i)
            named = sipusage::EqualsNoCase(value.substr(i, 12), "answer-after");
        if (!named)
            std::abort();
    }
    return 0;
}
