// Pager messages: pages queued at once go one at a time with results in
// order (sipp); a challenged MESSAGE is retried once with credentials and
// reaches a registered phone through kamailio.
#include <gtest/gtest.h>

#include "event_log.h"
#include "kamailio_peer.h"
#include "required_programs.h"
#include "sip_usage/client_pager_message.h"
#include "sip_usage/client_pager_message_handler.h"
#include "sip_usage/client_registration.h"
#include "sip_usage/client_registration_handler.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/server_pager_message.h"
#include "sip_usage/server_pager_message_handler.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"
#include "sipp_peer.h"
#include "test_ports.h"

using namespace std::chrono_literals;
using namespace sipusage;

namespace {

// Sends SIP MESSAGE requests through a real UsageManager and checks both what the handlers report
// and what the peer saw. Pager takes the sending, receiving and registration callbacks in one
// object and turns them into EventLog records, which the tests wait on instead of watching the
// network. PagerTest starts a manager on a loopback UDP port for each test and installs the Pager
// before anything is sent. A scripted sipp answers the queued pages; kamailio challenges and
// forwards the others.
class Pager : public ClientPagerMessageHandler, public ServerPagerMessageHandler, public ClientRegistrationHandler {
public:
    EventLog log;
    void onSuccess(ClientPagerMessageHandle, const SipMessage& response) override
    {
        log.Record({"sent", response.StatusCode()});
    }
    void onFailure(ClientPagerMessageHandle, const SipMessage& response, const MessageBody& body) override
    {
        // The body kept here is that of the refused page, which lets a test tell which of several
        // queued pages failed.
        log.Record({"failed", response.StatusCode(), body.data});
    }
    void onMessageArrived(ServerPagerMessageHandle handle, const SipMessage& message) override
    {
        // Recorded before the message is accepted, so once the sender's "sent" is in the log,
        // "arrived" is there too and needs no wait of its own.
        log.Record({"arrived", 0, message.Body()});
        handle->accept();
    }
    void onSuccess(ClientRegistrationHandle, const SipMessage&) override { log.Record({"registered"}); }
    void onFailure(ClientRegistrationHandle, const SipMessage& response) override
    {
        log.Record({"registration-failed", response.StatusCode()});
    }
};

class PagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto master = std::make_shared<MasterProfile>();
        UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        manager = std::make_unique<UsageManager>(master, options);
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can rely
        // on a started manager with a transport.
        ASSERT_TRUE(manager->start());
        // Port 0 lets the system choose a free port; a result of 0 means that the transport could
        // not be opened.
        ASSERT_NE(manager->addTransport(TransportType::Udp, 0), 0);
        manager->setClientPagerMessageHandler(&pager);
        manager->setServerPagerMessageHandler(&pager);
        manager->setClientRegistrationHandler(&pager);
    }
    std::shared_ptr<UserProfile> Account(const std::string& user, const std::string& password, int proxyPort)
    {
        auto profile = std::make_shared<UserProfile>(manager->getMasterProfile());
        NameAddr aor;
        NameAddr::Parse("<sip:" + user + "@127.0.0.1>", aor);
        profile->setDefaultFrom(aor);
        profile->setDigestCredential("127.0.0.1", user, password);
        // A proxyPort of 0 leaves the outbound proxy unset, and requests then go straight to the
        // address in the target.
        if (proxyPort) {
            SipUri proxy;
            SipUri::Parse("sip:127.0.0.1:" + std::to_string(proxyPort), proxy);
            profile->setOutboundProxy(proxy);
        }
        return profile;
    }
    static MessageBody Text(const std::string& text) { return MessageBody{"text/plain", text}; }
    // The manager holds a raw pointer to `pager`, so it is ended while `pager` still exists.
    void TearDown() override { manager.reset(); }

    Pager pager;
    std::unique_ptr<UsageManager> manager;
};

TEST_F(PagerTest, ThreePagesQueuedAtOnceGoOneAtATimeWithResultsInOrder)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer sipp;
    int sippPort = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_messages.xml", sippPort));
    NameAddr target;
    NameAddr::Parse("<sip:bob@127.0.0.1:" + std::to_string(sippPort) + ">", target);
    // No password and no proxy: sipp is addressed directly by the port in the target.
    ClientPagerMessageHandle handle = manager->makePagerMessage(target, Account("alice", "", 0));
    ASSERT_TRUE(handle.isValid());
    handle->page(Text("first"));
    handle->page(Text("second"));
    handle->page(Text("third"));
    // Results come in order, so the second "sent" belongs to the third page and the failure of the
    // second page is already logged by then.
    ASSERT_TRUE(pager.log.WaitFor("sent", 2));
    // sipp exits with 0 when its scenario ran to the end, which confirms the exchange from the
    // other side.
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors() << sipp.Messages();
    std::vector<std::string> expected = {"sent", "failed", "sent"};
    EXPECT_EQ(pager.log.Kinds(), expected);
    EXPECT_EQ(pager.log.Last("failed").status, 480);
    EXPECT_EQ(pager.log.Last("failed").text, "second");
    // The refused page must leave the queue as well, or the third would not have been sent and the
    // count would not reach 0.
    EXPECT_EQ(handle->msgQueued(), 0u);
}

TEST_F(PagerTest, AChallengedMessageIsRetriedOnceWithCredentials)
{
    REQUIRE_PROGRAMS("kamailio");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    // bob registers here, so kamailio delivers his messages to this manager.
    auto bob = Account("bob", "bobpw", kamailio.Port());
    manager->send(manager->makeRegistration(bob->getDefaultFrom(), bob, 60));
    // Until this registration is granted kamailio has no contact for bob and could not deliver the
    // page.
    ASSERT_TRUE(pager.log.WaitFor("registered"));
    // The target has no port: alice's outbound proxy decides where the request goes, and kamailio
    // looks bob up.
    NameAddr target;
    NameAddr::Parse("<sip:bob@127.0.0.1>", target);
    ClientPagerMessageHandle handle = manager->makePagerMessage(target, Account("alice", "alicepw", kamailio.Port()));
    handle->page(Text("hello bob"));
    ASSERT_TRUE(pager.log.WaitFor("sent"));
    EXPECT_EQ(pager.log.Last("arrived").text, "hello bob");
    // Once without and once with credentials.
    EXPECT_EQ(kamailio.CountLog("REQ MESSAGE"), 2);

    // A wrong password is one failure, not a burst.
    ClientPagerMessageHandle wrong = manager->makePagerMessage(target, Account("carol", "nope", kamailio.Port()));
    wrong->page(Text("from carol"));
    ASSERT_TRUE(pager.log.WaitFor("failed"));
    // A 407 is the challenge of a proxy; it is reported once the answer with credentials has been
    // refused too.
    EXPECT_EQ(pager.log.Last("failed").status, 407);
    // The count covers the whole test: two requests for alice's page and two for carol's. A
    // further attempt would make it five.
    EXPECT_EQ(kamailio.CountLog("REQ MESSAGE"), 4);
}

}  // namespace
