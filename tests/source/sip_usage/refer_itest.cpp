// Transfers inside invite sessions: our REFER with its implied subscription
// and sipfrag NOTIFYs, and a REFER we receive, offered to the handler and
// carried out with the progress reported back (sipp on both ends).
#include <gtest/gtest.h>

#include <thread>

#include "event_log.h"
#include "required_programs.h"
#include "sip_usage/client_invite_session.h"
#include "sip_usage/client_subscription.h"
#include "sip_usage/client_subscription_handler.h"
#include "sip_usage/invite_session_handler.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/server_invite_session.h"
#include "sip_usage/server_subscription.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"
#include "sipp_peer.h"
#include "test_ports.h"

using namespace std::chrono_literals;
using namespace sipusage;

namespace {

MessageBody Sdp(int port)
{
    return MessageBody{"application/sdp", "v=0\r\no=usage 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\n"
                                          "t=0 0\r\nm=audio " +
                                              std::to_string(port) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n"};
}

// Plays the phone: answers calls, carries out transfers, records everything.
class Phone : public InviteSessionHandler, public ClientSubscriptionHandler {
public:
    EventLog log;
    UsageManager* manager = nullptr;
    std::shared_ptr<UserProfile> profile;
    InviteSessionHandle first;
    ClientInviteSessionHandle transferCall;

    void onNewSession(ClientInviteSessionHandle handle, OfferAnswerType, const SipMessage&) override
    {
        if (!first.isValid())
            first = handle;
        else
            transferCall = handle;
    }
    void onNewSession(ServerInviteSessionHandle handle, OfferAnswerType, const SipMessage&) override
    {
        first = handle;
        m_server = handle;
    }
    void onFailure(ClientInviteSessionHandle, const SipMessage& r) override { log.Record({"failure", r.StatusCode()}); }
    void onEarlyMedia(ClientInviteSessionHandle, const SipMessage&, const MessageBody&) override {}
    void onProvisional(ClientInviteSessionHandle, const SipMessage&) override {}
    void onConnected(ClientInviteSessionHandle, const SipMessage&) override { log.Record({"connected"}); }
    void onConnected(InviteSessionHandle, const SipMessage&) override { log.Record({"connected"}); }
    void onTerminated(InviteSessionHandle, TerminatedReason reason, const SipMessage*) override
    {
        log.Record({"session-ended", 0, "", reason});
    }
    void onAnswer(InviteSessionHandle, const SipMessage&, const MessageBody&) override {}
    void onOffer(InviteSessionHandle handle, const SipMessage&, const MessageBody&) override
    {
        handle->provideAnswer(Sdp(30100));
        if (m_server.isValid())
            m_server->accept();
    }
    void onOfferRequired(InviteSessionHandle handle, const SipMessage&) override { handle->reject(488); }

    void onRefer(InviteSessionHandle, ServerSubscriptionHandle subscription, const SipMessage& refer) override
    {
        log.Record({"refer", 0, refer.Header("Refer-To") ? *refer.Header("Refer-To") : ""});
        subscription->accept(202);
        manager->send(manager->makeInviteSessionFromRefer(refer, subscription, Sdp(30110), profile));
    }
    void onReferAccepted(InviteSessionHandle, ClientSubscriptionHandle subscription,
                         const SipMessage& response) override
    {
        log.Record({"refer-accepted", response.StatusCode(), subscription.isValid() ? "sub" : ""});
    }
    void onReferRejected(InviteSessionHandle, const SipMessage& response) override
    {
        log.Record({"refer-rejected", response.StatusCode()});
    }

    void onUpdateActive(ClientSubscriptionHandle handle, const SipMessage& notify, bool) override
    {
        log.Record({"notify", 0, notify.Body()});
        handle->acceptUpdate();
    }
    void onUpdatePending(ClientSubscriptionHandle handle, const SipMessage&, bool) override { handle->acceptUpdate(); }
    void onUpdateExtension(ClientSubscriptionHandle handle, const SipMessage&, bool) override
    {
        handle->acceptUpdate();
    }
    void onTerminated(ClientSubscriptionHandle, const SipMessage* notify) override
    {
        log.Record({"transfer-done", 0, notify ? notify->Body() : ""});
    }

private:
    ServerInviteSessionHandle m_server;
};

class ReferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto master = std::make_shared<MasterProfile>();
        UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        manager = std::make_unique<UsageManager>(master, options);
        ASSERT_TRUE(manager->start());
        port = manager->addTransport(TransportType::Udp, 0);
        ASSERT_NE(port, 0);
        manager->setInviteSessionHandler(&phone);
        manager->addClientSubscriptionHandler("refer", &phone);
        phone.manager = manager.get();
        phone.profile = std::make_shared<UserProfile>(master);
        NameAddr from;
        NameAddr::Parse("<sip:alice@127.0.0.1>", from);
        phone.profile->setDefaultFrom(from);
    }
    void TearDown() override { manager.reset(); }

    Phone phone;
    std::unique_ptr<UsageManager> manager;
    uint16_t port = 0;
};

TEST_F(ReferTest, OurReferWithItsImpliedSubscriptionAndSipfragNotifies)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer sipp;
    int sippPort = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_refer_target.xml", sippPort));
    NameAddr target;
    NameAddr::Parse("<sip:sipp@127.0.0.1:" + std::to_string(sippPort) + ">", target);
    manager->send(manager->makeInviteSession(target, phone.profile, Sdp(30000)));
    ASSERT_TRUE(phone.log.WaitFor("connected"));
    NameAddr transferTo;
    NameAddr::Parse("<sip:transfer-target@127.0.0.1:9>", transferTo);
    phone.first->refer(transferTo);
    ASSERT_TRUE(phone.log.WaitFor("transfer-done"));
    EXPECT_EQ(phone.log.Last("refer-accepted").status, 202);
    EXPECT_EQ(phone.log.Last("refer-accepted").text, "sub");
    EXPECT_NE(phone.log.Last("notify").text.find("SIP/2.0 100 Trying"), std::string::npos);
    EXPECT_NE(phone.log.Last("transfer-done").text.find("SIP/2.0 200 OK"), std::string::npos);
    phone.first->end();
    ASSERT_TRUE(phone.log.WaitFor("session-ended"));
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors() << sipp.Messages();
}

TEST_F(ReferTest, AReferWeReceiveIsOfferedCarriedOutAndReported)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer targetPeer;
    int targetPort = FreeUdpPort();
    ASSERT_TRUE(targetPeer.Start("uas_answer_then_bye.xml", targetPort));
    SippPeer referrer;
    ASSERT_TRUE(referrer.Start("uac_refer_transferee.xml", FreeUdpPort(), "127.0.0.1:" + std::to_string(port), 1,
                               {"-s", "alice", "-set", "target_port", std::to_string(targetPort)}));
    EXPECT_EQ(referrer.Wait(15s), 0) << referrer.Errors() << referrer.Messages();
    EXPECT_EQ(targetPeer.Wait(10s), 0) << targetPeer.Errors() << targetPeer.Messages();
    EXPECT_NE(phone.log.Last("refer").text.find("transfer-target@127.0.0.1"), std::string::npos);
    // Both sessions ended by the peers' BYEs.
    ASSERT_TRUE(phone.log.WaitFor("session-ended", 2));
    for (const EventLog::Entry& entry : phone.log.All("session-ended"))
        EXPECT_EQ(entry.number, InviteSessionHandler::RemoteBye);
}

}  // namespace
