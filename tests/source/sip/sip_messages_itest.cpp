// Requests that carry news to the user, against sipp on 127.0.0.1: a
// voicemail server's message-summary NOTIFY outside any subscription, and
// MESSAGEs the peer writes inside a call.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "log_capture.h"
#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sipp_peer.h"
#include "source/sip/sip_call_fixture.h"
#include "test_ports.h"

using namespace std::chrono_literals;

namespace {

constexpr int kMessagesWaiting = 5;
constexpr int kCallTextReceived = CM_EV_CALL_TEXT_RECEIVED;

using SipMessages = SipCallFixture;

TEST_F(SipMessages, AnUnsolicitedMessageSummaryIsAnsweredForKnownAndUnknownAccounts)
{
    const long id = manager->AddUser("alice", "", "", "127.0.0.1", "Alice");
    ASSERT_NE(id, -1);
    LogCapture log;
    // The scenario expects the 200; only the known account hears of the messages.
    for (const char* user : {"nobody", "alice"}) {
        SCOPED_TRACE(user);
        SippPeer sipp;
        ASSERT_TRUE(sipp.Start("uac_notify_mwi.xml", FreeUdpPort(), "127.0.0.1:" + std::to_string(sipPort), 1,
                               {"-s", user}));
        EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
    }
    EXPECT_TRUE(log.Contains("onReceivedRequest(NOTIFY): can't match user for")) << log.Text();
    ASSERT_TRUE(WaitEntry(kMessagesWaiting, 1)) << log.Text();
    std::vector<RecordedEvent> waiting = Events(kMessagesWaiting);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].args, (std::vector<std::string>{std::to_string(id), "1", "2", "8", "0", "2", "alice"}));
}

TEST_F(SipMessages, PlainTextWrittenInACallReachesTheGuiOtherTypesAreOnlyAnswered)
{
    LogCapture log;
    SippPeer sipp;
    const int port = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_call_messages.xml", port, "", 1, {"-set", "rtp", std::to_string(FreeUdpPortBlock(2))}));
    const long id = manager->AddUser("alice", "", "", "127.0.0.1", "Alice");
    ASSERT_NE(id, -1);
    const std::string target = "sip:bob@127.0.0.1:" + std::to_string(port);
    uint64_t handle = 0;
    ASSERT_EQ(manager->CallCreate(static_cast<uint64_t>(id), target.c_str(), &handle), 0);
    // The scenario expects 200 to both MESSAGEs, then hangs up itself.
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
    ASSERT_TRUE(WaitEntry(kCallTextReceived, 1));
    std::vector<RecordedEvent> texts = Events(kCallTextReceived);
    ASSERT_EQ(texts.size(), 1u) << "the text/html MESSAGE posts nothing";
    EXPECT_EQ(texts[0].args.at(0), std::to_string(handle));
    EXPECT_EQ(texts[0].args.at(1).rfind("hello there", 0), 0u) << texts[0].args.at(1);
}

}  // namespace
