// Watched peers against sipp on 127.0.0.1, as registrar of the account's
// domain and as the watched user: the dialog SUBSCRIBE that follows a
// successful registration, the dialog-info NOTIFYs and the peer events
// they give, and the un-SUBSCRIBE when the peer is removed.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "callback_recorder.h"
#include "log_capture.h"
#include "peer_process.h"
#include "required_programs.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "sipp_peer.h"
#include "test_ports.h"

using namespace std::chrono_literals;

namespace {

class SipPeers : public SipManagerFixture {
protected:
    void SetUp() override
    {
        REQUIRE_PROGRAMS("sipp");
        SipManagerFixture::SetUp();
        MakeManager(FreeUdpPort(), false);
        ASSERT_TRUE(manager->IsSetUp());
    }
    bool WaitEvents(int entry, size_t count)
    {
        return WaitFor([&] { return Events(entry).size() >= count; }, 15000ms);
    }
    // The peer events so far, as "entry:args", dialog handles named by their dialog id.
    std::vector<std::string> PeerEvents()
    {
        std::vector<std::string> out;
        std::map<std::string, std::string> names;
        for (const RecordedEvent& e : Events()) {
            if (e.entry == CM_EV_PEER_DIALOG_CREATED)
                names[e.args.at(1)] = e.args.at(2);
            if (e.entry < CM_EV_PEER_DIALOG_CREATED || e.entry > CM_EV_PEER_DIALOG_TERMINATED)
                continue;
            std::string line = std::to_string(e.entry);
            for (const std::string& a : e.args)
                line += ":" + (names.count(a) ? names[a] : a);
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(SipPeers, ARegisteredAccountFollowsItsPeersDialogsUntilThePeerIsRemoved)
{
    LogCapture log;
    SippPeer sipp;
    const int sippPort = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_registrar_dialog_peer.xml", sippPort, "", 2));
    const long id = manager->AddUser("alice", "", "", ("127.0.0.1:" + std::to_string(sippPort)).c_str(), "Alice");
    ASSERT_NE(id, -1);
    const uint64_t account = static_cast<uint64_t>(id);
    uint64_t peer = 0;
    EXPECT_EQ(manager->AddPeer(account + 1000, "Bob", "bob", &peer), -2) << "no such account";
    ASSERT_EQ(manager->AddPeer(account, "Bob", "bob", &peer), 0);
    {
        std::lock_guard<std::recursive_mutex> lock(manager->PeersMutex());
        SipPeer* watched = manager->FindPeer(peer);
        ASSERT_NE(watched, nullptr);
        // The account's address with the display name and user part given.
        EXPECT_EQ(watched->GetTarget().DisplayName(), "Bob");
        EXPECT_EQ(watched->GetTarget().Uri().Aor(), "bob@127.0.0.1:" + std::to_string(sippPort));
    }
    // Nothing goes out before the account is registered.
    EXPECT_EQ(sipp.CountMessages("SUBSCRIBE sip:"), 0);

    ASSERT_EQ(manager->RegisterUser(account, true), 0);
    ASSERT_TRUE(WaitEvents(CM_EV_USER_REGISTERED, 1)) << sipp.Errors() << log.Text();
    // The last NOTIFY carries a body that is not XML: once it is read, all came in.
    ASSERT_TRUE(WaitFor([&] { return log.Contains("unreadable dialog-info"); }, 15000ms))
        << sipp.Errors() << sipp.Messages() << log.Text();
    const std::string p = std::to_string(peer);
    EXPECT_EQ(PeerEvents(), (std::vector<std::string>{
                                "43:" + p + ":a:a:1", "44:a:0",                    // a trying
                                "44:a:3", "43:" + p + ":b:b:2", "44:b:2",          // a confirmed, b early
                                "45:" + p + ":a:1",                                // a terminated
                                "45:" + p + ":b:0",                                // a full document ends b
                            }))
        << log.Text();
    EXPECT_TRUE(log.Contains("Subscription for name: bob@127.0.0.1:" + std::to_string(sippPort))) << log.Text();

    // A refreshed registration leaves the running subscription alone: no
    // second SUBSCRIBE (counted below).
    ASSERT_EQ(manager->RegisterUser(account, true), 0);
    ASSERT_TRUE(WaitEvents(CM_EV_USER_REGISTERED, 2)) << sipp.Errors() << log.Text();

    EXPECT_EQ(manager->RemovePeerById(peer), 0);
    EXPECT_EQ(manager->RemovePeerById(peer), -2);
    // Both threads go on: the GUI thread adds a peer again, the SIP thread
    // carries the un-SUBSCRIBE and the removal of the registration.
    uint64_t again = 0;
    EXPECT_EQ(manager->AddPeer(account, "Carol", "carol", &again), 0);
    EXPECT_NE(again, peer);
    EXPECT_EQ(manager->UnregisterUser(account), 0);
    ASSERT_TRUE(WaitEvents(CM_EV_USER_UNREGISTERED, 1)) << log.Text();
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
    EXPECT_EQ(sipp.CountMessages("SUBSCRIBE sip:alice@"), 0) << "the SUBSCRIBE goes to the peer";
    // The subscription and its removal.
    EXPECT_EQ(sipp.CountMessages("SUBSCRIBE sip:bob@127.0.0.1:" + std::to_string(sippPort)), 2) << sipp.Messages();
    EXPECT_EQ(PeerEvents().size(), 7u) << "the removal posts nothing";
    EXPECT_EQ(manager->RemovePeerById(again), 0);
}

}  // namespace
