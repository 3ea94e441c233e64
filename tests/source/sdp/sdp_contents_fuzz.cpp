// Fuzzes the SDP parser with a peer's body, and what an offer or answer does
// with a body that parsed: its codecs, its media endpoints, the codec choice
// against our own offers (plain and SRTP) and the SDES negotiation of the
// crypto lines that matched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>

#include "codecs/audio_codecs.h"
#include "rtp/sdes_negotiation.h"
#include "sdp/sdp_contents.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"

namespace {

SdpContents OurOffer(int srtpMode)
{
    SipCall call(nullptr, 1, nullptr);
    call.SetLocalAddress(0x7f000001);
    call.SetAudioPort(33000);
    call.SetVideoPort(33002);
    call.SetSrtpMode(srtpMode);
    call.NewSrtpKey();
    call.SetVideoParams({CIFResolution()}, 256000, nullptr);
    const std::list<int> codecs = {CODEC_PCMU, CODEC_ILBC_20, CODEC_ILBC_30, CODEC_SPEEX_NB, CODEC_GSM,
                                   CODEC_PCMA, CODEC_G729, CODEC_H263_1998, CODEC_TELEPHONE_EVENT};
    call.BuildSdp("s", "o", "", "", codecs);
    return *call.GetLocalSdp();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const SdpContents plain = OurOffer(0);
    static const SdpContents srtp = OurOffer(1);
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

    for (const char* media : {"audio", "video", "image"}) {
        PeerTransportParam endpoint;
        SipCallManager::GetMediaEndpoint(*sdp, endpoint, media);
    }
    for (const SdpContents* ours : {&plain, &srtp}) {
        for (const char* media : {"audio", "video"}) {
            uint8_t payload = 0, eventPayload = 0;
            SdpMedium local, peer;
            const int codec = SipCallManager::NegotiateCodec(*ours, *sdp, &payload, &eventPayload, &local, &peer, media);
            if (codec == kNoCodec)
                continue;
            if (codec < 0 || codec >= kAudioCodecCount || payload > 127)
                std::abort();
            SdpCryptoAttr peerOut, localOut;
            ParseSdesOffer(peer.Values("crypto"), local.Values("crypto"), peerOut, localOut);
            ParseSdesNegotiation(local.Values("crypto"), peer.Values("crypto"), localOut, peerOut);
        }
    }
    return 0;
}
