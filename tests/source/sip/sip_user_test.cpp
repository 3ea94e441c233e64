// The SIP account on its own: defaults, the profile it hands the stack, the
// outbound proxy, credentials, and the public address from STUN or the registrar.
#include <gtest/gtest.h>

#include <memory>

#include "core/parse_exception.h"
#include "sip/sip_user.h"
#include "sip/stun_server.h"
#include "sip_usage/master_profile.h"

namespace {

// The stack pointer handed to the accounts here is null, so these tests look at what an account
// stores and what it writes into its profile, without any SIP traffic. googletest builds a new
// fixture for each test, so no test sees a master profile changed by another.
class SipUserTest : public ::testing::Test {
protected:
    // The account id is fixed at 7 and the login at alice/secret; a test varies just the server
    // text and the domain. An empty server text gives an account without an outbound proxy.
    SipUser Make(const std::string& server = "", const std::string& domain = "example.com")
    {
        // Returning the temporary builds the account directly in the caller's variable. No copy is
        // made, which matters because a copied SipUser gets a profile of its own.
        return SipUser(nullptr, master, 7, "alice", "secret", server, domain, "Alice", true);
    }
    // Flattens the optional into one string, "" when unset, so a single comparison covers both
    // presence and value. It asks the account for its profile on each call, because some setters
    // put a new profile in place of the old one.
    static std::string Override(const SipUser& user)
    {
        std::optional<sipusage::SipUri> hostPort = user.GetProfile()->getOverrideHostAndPort();
        return hostPort ? hostPort->Host() + ":" + std::to_string(hostPort->Port()) : "";
    }
    static std::string Proxy(const SipUser& user)
    {
        std::optional<sipusage::SipUri> proxy = user.GetProfile()->getOutboundProxy();
        return proxy ? proxy->ToString() : "";
    }

