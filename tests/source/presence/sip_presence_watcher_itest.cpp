// The watchers of an account's presence through the SIP manager's watcher
// handler: its presence.winfo subscription at kamailio, where no
// authorization rules are stored and every watcher stays pending, and
// baresip starting to watch the account. tshark reads our SUBSCRIBE.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "baresip_peer.h"
#include "callback_recorder.h"
#include "kamailio_peer.h"
#include "log_capture.h"
#include "presence/sip_presence_watcher.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "required_programs.h"
#include "test_ports.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;
using Sub = SipClientSubHelper::ClientSub;

namespace {

// The entry number under which the recorder keeps the event that asks the user to decide on a
// watcher.
constexpr int kSubscriptionRequest = 50;

class WatcherPeerTest : public SipManagerFixture {
protected:
};

TEST_F(WatcherPeerTest, AWatcherThatBaresipStartsIsReportedForTheUsersDecision)
{
    REQUIRE_PROGRAMS("kamailio");
    REQUIRE_PROGRAMS("baresip");
    REQUIRE_PROGRAMS("tshark");
    KamailioPeer::Options options;
    options.pendingWatchers = true;
    KamailioPeer kamailio(options);
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    TempDir run;
    TsharkCapture capture(run.File("winfo.pcap"));
    // The capture has to run before the subscription is added, or the first SUBSCRIBE would be
    // missing from the lines decoded at the end.
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(kamailio.Port())));
    MakeManager(FreeUdpPort(), false);
    const std::string proxy = "127.0.0.1:" + std::to_string(kamailio.Port());
    long id = manager->AddUser("alice", "alicepw", proxy.c_str(), "127.0.0.1", "Alice");
    // AddUser() reports failure as -1, so the check is made on the signed value. After the cast
    // below, -1 would be a very large but ordinary account number.
    ASSERT_NE(id, -1);
    const uint64_t alice = static_cast<uint64_t>(id);
    std::shared_ptr<sipusage::UserProfile> profile;
    {
        // The user is looked up under the lock and only the shared pointer to its profile leaves
        // the block. The raw user pointer is not kept once the lock is released.
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        profile = manager->FindUser(alice)->GetProfile();
    }
    SipPresenceWatcher& watcher = manager->GetPresenceWatcher();
    LogCapture log;

    // A result of 0 means the record was added. The server's answer comes later on another thread,
    // which is why the test waits for the log line.
    ASSERT_EQ(watcher.AddPresence(alice, profile), 0);
    // Nobody watches yet: a full document of version 1 with an empty list.
    ASSERT_TRUE(WaitFor([&] { return log.Contains("OnRealUpdate: state= 0 version= 1"); }, 10000ms))
        << log.Text() << kamailio.Log();
    std::shared_ptr<Sub> record = watcher.Find(alice);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetState(), Sub::Subscribed);
    // The wait further down takes the first event it sees as bob's, so there must be none before
    // baresip starts.
    EXPECT_TRUE(Events(kSubscriptionRequest).empty());

    BaresipPeer bob;
    BaresipPeer::Options phone;
    phone.user = "bob";
    phone.password = "bobpw";
    phone.outboundProxy = "sip:" + proxy;
    // The presence parameter of the contact is what makes baresip subscribe to alice's presence.
    // Without it no watcher would appear.
    phone.contacts = {"\"Alice\" <sip:alice@127.0.0.1>;presence=p2p"};
    ASSERT_TRUE(bob.Start(FreeUdpPort(), phone));
    ASSERT_TRUE(WaitFor([&] { return !Events(kSubscriptionRequest).empty(); }, 20000ms))
        << log.Text() << bob.Output() << kamailio.Log();
    // The arguments are the account, a subscriber number of -1 as an unsigned value
    // (18446744073709551615), the user part of the address, an empty text and the full URI.
    EXPECT_EQ(Events(kSubscriptionRequest).front().args,
              (std::vector<std::string>{std::to_string(alice), std::to_string(static_cast<uint64_t>(-1)), "bob", "",
                                        "sip:bob@127.0.0.1"}));
    EXPECT_TRUE(log.Contains("OnRealUpdate: state= 1 version= 2")) << log.Text();
    bob.Stop();
    EXPECT_EQ(watcher.RemovePresence(alice), 0);
    // The record leaves the table with the first call, even though the exchange that ends the
    // subscription is still under way. A second call therefore finds nothing and returns -2.
    EXPECT_EQ(watcher.RemovePresence(alice), -2);
    // Waiting for the end of the subscription before the capture stops makes sure that the
    // SUBSCRIBE with Expires 0 is in the file.
    ASSERT_TRUE(WaitFor([&] { return log.Contains("OnRealTerminated: already given up on"); }, 10000ms))
        << log.Text();
    capture.Stop();

    // Our SUBSCRIBEs: the package and its body type, 600 seconds, then the removal.
    std::vector<std::string> ours = capture.Decode(
        {"-Y", "sip.Method == \"SUBSCRIBE\" && sip.Event == \"presence.winfo\"", "-T", "fields", "-E",
         "separator=|", "-e", "sip.r-uri", "-e", "sip.Accept", "-e", "sip.Expires"});
    // A lower bound and not an exact count. The loop below holds each captured request to the same
    // rules, however many there are.
    ASSERT_GE(ours.size(), 3u);
    for (const std::string& line : ours) {
        SCOPED_TRACE(line);
        std::vector<std::string> fields = TsharkCapture::Fields(line, '|');
        ASSERT_EQ(fields.size(), 3u);
        // The address is compared only in requests that ask for time. The removal's address is
        // left open, while its body type is checked like the others.
        if (fields[2] != "0")
            EXPECT_EQ(fields[0], "sip:alice@127.0.0.1;transport=UDP");
        EXPECT_EQ(fields[1], "application/watcherinfo+xml");
        EXPECT_TRUE(fields[2] == "600" || fields[2] == "0");
    }
    // The lines come in capture order, so this also shows that no SUBSCRIBE asking for more time
    // followed the removal.
    EXPECT_EQ(TsharkCapture::Fields(ours.back(), '|').back(), "0");
    // The watcher is kept under the Call-ID of bob's SUBSCRIBE, as kamailio lists it.
    std::vector<std::string> bobs = capture.Decode({"-Y", "sip.Method == \"SUBSCRIBE\" && sip.Event == \"presence\"",
                                                    "-T", "fields", "-e", "sip.Call-ID"});
    ASSERT_FALSE(bobs.empty());
    EXPECT_TRUE(log.Contains("OnRealUpdate: new id= " + bobs.front() + " uri= sip:bob@127.0.0.1 event= 0 status= 0"))
        << log.Text();
}

}  // namespace
