// The SIP call's own SDP: the body line by line, the codec list rules, the
// crypto lines, hold and resume, and the version that follows every change.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "codecs/audio_codecs.h"
#include "fax/fax_cap.h"
#include "sdp/sdp_crypto_attr.h"
#include "sip/sip_call.h"

namespace {

// Feeds one SipCall its settings and compares the SDP text it produces, without a peer or a call
// manager. Each test gets a fresh call from the fixture, whose SetUp() gives it an address and an
// audio port; Build() then makes the body from a codec list and returns it encoded. Within a test
// the same call is kept, so DTMF mode, keys and version carry over from one build to the next, and
// the order of the steps matters. Tests that follow the version read LocalSdpBody(), the rest read
// the encoded SDP.
constexpr uint32_t kLocal = (192u << 24) | (168u << 16) | (0u << 8) | 10u;  // 192.168.0.10

class SipCallSdp : public ::testing::Test {
protected:
    SipCall call{nullptr, 77, nullptr};

    void SetUp() override
    {
        call.SetLocalAddress(kLocal);
        call.SetAudioPort(33000);
    }
    // Payload numbers come out in the order of the list, so the order given here is part of what a
    // test checks. The URL and the e-mail address are passed too, but no line of the body carries
    // them, as the full comparison below shows.
    std::string Build(const std::list<int>& codecs)
    {
        call.BuildSdp("KQ session", "kquser", "http://example.com", "me@example.com", codecs);
        return call.GetLocalSdp()->Encode();
    }
};

TEST_F(SipCallSdp, TheBodyLineByLine)
{
    EXPECT_EQ(Build({CODEC_PCMU, CODEC_GSM, CODEC_PCMA, CODEC_TELEPHONE_EVENT}),
              "v=0\r\n"
              "o=kquser 0 0 IN IP4 192.168.0.10\r\n"
              "s=KQ session\r\n"
              "c=IN IP4 192.168.0.10\r\n"
              "t=0 0\r\n"
              "m=audio 33000 RTP/AVP 0 3 8 101\r\n"
              "a=rtpmap:0 PCMU/8000\r\n"
              "a=rtpmap:3 GSM/8000\r\n"
              "a=rtpmap:8 PCMA/8000\r\n"
              "a=rtpmap:101 telephone-event/8000\r\n"
              "a=fmtp:101 0-15\r\n"
              "a=sendrecv\r\n");
    EXPECT_TRUE(call.IsSdpBuilt());
}

TEST_F(SipCallSdp, CodecListRules)
{
    // In these rows mode 1 is the ordinary one, and mode 2 drops telephone-event even though the
    // list names it. The texts of absent are searched in the whole body, so a short one such as 98
    // must not turn up in an address, port or origin either.
    const struct {
        const char* name;
        std::list<int> codecs;
        int dtmfMode;
        std::string mediaLine;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"iLBC 20 then 30: one line, mode=20", {CODEC_ILBC_20, CODEC_ILBC_30, CODEC_PCMU}, 1,
         "m=audio 33000 RTP/AVP 97 0", {"a=rtpmap:97 iLBC/8000\r\na=fmtp:97 mode=20\r\n"}, {"98"}},
        {"iLBC 30 alone: mode=30", {CODEC_ILBC_30}, 1, "m=audio 33000 RTP/AVP 98",
         {"a=fmtp:98 mode=30\r\n"}, {"mode=20"}},
        {"iLBC 30 first, 20 later: the 30 place, mode=20", {CODEC_ILBC_30, CODEC_PCMU, CODEC_ILBC_20}, 1,
         "m=audio 33000 RTP/AVP 98 0", {"a=fmtp:98 mode=20\r\n"}, {"a=rtpmap:97"}},
        {"SIP INFO: no telephone-event", {CODEC_PCMU, CODEC_TELEPHONE_EVENT}, 2, "m=audio 33000 RTP/AVP 0",
         {}, {"telephone-event"}},
        {"speex and G729", {CODEC_SPEEX_NB, CODEC_G729}, 1, "m=audio 33000 RTP/AVP 110 18",
         {"a=rtpmap:110 speex/8000\r\n", "a=rtpmap:18 G729/8000\r\n"}, {}},
        {"video codec without video: left out", {CODEC_PCMU, CODEC_H263_1998}, 1, "m=audio 33000 RTP/AVP 0", {},
         {"m=video", "H263"}},
        {"ids that are not media: left out", {-1, CODEC_PCMU, 99, CODEC_H263}, 1, "m=audio 33000 RTP/AVP 0", {},
         {"H263"}},
    };
    for (const auto& c : cases) {
        // One call serves all the rows, so the mode is set again each time; otherwise the 2 of the
        // SIP INFO row would stay for the rows after it.
        call.SetDtmfMode(c.dtmfMode);
        const std::string body = Build(c.codecs);
        // The line end belongs to the search: without it, RTP/AVP 0 would also be found in a line
        // that goes on with 0 115.
        EXPECT_NE(body.find(c.mediaLine + "\r\n"), std::string::npos) << c.name << "\n" << body;
        for (const std::string& text : c.present)
            EXPECT_NE(body.find(text), std::string::npos) << c.name << ": " << text << "\n" << body;
        for (const std::string& text : c.absent)
            EXPECT_EQ(body.find(text), std::string::npos) << c.name << ": " << text << "\n" << body;
    }
}

TEST_F(SipCallSdp, AnAnswerRepeatsThePeersDynamicNumbers)
{
    call.SetCodec(CODEC_ILBC_30);
    // The last two numbers are the ones that reach the body: iLBC goes out as 102 instead of 98
    // and telephone-event as 96 instead of 101. PCMU keeps its static 0, and mode=30 stays with
    // the codec although its number changed.
    call.SetPayloads(98, 101, 102, 96);
    const std::string body = Build({CODEC_ILBC_30, CODEC_PCMU, CODEC_TELEPHONE_EVENT});
    EXPECT_NE(body.find("m=audio 33000 RTP/AVP 102 0 96\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("a=rtpmap:102 iLBC/8000\r\na=fmtp:102 mode=30\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("a=rtpmap:96 telephone-event/8000\r\na=fmtp:96 0-15\r\n"), std::string::npos) << body;
}

TEST_F(SipCallSdp, TheMappedAddressAndPortGoEverywhere)
{
    call.SetMappedAudio((203u << 24) | (0u << 16) | (113u << 8) | 9u, 40000);
    const std::string body = Build({CODEC_PCMU});
    EXPECT_NE(body.find("o=kquser 0 0 IN IP4 203.0.113.9\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("c=IN IP4 203.0.113.9\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("m=audio 40000 RTP/AVP 0\r\n"), std::string::npos) << body;
}

TEST_F(SipCallSdp, SrtpOffersTwoSuitesAndAnswersThePeersOne)
{
    call.SetSrtpMode(1);
    call.NewSrtpKey();
    std::string body = Build({CODEC_PCMU});
    // The key has to exist before the expected lines are formatted, since both lines carry the
    // same local key and differ in tag and suite.
    const std::string first = SdpCryptoAttr(1, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_80, call.GetLocalKey().data()).Format();
    const std::string second = SdpCryptoAttr(2, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_32, call.GetLocalKey().data()).Format();
    EXPECT_NE(body.find("m=audio 33000 RTP/SAVP 0\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("a=sendrecv\r\na=crypto:" + first + "\r\na=crypto:" + second + "\r\n"), std::string::npos)
        << body;

    SdpCryptoAttr::Key peerKey;
    peerKey.fill(0x5a);
    call.SetRemoteCryptoAttr(SdpCryptoAttr(7, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_32, peerKey.data()));
    // The 32 in the suite's name is the length of the authentication tag in bits: 32 / 8 = 4
    // bytes.
    EXPECT_EQ(call.GetRemoteTagLength(), 4);
    EXPECT_EQ(call.GetRemoteKey(), peerKey);
    // With the peer's attribute known, the same Build() now answers: one line with the peer's tag
    // 7 and suite, but our own key.
    body = Build({CODEC_PCMU});
    const std::string answer = SdpCryptoAttr(7, SdpCryptoAttr::AES_CM_128_HMAC_SHA1_32, call.GetLocalKey().data()).Format();
    EXPECT_NE(body.find("a=crypto:" + answer + "\r\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("a=crypto:", body.find("a=crypto:") + 1), std::string::npos) << "one line only";
    // Our own key never equals the peer's, and a second call draws another.
    SipCall other(nullptr, 78, nullptr);
    other.NewSrtpKey();
    EXPECT_NE(other.GetLocalKey(), call.GetLocalKey());
}

TEST_F(SipCallSdp, HoldAndResumeChangeDirectionAndAddress)
{
    EXPECT_EQ(call.SetHoldSdp(), -2) << "nothing built yet";
    Build({CODEC_PCMU});
    ASSERT_EQ(call.SetHoldSdp(), 0);
    std::string body = call.GetLocalSdp()->Encode();
    EXPECT_NE(body.find("c=IN IP4 0.0.0.0\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("a=sendonly\r\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("sendrecv"), std::string::npos) << body;
    // Undoes both changes of the hold: the address returns and sendonly becomes sendrecv again.
    ASSERT_EQ(call.RestoreSdpAddress(), 0);
    body = call.GetLocalSdp()->Encode();
    EXPECT_NE(body.find("c=IN IP4 192.168.0.10\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("a=sendrecv\r\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("sendonly"), std::string::npos);

    // A peer that signals hold by direction only gets the same from us.
    call.SetDirectionHold(true);
    call.SetHoldSdp();
    body = call.GetLocalSdp()->Encode();
    EXPECT_NE(body.find("c=IN IP4 192.168.0.10\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("a=sendonly\r\n"), std::string::npos) << body;

    // Held by the peer: recvonly, in place of the old attribute.
    call.SetState(CALL_CONNECTED);
    ASSERT_EQ(call.IncomingHold(), 0);
    body = call.GetLocalSdp()->Encode();
    // Searched as one piece: recvonly directly after the last rtpmap shows that the earlier
    // sendonly was replaced, not followed by a second direction.
    EXPECT_NE(body.find("a=rtpmap:0 PCMU/8000\r\na=recvonly\r\n"), std::string::npos) << body;
    EXPECT_EQ(call.GetDirection(), SipCall::kRecvOnly);
}

TEST_F(SipCallSdp, EveryChangedBodyRaisesTheVersion)
{
    EXPECT_TRUE(call.LocalSdpBody().Empty());
    Build({CODEC_PCMU, CODEC_PCMA});
    const std::string first = call.LocalSdpBody().data;
    EXPECT_NE(first.find("o=kquser 0 0 "), std::string::npos) << first;
    // The same body again keeps its version (RFC 3264 section 8).
    Build({CODEC_PCMU, CODEC_PCMA});
    EXPECT_EQ(call.LocalSdpBody().data, first);
    call.SetHoldSdp();
    const std::string held = call.LocalSdpBody().data;
    EXPECT_NE(held.find("o=kquser 0 1 "), std::string::npos) << held;
    // Rebuilt with another order: changed again.
    call.BuildSdp("KQ session", "kquser", "", "", {CODEC_PCMA, CODEC_PCMU});
    // The held body had version 1, so this one gets 2: the count goes on across a new BuildSdp()
    // instead of starting again at 0.
    const sipusage::MessageBody reordered = call.LocalSdpBody();
    EXPECT_NE(reordered.data.find("o=kquser 0 2 "), std::string::npos) << reordered.data;
    EXPECT_EQ(reordered.type, "application/sdp");
}

TEST_F(SipCallSdp, UnsafeSettingTextsCannotWriteLines)
{
    call.BuildSdp("a\r\nm=video 1 RTP/AVP 0", "two words", "", "", {CODEC_PCMU});
    const std::string body = call.GetLocalSdp()->Encode();
    // The fields of o= are separated by spaces, so a user name with a space in it gives way to
    // "-". In the session name the line break is dropped, which leaves a and m=video together on
    // one s= line.
    EXPECT_NE(body.find("o=- 0 0 IN IP4"), std::string::npos) << body;
    EXPECT_NE(body.find("s=am=video 1 RTP/AVP 0\r\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("\r\nm=video"), std::string::npos) << body;
    call.BuildSdp("", "", "", "", {CODEC_PCMU});
    EXPECT_NE(call.GetLocalSdp()->Encode().find("o=- 0 0 IN IP4 192.168.0.10\r\ns=-\r\n"), std::string::npos);
}

TEST_F(SipCallSdp, VideoLineOnlyWithVideoOnAndDroppedAgain)
{
    Build({CODEC_PCMU, CODEC_H263_1998});
    EXPECT_EQ(call.GetLocalSdp()->Media().size(), 1u);
    call.SetVideoPort(33002);
    call.SetVideoParams({CIFResolution()}, 256000, nullptr);
    std::string body = Build({CODEC_PCMU, CODEC_H263_1998});
    // MaxBR counts in units of 100 bit/s: 256000 / 100 = 2560.
    EXPECT_NE(body.find("m=video 33002 RTP/AVP 115\r\na=rtpmap:115 H263-1998/90000\r\n"
                        "a=fmtp:115 CIF=1;MaxBR=2560\r\na=sendrecv\r\n"),
              std::string::npos)
        << body;
    // Works on the SDP already built: the m=video line is gone without another Build().
    call.DropVideo();
    EXPECT_FALSE(call.IsVideoEnabled());
    EXPECT_EQ(call.GetLocalSdp()->Encode().find("m=video"), std::string::npos);
    EXPECT_EQ(call.StartVideo(false), -2);
}

TEST_F(SipCallSdp, TheImageSdpForFax)
{
    const std::string attributes =
        "a=T38FaxVersion:0\r\n"
        "a=T38MaxBitRate:14400\r\n"
        "a=T38FaxFillBitRemoval:0\r\n"
        "a=T38FaxTranscodingMMR:0\r\n"
        "a=T38FaxTranscodingJBIG:0\r\n"
        "a=T38FaxRateManagement:transferredTCF\r\n"
        "a=T38FaxMaxBuffer:400\r\n"
        "a=T38FaxMaxDatagram:400\r\n"
        "a=T38FaxUdpEC:t38UDPRedundancy\r\n";
    // The origin argument carries user, session id and version together, so the caller states the
    // expected version; the address is used for both o= and c=.
    auto expected = [&](const std::string& origin, const std::string& address, int port) {
        std::string text = "v=0\r\no=" + origin + " IN IP4 " + address + "\r\ns=KQ session\r\nc=IN IP4 " + address +
                           "\r\nt=0 0\r\nm=image " + std::to_string(port) + " udptl t38\r\n";
        return text + attributes;
    };
    // The call's audio SDP went out first: the image SDP keeps its origin, one version on.
    Build({CODEC_PCMU});
    EXPECT_NE(call.LocalSdpBody().data.find("o=kquser 0 0 "), std::string::npos);
    call.BuildFaxSdp("KQ session", "kquser", "http://example.com", "me@example.com", FaxCap());
    EXPECT_EQ(call.LocalSdpBody().data, expected("kquser 0 1", "192.168.0.10", 33000));
    EXPECT_TRUE(call.IsSdpBuilt());

    // A mapped address and port go into o=, c= and m= whatever the local ones are.
    call.SetMappedAudio((198u << 24) | (51u << 16) | (100u << 8) | 7u, 40000);
    // The audio SDP had version 0 and the first image SDP 1; the new address and port make this
    // body differ, hence 2.
    call.BuildFaxSdp("KQ session", "kquser", "", "", FaxCap());
    EXPECT_EQ(call.LocalSdpBody().data, expected("kquser 0 2", "198.51.100.7", 40000));
}

}  // namespace
