// Waiting voicemail through the SIP manager's mailbox handler: subscribed
// at kamailio, whose presence_mwi hands a message-summary PUBLISH to the
// account's subscription; a restart of the subscription that keeps it; a
// terminating NOTIFY from sipp that ends it. tshark reads our SUBSCRIBEs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "callback_recorder.h"
#include "kamailio_peer.h"
#include "log_capture.h"
#include "presence/sip_mwi_handler.h"
#include "presence_test_peers.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "sipp_peer.h"
#include "required_programs.h"
#include "test_ports.h"
#include "test_udp_socket.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;
using Sub = SipClientSubHelper::ClientSub;

namespace {

constexpr int kMessagesWaiting = 5;

class MwiPeerTest : public SipManagerFixture {
protected:
    uint64_t AddAlice(int proxyPort)
    {
        const std::string proxy = "127.0.0.1:" + std::to_string(proxyPort);
        long id = manager->AddUser("alice", "alicepw", proxy.c_str(), "127.0.0.1", "Alice");
        EXPECT_NE(id, -1);
        return static_cast<uint64_t>(id);
    }
    std::shared_ptr<sipusage::UserProfile> Profile(uint64_t id)
    {
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        SipUser* user = manager->FindUser(id);
        return user ? user->GetProfile() : nullptr;
    }
    bool WaitState(uint64_t id, int state)
    {
        return WaitFor(
            [&] {
                std::shared_ptr<Sub> sub = manager->GetMwiHandler().Find(id);
                return sub && sub->GetState() == state;
            },
            10000ms);
    }
};

// A voicemail server's PUBLISH of `summary` for alice, sent to kamailio;
// true once kamailio took it.
bool PublishSummary(TestUdpSocket& socket, int kamailioPort, const std::string& callId, const std::string& summary)
{
    const std::string request =
        "PUBLISH sip:alice@127.0.0.1 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(socket.Port()) + ";branch=z9hG4bK" + callId + ";rport\r\n"
        "Max-Forwards: 70\r\nFrom: <sip:voicemail@vm.test>;tag=vm" + callId + "\r\nTo: <sip:alice@127.0.0.1>\r\n"
        "Call-ID: " + callId + "\r\nCSeq: 1 PUBLISH\r\nEvent: message-summary\r\nExpires: 120\r\n"
        "Content-Type: application/simple-message-summary\r\nContent-Length: " + std::to_string(summary.size()) +
        "\r\n\r\n" + summary;
    if (!socket.SendTo(kamailioPort, request))
        return false;
    for (int i = 0; i < 5; ++i) {
        std::optional<std::string> answer = socket.Receive(2000ms);
        if (!answer)
            return false;
        if (answer->rfind("SIP/2.0 200", 0) == 0)
            return true;
    }
    return false;
}

TEST_F(MwiPeerTest, ASummaryPublishedAtKamailioReachesTheAccount)
{
    REQUIRE_PROGRAMS("kamailio");
    REQUIRE_PROGRAMS("tshark");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    TempDir run;
    TsharkCapture capture(run.File("mwi.pcap"));
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(kamailio.Port())));
    MakeManager(FreeUdpPort(), false);
    uint64_t alice = AddAlice(kamailio.Port());
    SipMwiHandler& mwi = manager->GetMwiHandler();
    LogCapture log;

    ASSERT_EQ(mwi.Add(alice, Profile(alice), 300), 0);
    EXPECT_EQ(mwi.Add(alice, Profile(alice), 300), -2);
    EXPECT_TRUE(log.Contains("Add: user already has a subscription (remove first)"));
    EXPECT_EQ(mwi.Remove(alice + 1000), -2);
    ASSERT_TRUE(WaitState(alice, Sub::Subscribed)) << log.Text() << kamailio.Log();
    // The first NOTIFY has no summary yet: nothing for the GUI.
    ASSERT_TRUE(WaitFor([&] { return log.Contains("OnRealUpdate: empty update"); }, 5000ms)) << log.Text();
    EXPECT_TRUE(Events(kMessagesWaiting).empty());

    TestUdpSocket voicemail;
    ASSERT_TRUE(PublishSummary(voicemail, kamailio.Port(), "vm-1",
                               "Messages-Waiting: yes\r\nMessage-Account: sip:vm1@127.0.0.1\r\n"
                               "Voice-Message: 2/8 (0/2)\r\n"))
        << kamailio.Log();
    ASSERT_TRUE(WaitFor([&] { return !Events(kMessagesWaiting).empty(); }, 10000ms)) << log.Text();
    EXPECT_EQ(Events(kMessagesWaiting).front().args,
              (std::vector<std::string>{std::to_string(alice), "1", "2", "8", "0", "2", "vm1"}));

    // Restarted as the engine does it: removed and added at once. The end
    // of the old subscription must leave the new one in place.
    std::shared_ptr<Sub> old = mwi.Find(alice);
    ASSERT_EQ(mwi.Remove(alice), 0);
    ASSERT_EQ(mwi.Add(alice, Profile(alice), 300), 0);
    ASSERT_TRUE(WaitFor([&] { return log.Contains("OnRealTerminated: already given up on"); }, 10000ms))
        << log.Text();
    ASSERT_TRUE(WaitState(alice, Sub::Subscribed));
    EXPECT_NE(mwi.Find(alice), old);
    CallbackRecorder::Instance().Clear();
    ASSERT_TRUE(PublishSummary(voicemail, kamailio.Port(), "vm-2", "Messages-Waiting: no\r\n"));
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const RecordedEvent& event : Events(kMessagesWaiting))
                if (event.args == std::vector<std::string>{std::to_string(alice), "0", "-1", "-1", "-1", "-1",
                                                           "(null)"})
                    return true;
            return false;
        },
        10000ms))
        << log.Text();
    EXPECT_EQ(mwi.Remove(alice), 0);
    ASSERT_TRUE(WaitFor([&] { return log.Count("OnRealTerminated: already given up on") == 2; }, 10000ms));
    capture.Stop();

    // Our SUBSCRIBEs: from and to the account's own address with its
    // transport, the package and its body type, the duration asked for; the
    // removals with 0.
    std::vector<std::string> lines =
        capture.Decode({"-Y", "sip.Method == \"SUBSCRIBE\"", "-T", "fields", "-E", "separator=|", "-e", "sip.r-uri",
                        "-e", "sip.Event", "-e", "sip.Accept", "-e", "sip.Expires", "-e", "sip.From"});
    ASSERT_GE(lines.size(), 4u);
    int removals = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::vector<std::string> fields = TsharkCapture::Fields(line, '|');
        ASSERT_EQ(fields.size(), 5u);
        // A removal goes inside the dialog, to the server's contact.
        if (fields[3] == "0")
            ++removals;
        else
            EXPECT_EQ(fields[0], "sip:alice@127.0.0.1;transport=UDP");
        EXPECT_EQ(fields[1], "message-summary");
        EXPECT_EQ(fields[2], "application/simple-message-summary");
        EXPECT_TRUE(fields[3] == "300" || fields[3] == "0");
        EXPECT_NE(fields[4].find("<sip:alice@127.0.0.1;transport=UDP>"), std::string::npos);
    }
    EXPECT_GE(removals, 2);
}

TEST_F(MwiPeerTest, ATerminatingNotifyEndsTheAccountsSubscription)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer sipp;
    TempDir folder;
    int port = FreeUdpPort();
    ASSERT_TRUE(presence_test::StartSipp(
        sipp, "notify_then_end.xml", port, 1,
        {{"expires", "120"}, {"first", "active;expires=120"}, {"final", "terminated;reason=noresource"}},
        folder));
    MakeManager(FreeUdpPort(), false);
    uint64_t alice = AddAlice(port);
    LogCapture log;
    ASSERT_EQ(manager->GetMwiHandler().Add(alice, Profile(alice), 120), 0);
    ASSERT_TRUE(WaitFor([&] { return log.Contains("OnRealTerminated: subscription terminated for user"); },
                        10000ms))
        << log.Text() << sipp.Messages();
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
    // The handler logs the end before it lets go of the account's record.
    EXPECT_TRUE(WaitFor([&] { return manager->GetMwiHandler().Find(alice) == nullptr; }, 10000ms));
    EXPECT_EQ(manager->GetMwiHandler().Remove(alice), -2);
    EXPECT_TRUE(Events(kMessagesWaiting).empty());
}

}  // namespace
