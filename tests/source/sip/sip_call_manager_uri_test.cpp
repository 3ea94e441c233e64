// Whether a typed text is a SIP address, and the parts copied out of it.
#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "sip/sip_call_manager.h"

namespace {

TEST(ParseSipUri, TellsSipAddressesFromNumbers)
{
    struct Case {
        const char* text;
        long result;
        const char* scheme;
        const char* user;
    };
    const Case cases[] = {
        {"\"Bob Smith\" <sip:bob@example.com>", 0, "sip", "bob"},
        {"Bob <sips:bob@example.com;transport=tls>;tag=1", 0, "sips", "bob"},
        {"<sip:alice@192.0.2.4:5070>", 0, "sip", "alice"},
        {"sip:carol@example.com", 0, "sip", "carol"},
        {"sip:example.com", 0, "sip", ""},
        {"SIP:Dave@Example.COM", 0, "sip", "Dave"},
        {"sip:+15551234;user=phone@gw.example.com", 0, "sip", "+15551234;user=phone"},
        {"tel:+15551234;phone-context=example.com", 0, "tel", "+15551234"},
        {"5551234", -2, "", ""},
        {"+1 (555) 123-4567", -2, "", ""},
        {"bob@example.com", -2, "", ""},
        {"", -2, "", ""},
        {"*", -2, "", ""},
        {"sip:", -2, "", ""},
        {"<sip:bob@example.com", -2, "", ""},
        {"sip:bob@exa mple.com", -2, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char scheme[16] = "untouched";
        char user[32] = "untouched";
        long result = SipCallManager::ParseSipUri(c.text, scheme, sizeof scheme, user, sizeof user);
        EXPECT_EQ(result, c.result);
        if (result == 0) {
            EXPECT_STREQ(scheme, c.scheme);
            EXPECT_STREQ(user, c.user);
        } else {
            EXPECT_STREQ(scheme, "untouched");
            EXPECT_STREQ(user, "untouched");
        }
    }
}

TEST(ParseSipUri, NullTextIsABadArgument)
{
    EXPECT_EQ(SipCallManager::ParseSipUri(nullptr, nullptr, 0, nullptr, 0), -1);
}

TEST(ParseSipUri, WorksWithoutBuffers)
{
    EXPECT_EQ(SipCallManager::ParseSipUri("sip:bob@example.com", nullptr, 10, nullptr, 10), 0);
    EXPECT_EQ(SipCallManager::ParseSipUri("12345", nullptr, 0, nullptr, 0), -2);
}

TEST(ParseSipUri, CutsLongPartsAndLeavesZeroSizedBuffersAlone)
{
    char scheme[3];
    char user[6];
    std::memset(scheme, 'x', sizeof scheme);
    std::memset(user, 'x', sizeof user);
    ASSERT_EQ(SipCallManager::ParseSipUri("sips:verylonguser@example.com", scheme, sizeof scheme, user, sizeof user),
              0);
    EXPECT_STREQ(scheme, "si");
    EXPECT_STREQ(user, "veryl");

    char untouched[4] = {'a', 'b', 'c', 'd'};
    ASSERT_EQ(SipCallManager::ParseSipUri("sip:bob@example.com", untouched, 0, untouched, -5), 0);
    EXPECT_EQ(std::string(untouched, 4), "abcd");

    char one[1] = {'z'};
    ASSERT_EQ(SipCallManager::ParseSipUri("sip:bob@example.com", one, 1, nullptr, 0), 0);
    EXPECT_EQ(one[0], '\0');
}

TEST(ParseSipUri, LogsEachStepAndNeverAPassword)
{
    LogCapture log;
    EXPECT_EQ(SipCallManager::ParseSipUri("5551234", nullptr, 0, nullptr, 0), -2);
    EXPECT_EQ(log.Count("ParseSipUri: parsing 5551234"), 1);
    EXPECT_EQ(log.Count("ParseSipUri: AOR parse failed"), 1);
    EXPECT_EQ(log.Count("ParseSipUri: Uri parse failed"), 1);

    log.Clear();
    EXPECT_EQ(SipCallManager::ParseSipUri("sip:bob:hunter2@example.com", nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(log.Count("ParseSipUri: parsing sip:bob:***@example.com"), 1) << log.Text();
    EXPECT_EQ(log.Count("hunter2"), 0);
    EXPECT_EQ(log.Count("failed"), 0);
}

}  // namespace
