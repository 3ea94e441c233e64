// Profiles: settings fall through to the base profile until set, and digest
// credentials are found by realm.
#include <gtest/gtest.h>

#include "sip_usage/master_profile.h"
#include "sip_usage/user_profile.h"

using namespace sipusage;

namespace {

TEST(ProfileTest, SettingsFallThroughToTheMasterUntilSetOrCleared)
{
    auto master = std::make_shared<MasterProfile>();
    master->setUserAgent("phone/1.0");
    master->setDefaultRegistrationTime(70);
    master->setKeepAliveTimeForStream(30);
    SipUri proxy;
    ASSERT_TRUE(SipUri::Parse("sip:proxy.example.com;transport=tcp", proxy));
    master->setOutboundProxy(proxy);

    UserProfile user(master);
    EXPECT_EQ(user.getUserAgent(), "phone/1.0");
    EXPECT_EQ(user.getDefaultRegistrationTime(), 70u);
    EXPECT_EQ(user.getKeepAliveTimeForStream(), 30);
    ASSERT_TRUE(user.getOutboundProxy());
    EXPECT_EQ(user.getOutboundProxy()->Host(), "proxy.example.com");

    user.setDefaultRegistrationTime(600);
    user.unsetKeepAliveTimeForStream();
    user.unsetOutboundProxy();
    EXPECT_EQ(user.getDefaultRegistrationTime(), 600u);
    EXPECT_FALSE(user.getKeepAliveTimeForStream());
    EXPECT_FALSE(user.getOutboundProxy());
    EXPECT_EQ(master->getDefaultRegistrationTime(), 70u);
    EXPECT_FALSE(user.getOverrideHostAndPort());
    EXPECT_EQ(user.getDefaultFrom().Uri().Host(), "anonymous.invalid");
}

TEST(ProfileTest, CredentialsAreFoundByRealmElseTheFirstOne)
{
    UserProfile user;
    EXPECT_FALSE(user.getDigestCredential("anything"));
    user.setDigestCredential("example.com", "alice", "one");
    user.setDigestCredential("other.net", "alice2", "two");
    user.setDigestCredential("example.com", "alice", "three");
    struct Case {
        const char* realm;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"example.com", "alice", "three"},
        {"other.net", "alice2", "two"},
        {"unknown.realm", "alice", "three"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.realm);
        std::optional<DigestCredential> credential = user.getDigestCredential(c.realm);
        ASSERT_TRUE(credential);
        EXPECT_EQ(credential->user, c.user);
        EXPECT_EQ(credential->password, c.password);
    }
}

TEST(ProfileTest, TheMasterListsWhatThisAgentSupports)
{
    MasterProfile master;
    master.clearSupportedMethods();
    for (const char* method : {"INVITE", "ACK", "bye", "INVITE"})
        master.addSupportedMethod(method);
    EXPECT_EQ(master.getSupportedMethods(), (std::vector<std::string>{"INVITE", "ACK", "BYE"}));
    EXPECT_TRUE(master.isMethodSupported("BYE"));
    EXPECT_FALSE(master.isMethodSupported("REFER"));
    master.addSupportedMimeType("NOTIFY", "Application/PIDF+XML");
    EXPECT_EQ(master.getSupportedMimeTypes("notify"), std::vector<std::string>{"application/pidf+xml"});
    master.addAllowedEvent("presence");
    master.addAllowedEvent("PRESENCE");
    EXPECT_EQ(master.getAllowedEvents().size(), 1u);
}

}  // namespace
