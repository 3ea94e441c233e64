// Any bytes as a received dtmf-relay body; the parser must stay within them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "sip_usage/dtmf_relay_contents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A heap copy of exactly `size` bytes, so that ASan sees any read past the end.
    std::unique_ptr<char[]> body(new char[size]);
    std::memcpy(body.get(), data, size);
    const sipusage::DtmfRelayContents read = sipusage::DtmfRelayContents::Parse(std::string_view(body.get(), size));
    const sipusage::MessageBody again = read.Encode();
    const sipusage::DtmfRelayContents back = sipusage::DtmfRelayContents::Parse(again.data);
    if (back.GetSignal() != read.GetSignal() || back.GetDuration() != read.GetDuration())
        __builtin_trap();
    return 0;
}
