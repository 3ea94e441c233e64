// Subscriptions both ways: ours to presence at kamailio (refresh, a retry
// delay the handler chooses, the end by NOTIFY), and a watcher's to us (sipp).
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "event_log.h"
#include "kamailio_peer.h"
#include "required_programs.h"
#include "sip_usage/client_subscription.h"
#include "sip_usage/client_subscription_handler.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/server_subscription.h"
#include "sip_usage/server_subscription_handler.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"
#include "sipp_peer.h"
#include "test_ports.h"
#include "test_udp_socket.h"

using namespace std::chrono_literals;
using namespace sipusage;

namespace {

class Watcher : public ClientSubscriptionHandler {
public:
    EventLog log;
    std::function<int(int)> retryPolicy = [](int) { return -1; };
    ClientSubscriptionHandle last;

    void onUpdateActive(ClientSubscriptionHandle handle, const SipMessage& notify, bool) override
    {
        last = handle;
        log.Record({"active", 0, notify.Body()});
        handle->acceptUpdate();
    }
    void onUpdatePending(ClientSubscriptionHandle handle, const SipMessage& notify, bool) override
    {
        last = handle;
        log.Record({"pending", 0, notify.Body()});
        handle->acceptUpdate();
    }
    void onUpdateExtension(ClientSubscriptionHandle handle, const SipMessage&, bool) override
    {
        handle->acceptUpdate();
    }
    void onNewSubscription(ClientSubscriptionHandle, const SipMessage&) override { log.Record({"new"}); }
    int onRequestRetry(ClientSubscriptionHandle, int retrySeconds, const SipMessage& response) override
    {
        log.Record({"retry", response.StatusCode(), "", retrySeconds});
        return retryPolicy(retrySeconds);
    }
    void onTerminated(ClientSubscriptionHandle, const SipMessage* message) override
    {
        const std::string* state = message ? message->Header("Subscription-State") : nullptr;
        log.Record({"terminated", message && message->IsResponse() ? message->StatusCode() : 0,
                    state ? *state : std::string()});
    }
};

class Notifier : public ServerSubscriptionHandler {
public:
    EventLog log;
    void onNewSubscription(ServerSubscriptionHandle handle, const SipMessage& subscribe) override
    {
        log.Record({"new", 0, subscribe.Header("Event") ? *subscribe.Header("Event") : ""});
        handle->accept(202);
        handle->neutralNotify();
        handle->update(MessageBody{"application/pidf+xml",
                                   "<?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
                                   "entity=\"sip:alice@127.0.0.1\"><tuple id=\"t\"><status><basic>open</basic>"
                                   "</status></tuple></presence>"});
        handle->end(ServerSubscription::Deactivated);
    }
    void onTerminated(ServerSubscriptionHandle) override { log.Record({"terminated"}); }
};

class SubscriptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto master = std::make_shared<MasterProfile>();
        master->setUserAgent("usage-itest");
        UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        manager = std::make_unique<UsageManager>(master, options);
        ASSERT_TRUE(manager->start());
        port = manager->addTransport(TransportType::Udp, 0);
        ASSERT_NE(port, 0);
        manager->addClientSubscriptionHandler("presence", &watcher);
        manager->addServerSubscriptionHandler("presence", &notifier);
    }

    std::shared_ptr<UserProfile> Account(const std::string& user, const std::string& password)
    {
        auto profile = std::make_shared<UserProfile>(manager->getMasterProfile());
        NameAddr aor;
        NameAddr::Parse("<sip:" + user + "@127.0.0.1>", aor);
        profile->setDefaultFrom(aor);
        profile->setDigestCredential("127.0.0.1", user, password);
        SipUri proxy;
        SipUri::Parse("sip:127.0.0.1:" + std::to_string(kamailio.Port()), proxy);
        profile->setOutboundProxy(proxy);
        return profile;
    }

    void Subscribe(const std::string& user, uint32_t expires)
    {
        NameAddr target;
        NameAddr::Parse("<sip:" + user + "@127.0.0.1>", target);
        auto request = manager->makeSubscription(target, Account("bob", "bobpw"), "presence", expires);
        request->AddHeader("Accept", "application/pidf+xml");
        manager->send(request);
    }

    void TearDown() override { manager.reset(); }

    Watcher watcher;
    Notifier notifier;
    KamailioPeer kamailio;
    std::unique_ptr<UsageManager> manager;
    uint16_t port = 0;
};

TEST_F(SubscriptionTest, PresenceAtKamailioIsRefreshedAndEndsWithANotifyAndItsReason)
{
    REQUIRE_PROGRAMS("kamailio");
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    // Six seconds granted: the refresh goes out after one.
    Subscribe("alice", 6);
    ASSERT_TRUE(watcher.log.WaitFor("active", 2, 8s)) << kamailio.Log();
    EXPECT_EQ(watcher.log.Count("new"), 1u);
    EXPECT_GE(kamailio.CountLog("REQ SUBSCRIBE"), 3);
    watcher.last->end();
    ASSERT_TRUE(watcher.log.WaitFor("terminated"));
    EXPECT_NE(watcher.log.Last("terminated").text.find("terminated;reason="), std::string::npos);
    EXPECT_EQ(watcher.log.Count("retry"), 0u);
}

TEST_F(SubscriptionTest, AfterA500TheHandlerChoosesTheRetryDelay)
{
    REQUIRE_PROGRAMS("kamailio");
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    int asked = 0;
    watcher.retryPolicy = [&](int) { return ++asked == 1 ? 1 : -1; };
    Subscribe("fail500", 60);
    ASSERT_TRUE(watcher.log.WaitFor("terminated", 1, 8s));
    auto retries = watcher.log.All("retry");
    ASSERT_EQ(retries.size(), 2u);
    EXPECT_EQ(retries.front().status, 500);
    EXPECT_EQ(watcher.log.Last("terminated").status, 500);
}

TEST_F(SubscriptionTest, AWatcherIsAcceptedNotifiedAndEnded)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start("uac_subscribe.xml", FreeUdpPort(), "127.0.0.1:" + std::to_string(port), 1,
                           {"-s", "alice"}));
    ASSERT_TRUE(notifier.log.WaitFor("terminated"));
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors() << sipp.Messages();
    EXPECT_EQ(notifier.log.Last("new").text, "presence");
}

TEST_F(SubscriptionTest, ASubscribeForAnUnknownEventGets489WithAllowEvents)
{
    TestUdpSocket peer;
    std::string subscribe = "SUBSCRIBE sip:alice@127.0.0.1:" + std::to_string(port) +
                            " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Port()) +
                            ";branch=z9hG4bKw1\r\nMax-Forwards: 70\r\nTo: <sip:alice@127.0.0.1>\r\n"
                            "From: <sip:w@127.0.0.1>;tag=w1\r\nCall-ID: winfo-1\r\nCSeq: 1 SUBSCRIBE\r\n"
                            "Contact: <sip:w@127.0.0.1:" +
                            std::to_string(peer.Port()) +
                            ">\r\nEvent: presence.winfo\r\nExpires: 60\r\nContent-Length: 0\r\n\r\n";
    ASSERT_TRUE(peer.SendTo(port, subscribe));
    std::optional<std::string> answer = peer.Receive(2s);
    ASSERT_TRUE(answer);
    std::unique_ptr<SipMessage> response = SipMessage::Parse(answer->data(), answer->size());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->StatusCode(), 489);
    ASSERT_TRUE(response->Header("Allow-Events"));
    EXPECT_EQ(*response->Header("Allow-Events"), "presence");
}

}  // namespace
