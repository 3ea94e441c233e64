// The codec choice between our SDP and the peer's, and the media endpoint a
// body names: a table of offers against our lists.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "codecs/audio_codecs.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"

namespace {

// Parses a peer body. A malformed one fails the test with the parser's error and the text, and the
// empty SdpContents returned then lets the test run on instead of dereferencing an empty optional.
SdpContents Body(const std::string& text)
{
    std::string error;
    std::optional<SdpContents> sdp = SdpContents::Parse(text.data(), text.size(), &error);
    EXPECT_TRUE(sdp) << error << "\n" << text;
    return sdp ? *sdp : SdpContents();
}

// Our offer as a call writes it.
SdpContents Ours(const std::list<int>& codecs, int srtpMode = 0)
{
    SipCall call(nullptr, 1, nullptr);
    // Address, port and SRTP mode go in before BuildSdp writes them into the offer. Port 33000 is
    // the value the table expects back as the local port.
    call.SetLocalAddress(0x7f000001);
    call.SetAudioPort(33000);
    call.SetSrtpMode(srtpMode);
    call.BuildSdp("s", "o", "", "", codecs);
    // Returned by value, since the call that holds the SDP is destroyed at the end of this
    // function.
    return *call.GetLocalSdp();
}

// Builds a peer body with one audio line on port 7078. The attributes follow the m= line, so they
// belong to the audio medium, and each must bring its own CRLF. Peer("RTP/AVP", "8 0", "") ends in
// "m=audio 7078 RTP/AVP 8 0".
std::string Peer(const std::string& protocol, const std::string& formats, const std::string& attributes)
{
    return "v=0\r\no=- 1 1 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\nm=audio 7078 " + protocol + " " +
           formats + "\r\n" + attributes;
}

TEST(NegotiateCodec, ThePeersOrderWins)
{
    // A payload of 255 marks "none", for the codec and for telephone-event independently: the row
    // with telephone-event alone gives no codec but still reports 101. The chosen codec need not
    // be in our list: with CODEC_ILBC_20 listed and no mode=20 from the peer, CODEC_ILBC_30 is the
    // result, because 20 ms needs both sides.
    const struct {
        const char* name;
        std::list<int> ours;
        std::string peer;
        int codec;
        int payload;
        int eventPayload;
    } cases[] = {
        {"PCMA then PCMU offered, we list PCMU then PCMA: PCMA", {CODEC_PCMU, CODEC_PCMA},
         Peer("RTP/AVP", "8 0", ""), CODEC_PCMA, 8, 255},
        {"static types without rtpmap", {CODEC_GSM}, Peer("RTP/AVP", "0 3", ""), CODEC_GSM, 3, 255},
        {"names compare without case", {CODEC_PCMU}, Peer("RTP/AVP", "96", "a=rtpmap:96 pcmu/8000\r\n"), CODEC_PCMU,
         96, 255},
        {"same name, other rate: no match", {CODEC_SPEEX_NB}, Peer("RTP/AVP", "97", "a=rtpmap:97 speex/16000\r\n"),
         kNoCodec, 255, 255},
        {"telephone-event before any codec", {CODEC_PCMU, CODEC_TELEPHONE_EVENT},
         Peer("RTP/AVP", "100 0", "a=rtpmap:100 telephone-event/8000\r\n"), CODEC_PCMU, 0, 100},
        {"telephone-event after the chosen codec", {CODEC_PCMU, CODEC_TELEPHONE_EVENT},
         Peer("RTP/AVP", "0 8 96", "a=rtpmap:96 telephone-event/8000\r\n"), CODEC_PCMU, 0, 96},
        {"telephone-event alone chooses nothing", {CODEC_PCMU, CODEC_TELEPHONE_EVENT},
         Peer("RTP/AVP", "101", "a=rtpmap:101 telephone-event/8000\r\n"), kNoCodec, 255, 101},
        {"iLBC without parameters: 30 ms", {CODEC_ILBC_20}, Peer("RTP/AVP", "97", "a=rtpmap:97 iLBC/8000\r\n"),
         CODEC_ILBC_30, 97, 255},
        {"iLBC mode=20 both sides: 20 ms", {CODEC_ILBC_20},
         Peer("RTP/AVP", "102", "a=rtpmap:102 iLBC/8000\r\na=fmtp:102 mode=20\r\n"), CODEC_ILBC_20, 102, 255},
        {"iLBC mode=20 offered, ours mode=30: 30 ms", {CODEC_ILBC_30},
         Peer("RTP/AVP", "97", "a=rtpmap:97 iLBC/8000\r\na=fmtp:97 mode=20\r\n"), CODEC_ILBC_30, 97, 255},
        {"iLBC mode=30 offered, ours mode=20: 30 ms", {CODEC_ILBC_20},
         Peer("RTP/AVP", "98", "a=rtpmap:98 iLBC/8000\r\na=fmtp:98 MODE=30\r\n"), CODEC_ILBC_30, 98, 255},
        {"nothing in common", {CODEC_PCMU}, Peer("RTP/AVP", "8 3", ""), kNoCodec, 255, 255},
        {"RTP/AVP against our RTP/SAVP", {CODEC_PCMU}, Peer("RTP/AVP", "0", ""), kNoCodec, 255, 255},
    };
    for (const auto& c : cases) {
        // The row's name is also a switch: text containing "SAVP" makes our offer with SRTP mode
        // 1. Only the last row has it, so a renamed row can change what is tested.
        const int srtp = std::string(c.name).find("SAVP") != std::string::npos ? 1 : 0;
        // Both start at 0, so a row that expects 255 also shows that the callee wrote the value.
        uint8_t payload = 0, eventPayload = 0;
        SdpMedium local, peer;
        const int codec =
            SipCallManager::NegotiateCodec(Ours(c.ours, srtp), Body(c.peer), &payload, &eventPayload, &local, &peer, "audio");
        EXPECT_EQ(codec, c.codec) << c.name;
        EXPECT_EQ(payload, c.payload) << c.name;
        EXPECT_EQ(eventPayload, c.eventPayload) << c.name;
        // The two ports differ, which shows that the local and the peer medium were not swapped.
        // Without a codec the media are not checked.
        if (codec != kNoCodec) {
            EXPECT_EQ(peer.Port(), 7078) << c.name;
            EXPECT_EQ(local.Port(), 33000) << c.name;
        }
    }
    // Both out-values are needed.
    uint8_t payload = 0;
    EXPECT_EQ(SipCallManager::NegotiateCodec(Ours({CODEC_PCMU}), Body(Peer("RTP/AVP", "0", "")), &payload, nullptr,
                                             nullptr, nullptr, "audio"),
              kNoCodec);
    // Another media name finds nothing.
    uint8_t eventPayload = 0;
    EXPECT_EQ(SipCallManager::NegotiateCodec(Ours({CODEC_PCMU}), Body(Peer("RTP/AVP", "0", "")), &payload,
                                             &eventPayload, nullptr, nullptr, "video"),
              kNoCodec);
}

TEST(NegotiateCodec, SavpMatchesSavp)
{
    uint8_t payload = 0, eventPayload = 0;
    // Differs from the last table row in the peer's protocol alone. The media pointers are null
    // and the match still succeeds, so they are optional, unlike the payload pointers.
    EXPECT_EQ(SipCallManager::NegotiateCodec(Ours({CODEC_PCMU}, 1), Body(Peer("RTP/SAVP", "0", "")), &payload,
                                             &eventPayload, nullptr, nullptr, "audio"),
              CODEC_PCMU);
}

TEST(GetMediaEndpoint, TheLinesAddressOverridesTheSessions)
{
    PeerTransportParam endpoint;
    // The second c= line stands after m=video and so applies to that medium alone; the session's
    // c= line would have given 192.0.2.1.
    EXPECT_EQ(SipCallManager::GetMediaEndpoint(
                  Body("v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n"
                       "m=video 4002 RTP/AVP 34\r\nc=IN IP4 192.0.2.2\r\n"),
                  endpoint, "video"),
              0);
    EXPECT_EQ(endpoint.GetAddressText(), "192.0.2.2");
    EXPECT_EQ(endpoint.GetPort(), 4002);
    PeerTransportParam audio;
    // This audio line has no c= of its own and takes the session's address. Address 0 is still a
    // success with return value 0, so a caller has to look at the address to notice the hold.
    EXPECT_EQ(SipCallManager::GetMediaEndpoint(
                  Body("v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n"),
                  audio, "audio"),
              0);
    EXPECT_EQ(audio.GetAddress(), 0u) << "c=0.0.0.0 reads as address 0: a hold";
    PeerTransportParam none;
    // A missing medium gives -2, yet the session address has been written by then. The return
    // value, not an empty address, tells the caller that no endpoint was found.
    EXPECT_EQ(SipCallManager::GetMediaEndpoint(
                  Body("v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n"),
                  none, "image"),
              -2);
    EXPECT_EQ(none.GetAddressText(), "192.0.2.1") << "the session address is kept";
    EXPECT_EQ(none.GetPort(), 0);
}

}  // namespace
