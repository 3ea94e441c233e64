// Invite sessions against sipp: early media, a re-INVITE answered late and
// one refused, INFO, CANCEL both ways, BYE both ways, a redirect reported,
// forked 200s, offers in the 200 of an INVITE without one, and the 100
// Trying every INVITE gets first.
#include <gtest/gtest.h>

#include <condition_variable>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "required_programs.h"
#include "sip_usage/client_invite_session.h"
#include "sip_usage/invite_session_handler.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/server_invite_session.h"
#include "sip_usage/shutdown_handler.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"
#include "baresip_peer.h"
#include "sipp_peer.h"
#include "test_ports.h"
#include "test_udp_socket.h"

using namespace std::chrono_literals;
using namespace sipusage;

namespace {

MessageBody Sdp(int port, const std::string& direction = "sendrecv")
{
    return MessageBody{"application/sdp", "v=0\r\no=usage 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                          "m=audio " +
                                              std::to_string(port) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=" +
                                              direction + "\r\n"};
}

struct SessionEvent {
    std::string kind;
    int status = 0;
    std::string body;
    int reason = -1;
};

// Records what the sessions report; the test drives them through the handles.
class SessionRecorder : public InviteSessionHandler {
public:
    std::function<void(ServerInviteSessionHandle, const SipMessage&)> onIncoming;
    std::function<void(InviteSessionHandle, const SipMessage&, const MessageBody&)> onOfferHook;
    std::function<void(ClientInviteSessionHandle, const SipMessage&)> onProvisionalHook;

    void onNewSession(ClientInviteSessionHandle handle, OfferAnswerType, const SipMessage& r) override
    {
        Keep(handle);
        Record({"new-client", r.StatusCode()});
    }
    void onNewSession(ServerInviteSessionHandle handle, OfferAnswerType, const SipMessage& invite) override
    {
        Keep(handle);
        Record({"new-server", 0, invite.Body()});
        if (onIncoming)
            onIncoming(handle, invite);
    }
    void onFailure(ClientInviteSessionHandle, const SipMessage& r) override { Record({"failure", r.StatusCode()}); }
    void onEarlyMedia(ClientInviteSessionHandle, const SipMessage& r, const MessageBody& sdp) override
    {
        Record({"early-media", r.StatusCode(), sdp.data});
    }
    void onProvisional(ClientInviteSessionHandle handle, const SipMessage& r) override
    {
        Record({"provisional", r.StatusCode()});
        if (onProvisionalHook)
            onProvisionalHook(handle, r);
    }
    void onConnected(ClientInviteSessionHandle, const SipMessage& r) override
    {
        Record({"connected-client", r.StatusCode()});
    }
    void onConnected(InviteSessionHandle, const SipMessage&) override { Record({"connected-server"}); }
    void onTerminated(InviteSessionHandle, TerminatedReason reason, const SipMessage* related) override
    {
        Record({"terminated", related ? related->StatusCode() : 0, related ? related->Method() : "", reason});
    }
    void onRedirected(ClientInviteSessionHandle, const SipMessage& r) override
    {
        std::vector<NameAddr> contacts = r.Contacts();
        Record({"redirected", r.StatusCode(), contacts.empty() ? "" : contacts.front().Uri().ToString()});
    }
    void onAnswer(InviteSessionHandle, const SipMessage& m, const MessageBody& sdp) override
    {
        Record({"answer", m.IsResponse() ? m.StatusCode() : 0, sdp.data});
    }
    void onOffer(InviteSessionHandle handle, const SipMessage& m, const MessageBody& sdp) override
    {
        Record({"offer", m.IsResponse() ? m.StatusCode() : 0, sdp.data});
        if (onOfferHook)
            onOfferHook(handle, m, sdp);
    }
    void onOfferRequired(InviteSessionHandle, const SipMessage&) override { Record({"offer-required"}); }
    void onOfferRejected(InviteSessionHandle, const SipMessage* r) override
    {
        Record({"offer-rejected", r ? r->StatusCode() : 0});
    }
    void onInfo(InviteSessionHandle handle, const SipMessage& info) override
    {
        Record({"info", 0, info.Body()});
        handle->acceptNIT();
    }
    void onAckReceived(InviteSessionHandle, const SipMessage&) override { Record({"ack"}); }

