// Publications: PUBLISH with SIP-ETag, refresh with SIP-If-Match and
// removal at kamailio; a 412 answered by a fresh PUBLISH and a 423 by one
// with the expiry the server asks for (sipp).
#include <gtest/gtest.h>

#include "event_log.h"
#include "kamailio_peer.h"
#include "required_programs.h"
#include "sip_usage/client_publication.h"
#include "sip_usage/client_publication_handler.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"
#include "sipp_peer.h"
#include "test_ports.h"

using namespace std::chrono_literals;
using namespace sipusage;

namespace {

// Publishes a presence document through a real UsageManager, keeps it alive and removes it, with
// kamailio or a scripted sipp as the server. Publisher logs the callbacks, with the ETag of each
// success, and keeps the latest handle so that a test can end the publication. The tests share one
// path: makePublication and send, wait for "success", compare what was granted, call end() and
// wait for "removed".
const MessageBody kOpen{"application/pidf+xml",
                        "<?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
                        "entity=\"sip:alice@127.0.0.1\"><tuple id=\"t1\"><status><basic>open</basic></status>"
                        "<note>Online</note></tuple></presence>"};

class Publisher : public ClientPublicationHandler {
public:
    EventLog log;
    // Empty until the first success, so tests wait for a "success" record before they use it.
    ClientPublicationHandle last;
    void onSuccess(ClientPublicationHandle handle, const SipMessage& response) override
    {
        // Stored before the record is made: a test woken by "success" then finds the handle in
        // place.
        last = handle;
        // Header returns null when the answer has no such header; the record then carries an empty
        // text, which the kamailio test rejects.
        const std::string* etag = response.Header("SIP-ETag");
        log.Record({"success", response.StatusCode(), etag ? *etag : ""});
    }
    void onRemove(ClientPublicationHandle, const SipMessage& response) override
    {
        log.Record({"removed", response.StatusCode()});
    }
    void onFailure(ClientPublicationHandle, const SipMessage& response) override
    {
        log.Record({"failure", response.StatusCode(), response.Reason()});
    }
};

class PublicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto master = std::make_shared<MasterProfile>();
        UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        manager = std::make_unique<UsageManager>(master, options);
        ASSERT_TRUE(manager->start());
        ASSERT_NE(manager->addTransport(TransportType::Udp, 0), 0);
        // The handler is filed under the event package, so the name must match the one given to
        // makePublication.
        manager->addClientPublicationHandler("presence", &publisher);
        profile = std::make_shared<UserProfile>(master);
        NameAddr aor;
        NameAddr::Parse("<sip:alice@127.0.0.1>", aor);
        profile->setDefaultFrom(aor);
        profile->setDigestCredential("127.0.0.1", "alice", "alicepw");
    }
    // Ends the manager while `publisher`, to which it holds a raw pointer, still exists.
    void TearDown() override { manager.reset(); }

    Publisher publisher;
    std::unique_ptr<UsageManager> manager;
    std::shared_ptr<UserProfile> profile;
};

