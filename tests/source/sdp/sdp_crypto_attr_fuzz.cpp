// Fuzzes the crypto attribute reader and SDES negotiation with peer lines from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtp/sdes_negotiation.h"
#include "sdp/sdp_crypto_attr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    SdpCryptoAttr attr;
    if (attr.Parse(text)) {
        // A parsed attribute formats to a value that parses to the same key, tag and suite.
        SdpCryptoAttr again(attr.Format());
        if (!again.IsValid() || again.GetKey() != attr.GetKey() || again.GetTag() != attr.GetTag() ||
            again.GetSuite() != attr.GetSuite())
            std::abort();
    }
    // The input's lines as a peer's crypto values against our two offered lines.
    std::vector<std::string> peer;
    size_t start = 0;
    while (start <= text.size() && peer.size() < 16) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        peer.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::vector<std::string> ours = {"1 AES_CM_128_HMAC_SHA1_80 inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd",
                                           "2 AES_CM_128_HMAC_SHA1_32 inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd"};
    SdpCryptoAttr peerOut, localOut;
    ParseSdesOffer(peer, ours, peerOut, localOut);
    ParseSdesNegotiation(ours, peer, localOut, peerOut);
    return 0;
}