    std::vector<SessionEvent> WaitFor(const std::string& kind, size_t count = 1, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return Count(kind) >= count; });
        return m_events;
    }
    std::vector<std::string> Kinds()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> kinds;
        for (const SessionEvent& e : m_events)
            kinds.push_back(e.kind);
        return kinds;
    }
    SessionEvent Last(const std::string& kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_events.rbegin(); it != m_events.rend(); ++it)
            if (it->kind == kind)
                return *it;
        return SessionEvent{};
    }
    InviteSessionHandle Session()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_session;
    }
    ServerInviteSessionHandle Server()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_server;
    }

private:
    void Keep(ClientInviteSessionHandle handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_session = handle;
    }
    void Keep(ServerInviteSessionHandle handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_session = handle;
        m_server = handle;
    }
    void Record(SessionEvent event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }
    size_t Count(const std::string& kind) const
    {
        size_t n = 0;
        for (const SessionEvent& e : m_events)
            n += e.kind == kind;
        return n;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SessionEvent> m_events;
    InviteSessionHandle m_session;
    ServerInviteSessionHandle m_server;
};

class InviteSessionTest : public ::testing::Test {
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
        manager->setInviteSessionHandler(&recorder);
        profile = std::make_shared<UserProfile>(master);
        NameAddr from;
        NameAddr::Parse("\"Alice\" <sip:alice@127.0.0.1>", from);
        profile->setDefaultFrom(from);
        sippPort = FreeUdpPort();
    }

    void Call(const MessageBody& offer)
    {
        NameAddr target;
        NameAddr::Parse("<sip:sipp@127.0.0.1:" + std::to_string(sippPort) + ">", target);
        manager->send(manager->makeInviteSession(target, profile, offer));
    }

    // The SIP thread reads the recorder's hooks, so they are set there.
    template <typename Hook, typename Fn>
    void SetHook(Hook& hook, Fn fn)
    {
        manager->runSync([&] { hook = std::move(fn); });
    }

    void TearDown() override { manager.reset(); }

    SessionRecorder recorder;
    std::unique_ptr<UsageManager> manager;
    std::shared_ptr<UserProfile> profile;
    uint16_t port = 0;
    int sippPort = 0;
    SippPeer sipp;
};

TEST_F(InviteSessionTest, EarlyMediaThenAReinviteAnsweredTwoSecondsLaterAndInfo)
{
    REQUIRE_PROGRAMS("sipp");
    ASSERT_TRUE(sipp.Start("uas_early_media_reinvite.xml", sippPort));
    SetHook(recorder.onOfferHook, [](InviteSessionHandle handle, const SipMessage&, const MessageBody&) {
        // The answer comes from another thread, two seconds later.
        std::thread([handle] {
            std::this_thread::sleep_for(2s);
            handle->provideAnswer(Sdp(30002, "recvonly"));
        }).detach();
    });
    Call(Sdp(30000));
    recorder.WaitFor("info");
    ASSERT_TRUE(recorder.Session().isValid());
    recorder.Session()->end();
    recorder.WaitFor("terminated");
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors() << sipp.Messages();

    std::vector<std::string> expected = {"new-client", "provisional", "provisional", "early-media", "answer",
                                         "connected-client", "offer", "ack", "info", "terminated"};
    EXPECT_EQ(recorder.Kinds(), expected);
    EXPECT_NE(recorder.Last("early-media").body.find("m=audio 40000"), std::string::npos);
    EXPECT_NE(recorder.Last("offer").body.find("a=sendonly"), std::string::npos);
    EXPECT_NE(recorder.Last("info").body.find("Signal= 5"), std::string::npos);
    SessionEvent end = recorder.Last("terminated");
    EXPECT_EQ(end.reason, InviteSessionHandler::LocalBye);
    EXPECT_EQ(end.status, 200);
    // The re-INVITE was answered with the late answer.
    EXPECT_NE(sipp.Messages().find("a=recvonly"), std::string::npos);
}