    // Shared by the accounts of one test as the base of their profiles; settings an account leaves
    // unset are looked up here.
    std::shared_ptr<sipusage::MasterProfile> master = std::make_shared<sipusage::MasterProfile>();
};

TEST_F(SipUserTest, ANewAccountHasItsDefaults)
{
    SipUser user = Make();
    EXPECT_EQ(user.GetTransport(), SipUser::kTransportUdp);
    EXPECT_EQ(user.GetUriScheme(), "sip");
    EXPECT_EQ(user.GetRegisterExpiry(), 70);
    // -1 stands for "not set", which is why the profile further down has no keep-alive of its own.
    EXPECT_EQ(user.GetKeepAlive(), -1);
    EXPECT_TRUE(user.GetPresenceWatcher());
    EXPECT_FALSE(user.IsKpmlEnabled());
    EXPECT_FALSE(user.GetForceRfc3264());
    EXPECT_FALSE(user.GetRportEnabled());
    EXPECT_FALSE(user.GetUseRportAddress());
    EXPECT_EQ(user.GetAuthUserName(), "alice");
    EXPECT_EQ(user.GetFaxIdentifier(), "00001111");
    EXPECT_EQ(user.GetSrtpMode(), 0);
    EXPECT_EQ(user.GetAccountSetting(), 0);
    EXPECT_EQ(user.GetRegistrationState(), REG_UNREGISTERED);
    EXPECT_EQ(user.GetRetryDelay(), 2);
    // The transport is part of the address of record, so a change of transport shows up here and
    // in the default From as well.
    EXPECT_EQ(user.GetAor().ToString(), "Alice <sip:alice@example.com;transport=UDP>");

    std::shared_ptr<SipUser::Profile> profile = user.GetProfile();
    EXPECT_EQ(profile->GetAccountId(), 7u);
    EXPECT_EQ(profile->getDefaultFrom().Uri().ToString(), "sip:alice@example.com;transport=UDP");
    // The same 70 as GetRegisterExpiry above: the account's expiry is what the profile uses for
    // registrations.
    EXPECT_EQ(profile->getDefaultRegistrationTime(), 70u);
    EXPECT_FALSE(profile->getRportEnabled());
    EXPECT_FALSE(profile->getOutboundProxy());
    EXPECT_FALSE(profile->getOverrideHostAndPort());
    // Keep-alive unset here falls through to the master profile's.
    EXPECT_EQ(profile->getKeepAliveTimeForDatagram(), master->getKeepAliveTimeForDatagram());
    // Comparing shared pointers checks that it is the very same master object, not an equal copy.
    EXPECT_EQ(profile->getBaseProfile(), master);
}

TEST_F(SipUserTest, ADomainOrServerThatIsNoSipAddressIsRefused)
{
    // Both texts are parsed while the account is being constructed, so a bad one throws and no
    // account exists. The first has a blank in the domain, the second a good domain with a port
    // that is no number.
    EXPECT_THROW(Make("", "exa mple.com"), ParseException);
    EXPECT_THROW(Make("proxy:bad:port", "example.com"), ParseException);
}

TEST_F(SipUserTest, TheOutboundProxyFollowsTheServerText)
{
    SipUser user = Make("proxy.example.com:5070");
    EXPECT_EQ(Proxy(user), "sip:proxy.example.com:5070;transport=UDP");
    // The proxy's host and port come from the server text, but its transport comes from the
    // account. SetTransport rewrites proxy and address of record by itself, with no UpdateContact
    // in between.
    user.SetTransport(SipUser::kTransportTcp);
    EXPECT_EQ(Proxy(user), "sip:proxy.example.com:5070;transport=TCP");
    EXPECT_EQ(user.GetAor().Uri().ToString(), "sip:alice@example.com;transport=TCP");
    // Clearing the server removes the proxy: the next request goes the normal way.
    user.SetServer("");
    user.UpdateContact();
    EXPECT_EQ(Proxy(user), "");

    SipUser none = Make();
    EXPECT_EQ(Proxy(none), "");
    // No port in the text means none in the URI; nothing fills in a default.
    none.SetServer("192.0.2.7");
    none.UpdateContact();
    EXPECT_EQ(Proxy(none), "sip:192.0.2.7;transport=UDP");
    // A server text that no longer parses leaves the proxy as it was.
    none.SetServer("bad host:x");
    none.UpdateContact();
    EXPECT_EQ(Proxy(none), "sip:192.0.2.7;transport=UDP");
}

TEST_F(SipUserTest, CredentialsAnswerOnlyTheAccountsOwnRealm)
{
    SipUser user = Make();
    // Held across the rename below: line by line the same profile object answers, which shows that
    // SetAuthUserName changes the credential in place.
    std::shared_ptr<SipUser::Profile> profile = user.GetProfile();
    // Must be an ASSERT, since the next checks dereference the result.
    ASSERT_TRUE(profile->getDigestCredential("example.com"));
    EXPECT_EQ(profile->getDigestCredential("example.com")->user, "alice");
    EXPECT_EQ(profile->getDigestCredential("example.com")->password, "secret");
    EXPECT_FALSE(profile->getDigestCredential("elsewhere.test"));
    // An empty realm is no wildcard; it gets no credential either.
    EXPECT_FALSE(profile->getDigestCredential(""));

    user.SetAuthUserName("alice-auth");
    EXPECT_EQ(user.GetAuthUserName(), "alice-auth");
    EXPECT_EQ(profile->getDigestCredential("example.com")->user, "alice-auth");
    // A rebuilt profile keeps the new name.
    EXPECT_EQ(user.BuildProfile()->getDigestCredential("example.com")->user, "alice-auth");
}

TEST_F(SipUserTest, SettersRefreshTheProfile)
{
    SipUser user = Make();
    // One setting feeds two profile values, one for datagram and one for stream transports.
    user.SetKeepAlive(25);
    EXPECT_EQ(user.GetProfile()->getKeepAliveTimeForDatagram(), 25);
    EXPECT_EQ(user.GetProfile()->getKeepAliveTimeForStream(), 25);
    user.SetKeepAlive(-1);
    EXPECT_FALSE(user.GetProfile()->getKeepAliveTimeForDatagram());
    EXPECT_FALSE(user.GetProfile()->getKeepAliveTimeForStream());
    user.SetRportEnabled(true);
    EXPECT_TRUE(user.GetProfile()->getRportEnabled());
    // A refused value returns false and leaves the transport as it was, still UDP after both
    // attempts.
    EXPECT_FALSE(user.SetTransport(0));
    EXPECT_FALSE(user.SetTransport(4));
    EXPECT_EQ(user.GetTransport(), SipUser::kTransportUdp);
    EXPECT_TRUE(user.SetTransport(SipUser::kTransportTls));
    EXPECT_EQ(user.GetTransportType(), sipusage::TransportType::Tls);
    EXPECT_EQ(user.GetProfile()->getDefaultFrom().Uri().ToString(), "sip:alice@example.com;transport=TLS");
}

TEST_F(SipUserTest, TheRegistrarsAddressGoesIntoTheContactAndReplacesAnEarlierOne)
{
    SipUser user = Make();
    // Keeping this reference also keeps the first profile alive, so its address can't be reused
    // and the later pointer comparison stays meaningful.
    std::shared_ptr<SipUser::Profile> first = user.GetProfile();
    // The profile has no override yet, so the first address goes into the existing object rather
    // than a new one.
    user.SetReceivedAddress("203.0.113.7", 5062);
    EXPECT_EQ(user.GetProfile(), first);
    EXPECT_EQ(Override(user), "203.0.113.7:5062");
    uint32_t address = 0;
    EXPECT_TRUE(user.GetReceivedAddress(address));
    // The first octet is the highest byte: 203 is 0xcb, 0 is 0x00, 113 is 0x71 and 7 is 0x07.
    EXPECT_EQ(address, 0xcb007107u);
    EXPECT_TRUE(user.HasPublicAddressBinding());

    // A second address needs a new profile; usages made earlier keep the old one.
    user.SetReceivedAddress("nat.example.net", 6000);
    EXPECT_NE(user.GetProfile(), first);
    EXPECT_EQ(Override(user), "nat.example.net:6000");
    // A host name has no numeric form, so the call returns false and clears the output, which
    // still held 0xcb007107. The override nevertheless uses the name as given.
    EXPECT_FALSE(user.GetReceivedAddress(address));
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(user.GetProfile()->GetAccountId(), 7u);
}

TEST_F(SipUserTest, AUsableStunMappingWinsOverTheRegistrarsAddress)
{
    StunServer stun(90);
    SipUser user = Make();
    user.SetStunServer(&stun);
    EXPECT_EQ(Override(user), "");  // discovery has found nothing yet
    stun.SetMapping(0xc6336401, 40000, true);
    user.UpdateContact();
    EXPECT_EQ(Override(user), "198.51.100.1:40000");
    std::shared_ptr<SipUser::Profile> withStun = user.GetProfile();
    // The registrar's address is stored but stays out of the contact while a usable mapping
    // exists. It serves as the fallback at the end of this test.
    user.SetReceivedAddress("203.0.113.7", 5062);
    EXPECT_EQ(user.GetProfile(), withStun);
    EXPECT_EQ(Override(user), "198.51.100.1:40000");
    EXPECT_EQ(user.GetReceivedHost(), "203.0.113.7");

    // The same server again changes nothing; unbinding gives a clean profile
    // without refreshing it.
    user.SetStunServer(&stun);
    EXPECT_EQ(user.GetProfile(), withStun);
    user.SetStunServer(nullptr);
    EXPECT_NE(user.GetProfile(), withStun);
    // Empty although the registrar's address is still stored; it returns to the contact when the
    // next server is bound.
    EXPECT_EQ(Override(user), "");
    EXPECT_EQ(user.GetStunServer(), nullptr);
    // A symmetric NAT's mapping is never put into messages.
    StunServer symmetric(91);
    symmetric.SetMapping(0xc6336402, 40002, false);
    user.SetStunServer(&symmetric);
    EXPECT_EQ(Override(user), "203.0.113.7:5062");
}

TEST_F(SipUserTest, AStreamAccountTakesTheMappingIntoItsContactToo)
{
    StunServer stun(92);
    stun.SetMapping(0xc6336403, 40004, true);
    SipUser user = Make();
    user.SetTransport(SipUser::kTransportTcp);
    // The mapping is usable already, yet binding alone leaves a TCP account's contact untouched,
    // unlike the UDP account in the test before. UpdateContact has to bring it in.
    user.SetStunServer(&stun);
    EXPECT_FALSE(user.HasPublicAddressBinding());
    EXPECT_EQ(Override(user), "");
    user.UpdateContact();
    EXPECT_EQ(Override(user), "198.51.100.3:40004");
}

TEST_F(SipUserTest, ACopyHasItsOwnCleanProfile)
{
    StunServer stun(93);
    SipUser user = Make("proxy.example.com");
    // 3 before 0, so the final comparison would notice if the copy sorted the codecs or reversed
    // them.
    user.AddCodec(3);
    user.AddCodec(0);
    user.SetKpmlEnabled(true);
    user.SetFaxIdentifier("1234");
    user.SetStunServer(&stun);
    user.SetReceivedAddress("203.0.113.9", 7000);
    user.SetRegistrationCallId("abc");
    user.SetRegistrationSource({sipusage::TransportType::Udp, "192.0.2.1", 5060});
    // Configuration goes along, including the pointer to the same STUN server and the received
    // host. What belongs to the original's registration, its Call-ID and source, starts empty.
    SipUser copy(user);
    EXPECT_NE(copy.GetProfile(), user.GetProfile());
    EXPECT_EQ(copy.GetStunServer(), &stun);
    EXPECT_TRUE(copy.IsKpmlEnabled());
    EXPECT_EQ(copy.GetFaxIdentifier(), "1234");
    EXPECT_EQ(copy.GetReceivedHost(), "203.0.113.9");
    // The copy knows the received host but hasn't written it into its new profile, so there is no
    // binding until something refreshes the contact.
    EXPECT_FALSE(copy.HasPublicAddressBinding());
    EXPECT_FALSE(copy.GetProfile()->getOverrideHostAndPort());
    EXPECT_EQ(Proxy(copy), "sip:proxy.example.com;transport=UDP");
    EXPECT_EQ(copy.GetRegistrationCallId(), "");
    EXPECT_EQ(copy.GetRegistrationSource(), sipusage::TransportTuple());
    std::list<int> codecs;
    copy.CopyCodecs(codecs);
    EXPECT_EQ(codecs, (std::list<int>{3, 0}));
}

TEST_F(SipUserTest, WithoutAStackNothingIsSent)
{
    SipUser user = Make();
    // -2 reports that there was no stack to send with; the state must not move to registering on
    // such a failure.
    EXPECT_EQ(user.Register(), -2);
    EXPECT_EQ(user.GetRegistrationState(), REG_UNREGISTERED);
    // Unregistering what never registered just says so.
    user.SetRegistrationCallId("old");
    // 0 means there was nothing to undo. The leftover Call-ID is dropped even so, so it can't
    // carry over into a later registration.
    EXPECT_EQ(user.Unregister(), 0);
    EXPECT_EQ(user.GetRegistrationCallId(), "");
    // Set by hand, since no registration can get under way without a stack. Unregister then
    // returns 1 and marks the account as pending instead of trying to send, whereas
    // SendUnregistration does try and fails with -2.
    user.SetRegistrationState(REG_REGISTERING);
    EXPECT_EQ(user.Unregister(), 1);
    EXPECT_EQ(user.GetRegistrationState(), REG_UNREGISTER_PENDING);
    EXPECT_EQ(user.SendUnregistration(), -2);
}

}  // namespace
