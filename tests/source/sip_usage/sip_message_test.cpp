// SIP message parsing, header access and encoding.
#include <gtest/gtest.h>

#include "sip_usage/sip_message.h"

using sipusage::SipMessage;

namespace {

std::unique_ptr<SipMessage> Parse(const std::string& text, std::string* error = nullptr)
{
    return SipMessage::Parse(text.data(), text.size(), error);
}

const std::string kInvite =
    "INVITE sip:bob@biloxi.com SIP/2.0\r\n"
    "v: SIP/2.0/UDP pc33.atlanta.com;branch=z9hG4bK776asdhds ;rport=5066;received=192.0.2.1\r\n"
    "Via: SIP/2.0/TCP proxy.example.com:5070;branch=z9hG4bKa, SIP/2.0/UDP h.example.com\r\n"
    "Max-Forwards: 70\r\n"
    "t: Bob <sip:bob@biloxi.com>\r\n"
    "f: Alice <sip:alice@atlanta.com>;tag=1928301774\r\n"
    "i: a84b4c76e66710@pc33.atlanta.com\r\n"
    "CSeq: 314159 INVITE\r\n"
    "m: <sip:alice@pc33.atlanta.com>, \"Second, Contact\" <sip:a2@pc33.atlanta.com>;expires=30\r\n"
    "Subject: folded\r\n"
    "  line\r\n"
    "c: application/sdp ; charset=x\r\n"
    "l: 4\r\n"
    "\r\n"
    "v=0\r\nextra";

TEST(SipMessageTest, ReadsARequestWithCompactFoldedAndListHeaders)
{
    std::unique_ptr<SipMessage> msg = Parse(kInvite);
    ASSERT_TRUE(msg);
    EXPECT_TRUE(msg->IsRequest());
    EXPECT_EQ(msg->Method(), "INVITE");
    EXPECT_EQ(msg->RequestUriText(), "sip:bob@biloxi.com");
    EXPECT_EQ(msg->CallId(), "a84b4c76e66710@pc33.atlanta.com");
    EXPECT_EQ(msg->FromTag(), "1928301774");
    EXPECT_EQ(msg->ToTag(), "");
    uint32_t cseq = 0;
    std::string method;
    ASSERT_TRUE(msg->GetCSeq(cseq, method));
    EXPECT_EQ(cseq, 314159u);
    EXPECT_EQ(method, "INVITE");
    EXPECT_EQ(msg->HeaderValues("Via").size(), 3u);
    sipusage::ViaHeader via;
    ASSERT_TRUE(msg->GetTopVia(via));
    EXPECT_EQ(via.Transport(), "UDP");
    EXPECT_EQ(via.Host(), "pc33.atlanta.com");
    EXPECT_EQ(via.Rport(), 5066u);
    EXPECT_EQ(via.Received(), "192.0.2.1");
    EXPECT_EQ(via.Branch(), "z9hG4bK776asdhds");
    std::vector<sipusage::NameAddr> contacts = msg->Contacts();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[1].DisplayName(), "Second, Contact");
    EXPECT_EQ(*contacts[1].Params().Get("expires"), "30");
    EXPECT_EQ(*msg->Header("subject"), "folded line");
    EXPECT_EQ(msg->ContentType(), "application/sdp");
    EXPECT_EQ(msg->Body(), "v=0\r");
    EXPECT_EQ(*msg->MaxForwards(), 70u);
}

TEST(SipMessageTest, ReadsAResponseAndEncodesWithAFittingContentLength)
{
    std::unique_ptr<SipMessage> msg = Parse(
        "SIP/2.0 180 Ringing Now\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nTo: <sip:b@h>;tag=x\r\n"
        "From: <sip:a@h>;tag=y\r\nCall-ID: c\r\nCSeq: 2 INVITE\r\n\r\n");
    ASSERT_TRUE(msg);
    EXPECT_TRUE(msg->IsResponse());
    EXPECT_EQ(msg->StatusCode(), 180);
    EXPECT_EQ(msg->Reason(), "Ringing Now");
    EXPECT_EQ(msg->Brief(), "180 Ringing Now (INVITE)");
    msg->SetBody("text/plain", "hello");
    std::string encoded = msg->Encode();
    EXPECT_NE(encoded.find("Content-Type: text/plain\r\n"), std::string::npos);
    EXPECT_NE(encoded.find("Content-Length: 5\r\n\r\nhello"), std::string::npos);
    std::unique_ptr<SipMessage> again = Parse(encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Body(), "hello");
}