TEST_F(InviteSessionTest, AReinviteRefusedWith488IsReportedAndTheSessionGoesOn)
{
    REQUIRE_PROGRAMS("sipp");
    ASSERT_TRUE(sipp.Start("uas_reinvite_488.xml", sippPort));
    Call(Sdp(30000));
    recorder.WaitFor("connected-client");
    recorder.Session()->provideOffer(Sdp(30000, "sendonly"));
    recorder.WaitFor("terminated");
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
    EXPECT_EQ(recorder.Last("offer-rejected").status, 488);
    EXPECT_EQ(recorder.Last("terminated").reason, InviteSessionHandler::RemoteBye);
    EXPECT_EQ(recorder.Last("terminated").body, "BYE");
}

TEST_F(InviteSessionTest, ARedirectIsReportedNotFollowed)
{
    REQUIRE_PROGRAMS("sipp");
    ASSERT_TRUE(sipp.Start("uas_redirect.xml", sippPort));
    Call(Sdp(30000));
    recorder.WaitFor("terminated");
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
    std::vector<std::string> expected = {"redirected", "failure", "terminated"};
    EXPECT_EQ(recorder.Kinds(), expected);
    EXPECT_EQ(recorder.Last("redirected").body, "sip:elsewhere@127.0.0.1:9");
    EXPECT_EQ(recorder.Last("terminated").reason, InviteSessionHandler::Rejected);
    EXPECT_EQ(sipp.CountMessages("INVITE sip:"), 1);
}

TEST_F(InviteSessionTest, CancellingARingingCall)
{
    REQUIRE_PROGRAMS("sipp");
    ASSERT_TRUE(sipp.Start("uas_cancel.xml", sippPort));
    SetHook(recorder.onProvisionalHook,
            [](ClientInviteSessionHandle handle, const SipMessage&) { handle->end(); });
    Call(Sdp(30000));
    recorder.WaitFor("terminated");
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
    SessionEvent end = recorder.Last("terminated");
    EXPECT_EQ(end.reason, InviteSessionHandler::LocalCancel);
    EXPECT_EQ(end.status, 487);
}

TEST_F(InviteSessionTest, ASecondForkedAnswerIsAckedAndEndedWithBye)
{
    REQUIRE_PROGRAMS("sipp");
    ASSERT_TRUE(sipp.Start("uas_forked_200.xml", sippPort));
    Call(Sdp(30000));
    recorder.WaitFor("connected-client");
    // Give the second fork's ACK and BYE time to go out first.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(recorder.Session().isValid());
    recorder.Session()->end();
    recorder.WaitFor("terminated");
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors() << sipp.Messages();
    auto kinds = recorder.Kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "connected-client"), 1);
    EXPECT_EQ(recorder.Last("terminated").reason, InviteSessionHandler::LocalBye);
}

TEST_F(InviteSessionTest, AnIncomingCallAcceptedAndEndedByTheCaller)
{
    REQUIRE_PROGRAMS("sipp");
    SetHook(recorder.onIncoming, [](ServerInviteSessionHandle handle, const SipMessage&) {
        handle->provisional(180);
        handle->provideAnswer(Sdp(30010));
        handle->accept();
    });
    ASSERT_TRUE(sipp.Start("uac_call_bye.xml", sippPort, "127.0.0.1:" + std::to_string(port), 1,
                           {"-s", "alice"}));
    recorder.WaitFor("terminated");
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
    std::vector<std::string> expected = {"new-server", "offer", "connected-server", "ack", "terminated"};
    EXPECT_EQ(recorder.Kinds(), expected);
    EXPECT_EQ(recorder.Last("terminated").reason, InviteSessionHandler::RemoteBye);
    EXPECT_NE(sipp.Messages().find("m=audio 30010"), std::string::npos);
}

