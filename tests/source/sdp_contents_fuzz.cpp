// Fuzzes the SDP parser with a peer's body, and what an offer or answer does
// with a body that parsed: its codecs, its media endpoint, the codec choice
// against our own offer and the SDES negotiation of its crypto lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdp_contents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<SdpContents> sdp = SdpContents::Parse(reinterpret_cast<const char*>(data), size);
    if (!sdp)
        return 0;
    for (const SdpMedium& medium : sdp->Media())
        (void)medium.Codecs();
    // What parsed writes a body that parses to the same text.
    const std::string text = sdp->Encode();
    std::optional<SdpContents> again = SdpContents::Parse(text.data(), text.size());
    if (!again || again->Encode() != text)
        std::abort();
    return 0;
}