TEST_F(PublicationTest, PublishesRefreshesWithTheETagAndRemovesAtKamailio)
{
    REQUIRE_PROGRAMS("kamailio");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    SipUri proxy;
    SipUri::Parse("sip:127.0.0.1:" + std::to_string(kamailio.Port()), proxy);
    // Set before makePublication, since the address published has no port and the proxy is what
    // leads the request to kamailio.
    profile->setOutboundProxy(proxy);
    manager->send(manager->makePublication(profile->getDefaultFrom(), profile, kOpen, "presence", 6));
    // Six seconds granted: the refresh (no body, SIP-If-Match) goes after one.
    ASSERT_TRUE(publisher.log.WaitFor("success", 2, 8s)) << kamailio.Log();
    auto successes = publisher.log.All("success");
    // Both ETags must be non-empty, as the log patterns below are built from them and would
    // otherwise search for empty brackets.
    EXPECT_FALSE(successes[0].text.empty());
    EXPECT_FALSE(successes[1].text.empty());
    // The first PUBLISH, its repeat with credentials and the refresh make three. It is a lower
    // bound because a refresh that is challenged again adds one more.
    EXPECT_GE(kamailio.CountLog("REQ PUBLISH"), 3);
    // The first carries the document; the refresh names the first ETag and carries none.
    EXPECT_EQ(kamailio.CountLog("PUBLISH if-match=[<null>] expires=[6] body=[" +
                                std::to_string(kOpen.data.size()) + "]"),
              1)
        << kamailio.Log();
    EXPECT_EQ(kamailio.CountLog("PUBLISH if-match=[" + successes[0].text + "] expires=[6] body=[0]"), 1)
        << kamailio.Log();
    // Sends the removal; its answer arrives in onRemove and not as another success.
    publisher.last->end();
    ASSERT_TRUE(publisher.log.WaitFor("removed"));
    EXPECT_EQ(publisher.log.Last("removed").status, 200);
    EXPECT_EQ(publisher.log.Count("failure"), 0u);
    // The removal names the last ETag granted, with Expires 0.
    std::string lastEtag = publisher.log.All("success").back().text;
    // The last ETag is read from the log again rather than taken from `successes`, because another
    // refresh may have been granted since that copy was made.
    EXPECT_EQ(kamailio.CountLog("PUBLISH if-match=[" + lastEtag + "] expires=[0]"), 1) << kamailio.Log();
}

TEST_F(PublicationTest, A412IsAnsweredByAFreshPublish)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer sipp;
    int sippPort = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_publish_412.xml", sippPort));
    NameAddr target;
    NameAddr::Parse("<sip:alice@127.0.0.1:" + std::to_string(sippPort) + ">", target);
    // No proxy is set in this test, so the port in the target leads straight to sipp.
    manager->send(manager->makePublication(target, profile, kOpen, "presence", 60));
    // Two successes are expected although a 412 lies between them: the first grant, then the fresh
    // PUBLISH.
    ASSERT_TRUE(publisher.log.WaitFor("success", 2, 8s)) << sipp.Messages();
    EXPECT_EQ(publisher.log.All("success")[0].text, "e1");
    // The change from e1 to e2 shows that a new publication was granted. The 412 itself does not
    // reach the handler, as the failure count of 0 below confirms.
    EXPECT_EQ(publisher.log.All("success")[1].text, "e2");
    publisher.last->end();
    ASSERT_TRUE(publisher.log.WaitFor("removed"));
    // Waited for after the removal, because the scenario has to see that request before sipp can
    // finish with 0.
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors() << sipp.Messages();
    EXPECT_EQ(publisher.log.Count("failure"), 0u);
}

TEST_F(PublicationTest, A423IsAnsweredWithTheExpiryTheServerAsksFor)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer sipp;
    int sippPort = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_publish_423.xml", sippPort));
    NameAddr target;
    NameAddr::Parse("<sip:alice@127.0.0.1:" + std::to_string(sippPort) + ">", target);
    // Asks for 60 seconds, which the scenario refuses as too short.
    manager->send(manager->makePublication(target, profile, kOpen, "presence", 60));
    // One success is enough here: the 423 is answered within the library and is not reported.
    ASSERT_TRUE(publisher.log.WaitFor("success", 1, 8s)) << sipp.Messages();
    EXPECT_EQ(publisher.log.Last("success").text, "e1");
    // The handle reports the raised value: 60 was asked for, the server insisted on 120, and 120
    // is what counts from then on.
    EXPECT_EQ(publisher.last->getExpires(), 120u);
    publisher.last->end();
    ASSERT_TRUE(publisher.log.WaitFor("removed"));
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors() << sipp.Messages();
    EXPECT_EQ(publisher.log.Count("failure"), 0u);
}

}  // namespace