TEST_F(InviteSessionTest, AnInviteWithoutOfferGetsOursInThe200AndTheAnswerInTheAck)
{
    REQUIRE_PROGRAMS("sipp");
    SetHook(recorder.onIncoming, [](ServerInviteSessionHandle handle, const SipMessage&) {
        handle->provideOffer(Sdp(30020));
        handle->accept();
    });
    ASSERT_TRUE(sipp.Start("uac_late_offer.xml", sippPort, "127.0.0.1:" + std::to_string(port), 1,
                           {"-s", "alice"}));
    recorder.WaitFor("connected-server");
    EXPECT_NE(recorder.Last("answer").body.find("m=audio 40000"), std::string::npos);

    // A Replaces header naming this dialog finds the session (attended transfer to us).
    DialogId id = recorder.Session()->getDialogId();
    InviteSessionHandle found, notFound;
    manager->runSync([&] {
        found = manager->findInviteSession(id.callId + ";to-tag=" + id.localTag + ";from-tag=" + id.remoteTag);
        notFound = manager->findInviteSession(id.callId + ";to-tag=" + id.remoteTag + ";from-tag=" + id.localTag);
    });
    EXPECT_TRUE(found.isValid());
    EXPECT_EQ(found.getId(), recorder.Session().getId());
    EXPECT_FALSE(notFound.isValid());

    recorder.Session()->end();
    recorder.WaitFor("terminated");
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
    std::vector<std::string> expected = {"new-server", "offer-required", "answer", "connected-server", "ack",
                                         "terminated"};
    EXPECT_EQ(recorder.Kinds(), expected);
    EXPECT_EQ(recorder.Last("terminated").reason, InviteSessionHandler::LocalBye);
}