TEST(SipMessageTest, RefusesBrokenMessagesWithAReason)
{
    struct Bad {
        const char* name;
        std::string text;
    };
    const std::string head = "OPTIONS sip:a@h SIP/2.0\r\nCall-ID: c\r\n";
    const Bad cases[] = {
        {"empty", ""},
        {"no blank line", "OPTIONS sip:a@h SIP/2.0\r\nCall-ID: c\r\n"},
        {"header without colon", head + "Broken header\r\n\r\n"},
        {"name with blank", head + "Bad Name: x\r\n\r\n"},
        {"content length beyond body", head + "Content-Length: 10\r\n\r\nabc"},
        {"negative content length", head + "Content-Length: -1\r\n\r\n"},
        {"huge content length", head + "Content-Length: 99999999999999\r\n\r\n"},
        {"blank in request uri", "OPTIONS sip:a @h SIP/2.0\r\n\r\n"},
        {"no version", "OPTIONS sip:a@h\r\n\r\n"},
        {"status not three digits", "SIP/2.0 20 OK\r\n\r\n"},
        {"status out of range", "SIP/2.0 099 Low\r\n\r\n"},
        {"method not a token", "INV(ITE sip:a@h SIP/2.0\r\n\r\n"},
        {"nul in header", std::string("OPTIONS sip:a@h SIP/2.0\r\nX: a") + std::string(1, '\0') + "b\r\n\r\n"},
        {"nul in a quoted string, unescaped",
         std::string("OPTIONS sip:a@h SIP/2.0\r\nTo: \"a") + std::string(1, '\0') + "\" <sip:a@h>\r\n\r\n"},
        {"escaped nul outside quotes", std::string("OPTIONS sip:a@h SIP/2.0\r\nX: \\") + std::string(1, '\0') + "\r\n\r\n"},
        {"continuation of start line", "OPTIONS sip:a@h SIP/2.0\r\n more\r\n\r\n"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(Parse(c.text, &error));
        EXPECT_FALSE(error.empty());
    }
}

// What the parser takes must read back once encoded: encoding drops every
// Content-Length, writes one of its own and spells compact names out.
TEST(SipMessageTest, WhatParsesReadsBackOnceEncoded)
{
    const std::string start = "OPTIONS sip:a@h SIP/2.0\r\nCall-ID: c\r\n";
    auto fields = [](size_t count, const std::string& line) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += line;
        return text;
    };
    // A last field that brings the message to `size` bytes.
    auto padded = [](const std::string& head, size_t size) {
        return head + "X: " + std::string(size - head.size() - 7, 'z') + "\r\n\r\n";
    };
    // Compact "s" fields that grow by six bytes each into "Subject".
    const std::string compactLine = "s:" + std::string(240, 'x') + "\r\n";
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {"256 fields without Content-Length", start + fields(255, "X: y\r\n") + "\r\n", true},
        {"256 fields and a Content-Length", start + fields(255, "X: y\r\n") + "Content-Length: 0\r\n\r\n", true},
        {"two Content-Lengths beside 255 fields",
         start + fields(254, "X: y\r\n") + "l: 0\r\nContent-Length: 0\r\n\r\n", true},
        {"257 fields without Content-Length", start + fields(256, "X: y\r\n") + "\r\n", false},
        {"257 fields and a Content-Length", start + fields(256, "X: y\r\n") + "l: 0\r\n\r\n", false},
        {"compact names that fit once spelled out", start + fields(250, compactLine) + "\r\n", true},
        {"compact names that pass 65535 bytes once spelled out", padded(start + fields(250, compactLine), 65000),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.text.size(), SipMessage::kMaxMessageSize);
        std::string error;
        std::unique_ptr<SipMessage> msg = Parse(c.text, &error);
        ASSERT_EQ(msg != nullptr, c.parses) << error;
        if (!msg)
            continue;
        const std::string encoded = msg->Encode();
        EXPECT_EQ(msg->EncodedSize(), encoded.size());
        std::unique_ptr<SipMessage> again = Parse(encoded, &error);
        ASSERT_TRUE(again) << error;
        EXPECT_EQ(again->Encode(), encoded);
    }
}

TEST(SipMessageTest, TakesANulThatIsAQuotedPair)
{
    // A quoted pair may escape any octet but CR and LF, NUL included, even
    // when the quoted string goes on in a continuation line.
    const std::string nul(1, '\0');
    std::unique_ptr<SipMessage> msg =
        Parse("OPTIONS sip:a@h SIP/2.0\r\nTo: \"BEL:\\\x07\r\n NUL:\\" + nul + " DEL:\\\x7f\" <sip:a@h>\r\nCall-ID: c\r\n\r\n");
    ASSERT_TRUE(msg);
    sipusage::NameAddr to;
    ASSERT_TRUE(msg->GetTo(to));
    EXPECT_EQ(to.Uri().ToString(), "sip:a@h");
}

TEST(SipMessageTest, EditsHeadersByNameWithoutRegardToCaseOrCompactForm)
{
    SipMessage msg = SipMessage::MakeRequest("MESSAGE", "sip:b@h");
    msg.AddHeader("Via", "SIP/2.0/UDP a");
    msg.PrependHeader("Via", "SIP/2.0/UDP b");
    msg.SetHeader("CALL-ID", "one");
    msg.SetHeader("i", "two");
    EXPECT_EQ(msg.CallId(), "two");
    EXPECT_EQ(msg.HeaderValues("v").front(), "SIP/2.0/UDP b");
    msg.RemoveHeader("via");
    EXPECT_FALSE(msg.HasHeader("Via"));
    EXPECT_EQ(msg.Encode(), "MESSAGE sip:b@h SIP/2.0\r\nCall-ID: two\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace
