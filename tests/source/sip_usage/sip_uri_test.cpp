// SIP URI parsing, printing and comparison.
#include <gtest/gtest.h>

#include "sip_usage/sip_uri.h"

using sipusage::SipUri;

namespace {

struct UriCase {
    const char* name;
    const char* text;
    bool valid;
    const char* user;
    const char* host;
    unsigned port;
};

TEST(SipUriTest, ParsesTableOfUris)
{
    const UriCase cases[] = {
        {"plain", "sip:alice@example.com", true, "alice", "example.com", 0},
        {"port and params", "sip:bob@192.0.2.4:5062;transport=tcp;lr", true, "bob", "192.0.2.4", 5062},
        {"no user", "sip:example.com", true, "", "example.com", 0},
        {"password", "sip:alice:secret@example.com", true, "alice", "example.com", 0},
        {"sips", "SIPS:carol@chicago.com", true, "carol", "chicago.com", 0},
        {"ipv6", "sip:[2001:db8::10]:5070", true, "", "[2001:db8::10]", 5070},
        {"escaped user", "sip:%61lice@atlanta.com", true, "%61lice", "atlanta.com", 0},
        {"user with semicolon", "sip:+1-212-555-1212:1234@gateway.com;user=phone", true, "+1-212-555-1212",
         "gateway.com", 0},
        {"headers", "sip:bob@b.com?Replaces=abc%40h%3Bto-tag%3D1", true, "bob", "b.com", 0},
        {"tel kept opaque", "tel:+358-555-1234567", true, "", "", 0},
        {"no scheme", "alice@example.com", false, "", "", 0},
        {"empty host", "sip:alice@", false, "", "", 0},
        {"bad port", "sip:alice@example.com:70000", false, "", "", 0},
        {"empty port", "sip:alice@example.com:", false, "", "", 0},
        {"blank in host", "sip:alice@exa mple.com", false, "", "", 0},
        {"bad escape", "sip:al%zzice@example.com", false, "", "", 0},
        {"unclosed ipv6", "sip:[2001:db8::1", false, "", "", 0},
        {"empty", "", false, "", "", 0},
    };
    for (const UriCase& c : cases) {
        SCOPED_TRACE(c.name);
        SipUri uri;
        ASSERT_EQ(SipUri::Parse(c.text, uri), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(uri.User(), c.user);
        EXPECT_EQ(uri.Host(), c.host);
        EXPECT_EQ(uri.Port(), c.port);
    }
}

TEST(SipUriTest, PrintsWhatItParsedAndAnAddressOfRecord)
{
    SipUri uri;
    ASSERT_TRUE(SipUri::Parse("sip:bob@192.0.2.4:5062;transport=TCP;lr?Subject=x", uri));
    EXPECT_EQ(uri.ToString(), "sip:bob@192.0.2.4:5062;transport=TCP;lr?Subject=x");
    EXPECT_EQ(uri.Aor(), "bob@192.0.2.4:5062");
    EXPECT_EQ(*uri.Params().Get("transport"), "TCP");
    EXPECT_TRUE(uri.Params().Has("lr"));

    uri.Params().Set("transport", "UDP");
    uri.SetUser("200");
    EXPECT_EQ(uri.ToString(), "sip:200@192.0.2.4:5062;transport=UDP;lr?Subject=x");
}

TEST(SipUriTest, ComparesAsRfc3261Says)
{
    struct Pair {
        const char* a;
        const char* b;
        bool equal;
    };
    // The equivalent and non-equivalent examples of RFC 3261 19.1.4.
    const Pair pairs[] = {
        {"sip:%61lice@atlanta.com;transport=TCP", "sip:alice@AtLanTa.CoM;Transport=tcp", true},
        {"sip:carol@chicago.com", "sip:carol@chicago.com;newparam=5", true},
        {"sip:carol@chicago.com;security=on", "sip:carol@chicago.com;newparam=5", true},
        {"sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com",
         "sip:biloxi.com;method=REGISTER;transport=tcp?to=sip:bob%40biloxi.com", true},
        {"SIP:ALICE@AtLanTa.CoM;Transport=udp", "sip:alice@AtLanTa.CoM;Transport=UDP", false},
        {"sip:bob@biloxi.com", "sip:bob@biloxi.com:5060", false},
        {"sip:bob@biloxi.com", "sip:bob@biloxi.com;transport=udp", false},
        {"sip:carol@chicago.com", "sip:carol@chicago.com?Subject=next%20meeting", false},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(p.a) + " vs " + p.b);
        SipUri a, b;
        ASSERT_TRUE(SipUri::Parse(p.a, a));
        ASSERT_TRUE(SipUri::Parse(p.b, b));
        EXPECT_EQ(a.Equivalent(b), p.equal);
        EXPECT_EQ(b.Equivalent(a), p.equal);
    }
}

}  // namespace
