// Name-addr parsing and printing (From, To, Contact and their kin).
#include <gtest/gtest.h>

#include "sip_usage/name_addr.h"

using sipusage::NameAddr;

namespace {

struct NameAddrCase {
    const char* name;
    const char* text;
    bool valid;
    const char* display;
    const char* uri;
    const char* tag;
};

TEST(NameAddrTest, ParsesEveryForm)
{
    const NameAddrCase cases[] = {
        {"quoted display", "\"Bob \\\"B\\\" Smith\" <sip:bob@biloxi.com>;tag=a6c85cf", true, "Bob \"B\" Smith",
         "sip:bob@biloxi.com", "a6c85cf"},
        {"token display", "Alice Liddell <sip:alice@atlanta.com;transport=tcp>;tag=1928", true, "Alice Liddell",
         "sip:alice@atlanta.com;transport=tcp", "1928"},
        {"angle only", "<sip:carol@chicago.com>", true, "", "sip:carol@chicago.com", ""},
        {"addr-spec params are header params", "sip:carol@chicago.com;tag=887s", true, "", "sip:carol@chicago.com",
         "887s"},
        {"display without blank", "Anonymous<sip:c8oqz84zk7z@privacy.org>;tag=hyh8", true, "Anonymous",
         "sip:c8oqz84zk7z@privacy.org", "hyh8"},
        {"unclosed quote", "\"Bob <sip:bob@biloxi.com>", false, "", "", ""},
        {"unclosed angle", "<sip:bob@biloxi.com", false, "", "", ""},
        {"headers in addr-spec", "sip:bob@biloxi.com?Subject=x", false, "", "", ""},
        {"garbage", "<<>>", false, "", "", ""},
        {"empty", "", false, "", "", ""},
    };
    for (const NameAddrCase& c : cases) {
        SCOPED_TRACE(c.name);
        NameAddr addr;
        ASSERT_EQ(NameAddr::Parse(c.text, addr), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(addr.DisplayName(), c.display);
        EXPECT_EQ(addr.Uri().ToString(), c.uri);
        EXPECT_EQ(addr.Tag(), c.tag);
    }
}

TEST(NameAddrTest, PrintsWithAngleBracketsAndQuotesWhenNeeded)
{
    NameAddr addr;
    ASSERT_TRUE(NameAddr::Parse("sip:alice@atlanta.com;expires=60", addr));
    EXPECT_EQ(addr.ToString(), "<sip:alice@atlanta.com>;expires=60");
    addr.SetDisplayName("Alice, the \"first\"");
    EXPECT_EQ(addr.ToString(), "\"Alice, the \\\"first\\\"\" <sip:alice@atlanta.com>;expires=60");
    addr.SetDisplayName("Alice");
    addr.SetTag("abc");
    EXPECT_EQ(addr.ToString(), "Alice <sip:alice@atlanta.com>;expires=60;tag=abc");

    NameAddr star;
    ASSERT_TRUE(NameAddr::Parse(" * ", star));
    EXPECT_TRUE(star.IsWildcard());
}

}  // namespace