// The codes of every response to one INVITE sent by hand, in the order they
// came, up to the final one (acknowledged, so that it is not resent).
std::vector<int> ResponsesToAnInvite(TestUdpSocket& caller, int port, const std::string& callId)
{
    const std::string via = "SIP/2.0/UDP 127.0.0.1:" + std::to_string(caller.Port()) + ";branch=z9hG4bK" + callId;
    const std::string dialog = "From: <sip:bob@127.0.0.1>;tag=" + callId + "\r\nCall-ID: " + callId + "\r\n";
    const std::string body = Sdp(40000).data;
    caller.SendTo(port, "INVITE sip:alice@127.0.0.1 SIP/2.0\r\nVia: " + via + "\r\n" + dialog +
                            "To: <sip:alice@127.0.0.1>\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\nContact: <sip:bob@127.0.0.1:" +
                            std::to_string(caller.Port()) +
                            ">\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body);
    std::vector<int> codes;
    while (std::optional<std::string> datagram = caller.Receive(10s)) {
        std::unique_ptr<SipMessage> response = SipMessage::Parse(datagram->data(), datagram->size());
        if (!response || !response->IsResponse() || response->CallId() != callId)
            continue;
        codes.push_back(response->StatusCode());
        if (codes.back() < 200)
            continue;
        if (codes.back() >= 300)
            caller.SendTo(port, "ACK sip:alice@127.0.0.1 SIP/2.0\r\nVia: " + via + "\r\n" + dialog + "To: " +
                                    *response->Header("To") + "\r\nCSeq: 1 ACK\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
        break;
    }
    return codes;
}

TEST_F(InviteSessionTest, EveryInviteGetsA100TryingBeforeAnyOtherResponse)
{
    // What the handler does when told of the INVITE; "later" refuses it from
    // the test's thread once the session is reported.
    struct Case {
        const char* what;
        std::function<void(ServerInviteSessionHandle)> atOnce;
        bool refuseLater;
        std::vector<int> codes;
    };
    const std::vector<Case> cases = {
        {"refused at once", [](ServerInviteSessionHandle h) { h->reject(486); }, false, {100, 486}},
        {"rings at once, then refused", [](ServerInviteSessionHandle h) { h->provisional(180); h->reject(480); },
         false, {100, 180, 480}},
        {"accepted at once", [](ServerInviteSessionHandle h) { h->provideAnswer(Sdp(30030)); h->accept(); }, false,
         {100, 200}},
        {"refused later", nullptr, true, {100, 603}},
    };
    TestUdpSocket caller;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetHook(recorder.onIncoming, [&c](ServerInviteSessionHandle handle, const SipMessage&) {
            if (c.atOnce)
                c.atOnce(handle);
        });
        const std::string callId = "trying-" + std::to_string(++number);
        std::thread refuser;
        if (c.refuseLater)
            refuser = std::thread([&] {
                recorder.WaitFor("new-server", static_cast<size_t>(number));
                recorder.Server()->reject(603);
            });
        EXPECT_EQ(ResponsesToAnInvite(caller, port, callId), c.codes);
        if (refuser.joinable())
            refuser.join();
        if (c.codes.back() == 200)
            recorder.Session()->end();  // the caller never acknowledges: the session ends with it
    }
    // The hook reads `cases`, which go with this scope: it is let go on the
    // SIP thread, after whatever that thread still ran of it.
    SetHook(recorder.onIncoming, nullptr);
}

TEST_F(InviteSessionTest, TheCallerCancelsBeforeWeAnswer)
{
    REQUIRE_PROGRAMS("sipp");
    SetHook(recorder.onIncoming,
            [](ServerInviteSessionHandle handle, const SipMessage&) { handle->provisional(180); });
    ASSERT_TRUE(sipp.Start("uac_cancel.xml", sippPort, "127.0.0.1:" + std::to_string(port), 1, {"-s", "alice"}));
    recorder.WaitFor("terminated");
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
    EXPECT_EQ(recorder.Last("terminated").reason, InviteSessionHandler::RemoteCancel);
}

TEST_F(InviteSessionTest, ShutdownEndsTheCallWithByeAndThenReportsDone)
{
    REQUIRE_PROGRAMS("sipp");
    struct Done : ShutdownHandler {
        std::atomic<bool> called{false};
        void onDumCanBeDeleted() override { called = true; }
    } done;
    ASSERT_TRUE(sipp.Start("uas_wait_bye.xml", sippPort));
    Call(Sdp(30000));
    recorder.WaitFor("connected-client");
    manager->shutdown(&done);
    ASSERT_TRUE(WaitFor([&] { return done.called.load(); }, 5000ms));
    EXPECT_EQ(recorder.Last("terminated").reason, InviteSessionHandler::LocalBye);
    EXPECT_EQ(recorder.Last("terminated").status, 200);
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
}

TEST_F(InviteSessionTest, ACallToBaresipEndedByUs)
{
    REQUIRE_PROGRAMS("baresip");
    BaresipPeer bob;
    int bobPort = FreeUdpPort();
    ASSERT_TRUE(bob.Start(bobPort, BaresipPeer::Options()));
    ASSERT_TRUE(bob.WaitForOutput("baresip is ready", 5s)) << bob.Output();
    NameAddr target;
    NameAddr::Parse("<sip:bob@127.0.0.1:" + std::to_string(bobPort) + ">", target);
    manager->send(manager->makeInviteSession(target, profile, Sdp(30030)));
    recorder.WaitFor("connected-client");
    EXPECT_NE(recorder.Last("answer").body.find("PCMU"), std::string::npos);
    std::this_thread::sleep_for(300ms);
    recorder.Session()->end();
    recorder.WaitFor("terminated");
    SessionEvent end = recorder.Last("terminated");
    EXPECT_EQ(end.reason, InviteSessionHandler::LocalBye);
    EXPECT_EQ(end.status, 200);
}

TEST_F(InviteSessionTest, ACallFromBaresipEndedByBaresip)
{
    REQUIRE_PROGRAMS("baresip");
    SetHook(recorder.onIncoming,
            [](ServerInviteSessionHandle handle, const SipMessage&) { handle->provisional(180); });
    SetHook(recorder.onOfferHook, [this](InviteSessionHandle handle, const SipMessage&, const MessageBody&) {
        handle->provideAnswer(Sdp(30040));
        recorder.Server()->accept();
    });
    BaresipPeer bob;
    BaresipPeer::Options options;
    options.commands = {"/dial sip:alice@127.0.0.1:" + std::to_string(port)};
    options.quitAfterSeconds = 2;
    ASSERT_TRUE(bob.Start(FreeUdpPort(), options));
    recorder.WaitFor("terminated");
    EXPECT_TRUE(bob.WaitForExit(5s));
    std::vector<std::string> expected = {"new-server", "offer", "connected-server", "ack", "terminated"};
    EXPECT_EQ(recorder.Kinds(), expected) << bob.Output();
    EXPECT_EQ(recorder.Last("terminated").reason, InviteSessionHandler::RemoteBye);
}

}  // namespace
