// The SDP parser and writer: what a peer's body yields, what is refused, and
// that a body written here reads back unchanged.
#include <gtest/gtest.h>

#include <string>

#include "sdp/sdp_contents.h"

namespace {

// Passes the length along with the pointer, so a body with an embedded NUL reaches the parser
// whole. Tests that don't look at the reason leave error null.
std::optional<SdpContents> Parse(const std::string& text, std::string* error = nullptr)
{
    return SdpContents::Parse(text.data(), text.size(), error);
}

// The audio line lists payload type 0 with no rtpmap, and the video line has port 0 and a dynamic
// type without rtpmap, so one body covers both the static fallback and the unnamed format.
const char* const kBaresipOffer =
    "v=0\r\n"
    "o=- 1580279215 3512218463 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "t=0 0\r\n"
    "a=tool:baresip\r\n"
    "m=audio 10154 RTP/AVP 8 0 97 101\r\n"
    "b=AS:64\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:97 iLBC/8000\r\n"
    "a=fmtp:97 mode=30\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=sendrecv\r\n"
    "a=label:1\r\n"
    "m=video 0 RTP/AVP 115\r\n";

TEST(SdpContents, ReadsAPeersOffer)
{
    std::string error;
    std::optional<SdpContents> sdp = Parse(kBaresipOffer, &error);
    // ASSERT rather than EXPECT, because the lines below dereference sdp; on failure the parser's
    // reason is printed.
    ASSERT_TRUE(sdp) << error;
    EXPECT_EQ(sdp->GetOrigin().user, "-");
    EXPECT_EQ(sdp->GetOrigin().version, "3512218463");
    EXPECT_EQ(sdp->GetOrigin().address, "127.0.0.1");
    ASSERT_TRUE(sdp->Connection());
    EXPECT_EQ(sdp->Connection()->address, "127.0.0.1");
    ASSERT_EQ(sdp->Media().size(), 2u);
    const SdpMedium& audio = sdp->Media()[0];
    EXPECT_EQ(audio.Name(), "audio");
    EXPECT_EQ(audio.Port(), 10154);
    EXPECT_EQ(audio.Protocol(), "RTP/AVP");
    EXPECT_TRUE(audio.Exists("sendrecv"));
    EXPECT_EQ(audio.Values("label"), std::vector<std::string>{"1"});
    // Codecs follow the order of the m= line (8 0 97 101), not that of the rtpmap lines. Index 1
    // is therefore payload type 0, although the second rtpmap line describes 97.
    const std::vector<SdpCodec> codecs = audio.Codecs();
    ASSERT_EQ(codecs.size(), 4u);
    // A static payload type without rtpmap is named by RFC 3551.
    EXPECT_EQ(codecs[1].name, "PCMU");
    EXPECT_EQ(codecs[1].rate, 8000u);
    EXPECT_EQ(codecs[2].name, "iLBC");
    EXPECT_EQ(codecs[2].payloadType, 97);
    // An fmtp line is joined to its codec by payload type, so "mode=30" lands on 97 and "0-15" on
    // 101.
    EXPECT_EQ(codecs[2].parameters, "mode=30");
    EXPECT_EQ(codecs[3].name, "telephone-event");
    EXPECT_EQ(codecs[3].parameters, "0-15");
    EXPECT_EQ(sdp->Media()[1].Port(), 0);
    // An unknown dynamic type without rtpmap stands for no codec.
    EXPECT_TRUE(sdp->Media()[1].Codecs().empty());
    // Comparing addresses shows that FindMedium points at the element inside Media() and not at a
    // copy. A name that is not there gives null.
    EXPECT_EQ(sdp->FindMedium("video"), &sdp->Media()[1]);
    EXPECT_EQ(sdp->FindMedium("image"), nullptr);
}

TEST(SdpContents, ToleratesBareLineFeedsAndMediaLevelConnections)
{
    // The session part has no c= line, so the address has to come from the medium. The body also
    // ends with an empty line, which must not count as a malformed field.
    std::optional<SdpContents> sdp =
        Parse("v=0\no=alice 2890844526 2890844526 IN IP4 192.0.2.1\ns=\nt=0 0\n"
              "m=audio 49170 RTP/SAVP 0\nc=IN IP4 192.0.2.7\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:x\n\n");
    ASSERT_TRUE(sdp);
    // A media-level address is not lifted to the session: Connection() stays empty, and a caller
    // has to look at the medium's Connections() too.
    EXPECT_FALSE(sdp->Connection());
    ASSERT_EQ(sdp->Media()[0].Connections().size(), 1u);
    EXPECT_EQ(sdp->Media()[0].Connections()[0].address, "192.0.2.7");
    EXPECT_EQ(sdp->Media()[0].Values("crypto").size(), 1u);
    // An empty s= is accepted, while a body without any s= line is refused in the table of
    // RefusesWhatItCannotReadWithCertainty.
    EXPECT_EQ(sdp->SessionName(), "");
}

TEST(SdpContents, WhatItWritesReadsBackTheSame)
{
    // The origin's id and version are left at their defaults, which is why the expected text has
    // "0 0" after the user name.
    SdpContents sdp;
    sdp.GetOrigin().user = "kq";
    sdp.GetOrigin().address = "10.0.0.5";
    sdp.SetSessionName("call");
    sdp.SetConnection({"IN", "IP4", "10.0.0.5"});
    SdpMedium audio("audio", 33000, "RTP/AVP");
    // One AddCodec call feeds several places: the number goes on the m= line, the name and rate
    // into an rtpmap, and non-empty parameters into an fmtp. PCMU gets an rtpmap although its type
    // is static, but no fmtp.
    audio.AddCodec({0, "PCMU", 8000, "", ""});
    audio.AddCodec({101, "telephone-event", 8000, "", "0-15"});
    audio.AddAttribute("sendrecv");
    sdp.AddMedium(audio);
    const std::string text = sdp.Encode();
    // The whole text is compared, so the order of lines counts: c= comes before t=, and the codec
    // lines come before the plain attributes.
    EXPECT_EQ(text,
              "v=0\r\no=kq 0 0 IN IP4 10.0.0.5\r\ns=call\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n"
              "m=audio 33000 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
              "a=fmtp:101 0-15\r\na=sendrecv\r\n");
    std::optional<SdpContents> again = Parse(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Encode(), text);
}

TEST(SdpContents, RefusesWhatItCannotReadWithCertainty)
{
    // A session part that is valid by itself and has an address, so a row built on it is refused
    // for what it appends.
    const std::string head = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
    std::string manyFormats = head + "m=audio 4000 RTP/AVP";
    // The modulo keeps each number within 0 to 127, so the refusal can't come from the payload
    // type range.
    for (int i = 0; i < 3000; ++i)
        manyFormats += " " + std::to_string(i % 128);
    manyFormats += "\r\n";
    std::string manyMedia = head;
    for (int i = 0; i < 17; ++i)
        manyMedia += "m=audio 4000 RTP/AVP 0\r\n";
    std::string manyAttributes = head + "m=audio 4000 RTP/AVP 0\r\n";
    for (int i = 0; i < 300; ++i)
        manyAttributes += "a=x\r\n";
    // The text is a std::string so that the NUL row can give its length: 5 bytes of v=, 18 of o=
    // and 7 of s= make the 30 passed, line ends included. A plain C string would stop at the NUL.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no version first", "o=- 1 1 IN IP4 127.0.0.1\r\nv=0\r\ns=-\r\n"},
        {"version 1", "v=1\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\n"},
        {"no origin", "v=0\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n"},
        {"no session name", "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\nc=IN IP4 127.0.0.1\r\nm=audio 4000 RTP/AVP 0\r\n"},
        {"short origin", "v=0\r\no=- 1 IN IP4 127.0.0.1\r\ns=-\r\n"},
        {"not a field", head + "hello\r\n"},
        {"upper-case type", head + "M=audio 4000 RTP/AVP 0\r\n"},
        {"unknown type", head + "x=1\r\n"},
        {"port too large", head + "m=audio 65536 RTP/AVP 0\r\n"},
        {"huge port", head + "m=audio 99999999999999999999 RTP/AVP 0\r\n"},
        {"negative port", head + "m=audio -1 RTP/AVP 0\r\n"},
        {"port count 0", head + "m=audio 4000/0 RTP/AVP 0\r\n"},
        {"no formats", head + "m=audio 4000 RTP/AVP\r\n"},
        {"payload type 128", head + "m=audio 4000 RTP/AVP 128\r\n"},
        {"payload type negative", head + "m=audio 4000 RTP/AVP -1\r\n"},
        {"payload type not a number", head + "m=audio 4000 RTP/AVP PCMU\r\n"},
        {"thousands of formats", manyFormats},
        {"too many media", manyMedia},
        {"too many attributes", manyAttributes},
        {"rtpmap out of range", head + "m=audio 4000 RTP/AVP 0\r\na=rtpmap:300 PCMU/8000\r\n"},
        {"rtpmap without rate", head + "m=audio 4000 RTP/AVP 96\r\na=rtpmap:96 opus\r\n"},
        {"rtpmap rate 0", head + "m=audio 4000 RTP/AVP 96\r\na=rtpmap:96 opus/0\r\n"},
        {"fmtp without value", head + "m=audio 4000 RTP/AVP 96\r\na=fmtp:96\r\n"},
        {"host name as address", "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nc=IN IP4 example.com\r\nt=0 0\r\n"},
        {"no connection anywhere", "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n"},
        {"NUL inside", std::string("v=0\r\no=- 1 1 IN IP4 h\r\ns=a\0b\r\n", 30)},
        {"too large", head + "a=" + std::string(SdpContents::kMaxBytes, 'x') + "\r\n"},
    };
    // The host name row fails on its c= line, not its o= line: the origin address "h" is also used
    // by the body accepted below the loop.
    for (const auto& c : cases) {
        // Declared inside the loop so that a reason left by an earlier row can't satisfy the check
        // for a non-empty error.
        std::string error;
        EXPECT_FALSE(Parse(c.text, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // A rejected stream (port 0) needs no address; T.38 formats are not numbers.
    EXPECT_TRUE(Parse("v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nt=0 0\r\nm=audio 0 RTP/AVP 0\r\n"));
    // The same kind of word is refused under RTP/AVP, as the PCMU row shows, so the number check
    // depends on the kind of medium.
    EXPECT_TRUE(Parse(head + "m=image 4000 udptl t38\r\n"));
    // Calls the parser directly because the helper passes a string's data, which is not null even
    // when the string is empty.
    EXPECT_FALSE(SdpContents::Parse(nullptr, 0));
}

}  // namespace
