// Any bytes as the update counter's answer: cut into items, judged as versions and compared.
#include <cstdint>
#include <string_view>

#include "foundation/utf8.h"
#include "web/counter_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CCounterReply reply(FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
    if (reply.HasValidVersion()) {
        if (CCounterReply::CompareVersions(reply.Version(), reply.Version()) != 0)
            __builtin_trap();
        reply.IsNewerThan(kProgramVersion, "6357");
    }
    (void)reply.DownloadUrl();
    return 0;
}
