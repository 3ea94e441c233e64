// The accounts' presence publication through the SIP manager's publisher:
// at kamailio (PUBLISH with the PIDF, its refresh and removal), and at sipp
// for failures that are retried and those that are final.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "callback_recorder.h"
#include "kamailio_peer.h"
#include "log_capture.h"
#include "presence/sip_publisher.h"
#include "presence_test_peers.h"
#include "required_programs.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "sip_usage/usage_manager.h"
#include "sipp_peer.h"
#include "test_ports.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;
using Publication = SipPublisher::Publication;

namespace {

// The recorder's entry numbers for the three outcomes of a PUBLISH: accepted, to be tried again,
// and given up.
constexpr int kSucceeded = 55;
constexpr int kRetrying = 56;
constexpr int kFailed = 57;

class PublisherPeerTest : public SipManagerFixture {
protected:
    // Starts a manager with one account whose proxy is the local port given. A failed AddUser() is
    // reported but does not stop the test here, and the returned id is then -1 as an unsigned
    // value.
    uint64_t Make(int proxyPort)
    {
        MakeManager(FreeUdpPort(), false);
        // From here on the manager's timers read the test's own clock. Retries come due when
        // Step() moves it, not when real time passes, so waits of 2, 4 and 8 seconds cost next to
        // nothing.
        manager->SetTimerClock([this] { return now.load(); });
        const std::string proxy = "127.0.0.1:" + std::to_string(proxyPort);
        long id = manager->AddUser("alice", "alicepw", proxy.c_str(), "127.0.0.1", "Alice");
        EXPECT_NE(id, -1);
        return static_cast<uint64_t>(id);
    }
    std::shared_ptr<sipusage::UserProfile> Profile(uint64_t id)
    {
        // The lock covers the lookup and the copy of the shared pointer. An unknown id gives a
        // null profile.
        std::lock_guard<std::recursive_mutex> lock(manager->UsersMutex());
        SipUser* user = manager->FindUser(id);
        return user ? user->GetProfile() : nullptr;
    }
    bool WaitEvents(int entry, size_t count, std::chrono::milliseconds limit = 10000ms)
    {
        // Counts the events since the start of the test, as nothing is cleared in between. To wait
        // for one more, a caller passes the total: 1, then 2, then 3.
        return WaitFor([&] { return Events(entry).size() >= count; }, limit);
    }
    int State(uint64_t id)
    {
        // Gives -1 when the publisher holds no publication for the account, as after a removal or
        // a final refusal.
        std::shared_ptr<Publication> publication = manager->GetPublisher().Find(id);
        return publication ? publication->m_State : -1;
    }
    // Load and store are two separate steps, which holds as long as only the test's own thread
    // moves the clock. Other threads just read it.
    void Step(double ms) { now = now.load() + ms; }
    // Runs the publisher's timers now on the SIP thread, as the periodic pass
    // does; how many fired.
    size_t FireDue()
    {
        size_t fired = 0;
        // The lambda writes to a local by reference, so the call has to wait until it has run. If
        // it could not be run, the check fails and the count stays 0.
        EXPECT_TRUE(manager->GetUsageManager()->runSync([&] { fired = manager->GetPublisher().OnTimer(now.load()); }));
        return fired;
    }

    // In milliseconds: Step(1000) moves the timers on by one second.
    std::atomic<double> now{9000000.0};
};

TEST_F(PublisherPeerTest, PublishesThePidfAtKamailioAndWithdrawsIt)
{
    REQUIRE_PROGRAMS("kamailio", "tshark");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    TempDir run;
    TsharkCapture capture(run.File("publish.pcap"));
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(kamailio.Port())));
    const uint64_t alice = Make(kamailio.Port());
    LogCapture log;
    SipPublisher& publisher = manager->GetPublisher();

    // The third argument becomes the basic status in the document, 1 for open and 0 for closed,
    // and the text becomes its note. The result is 0 for a new publication and 1 when an existing
    // one is changed.
    ASSERT_EQ(publisher.Add(alice, Profile(alice), 1, "Online", 600), 0);
    EXPECT_EQ(State(alice), SipPublisher::Publishing);
    ASSERT_TRUE(WaitEvents(kSucceeded, 1)) << log.Text() << kamailio.Log();
    EXPECT_EQ(Events(kSucceeded)[0].args, std::vector<std::string>{std::to_string(alice)});
    // The event can be seen before the state has changed, so the state is waited for and not read
    // once.
    ASSERT_TRUE(WaitFor([&] { return State(alice) == SipPublisher::Published; }, 5000ms));
    EXPECT_TRUE(log.Contains("onSuccess: successful initial publish"));
    // Another expiry does not change a live publication.
    ASSERT_EQ(publisher.Add(alice, Profile(alice), 0, "Offline", 60), 1);
    ASSERT_TRUE(WaitEvents(kSucceeded, 2)) << log.Text();
    EXPECT_EQ(publisher.Find(alice)->m_nExpires, 600);
    // The publication leaves the table at once, so the second call returns -2 while the PUBLISH
    // that withdraws it is still on its way. The wait below lets that exchange finish before the
    // capture stops.
    EXPECT_EQ(publisher.Remove(alice), 0);
    EXPECT_EQ(publisher.Remove(alice), -2);
    EXPECT_TRUE(log.Contains("Remove: not found"));
    ASSERT_TRUE(WaitFor([&] { return log.Contains("onRemoved: Publication user= " + std::to_string(alice)); }, 10000ms))
        << log.Text();
    EXPECT_FALSE(log.Contains("onRemoved: invalid state"));
    capture.Stop();

    // The first PUBLISH, again with credentials after kamailio's challenge,
    // the update, the removal.
    std::vector<std::string> lines =
        capture.Decode({"-Y", "sip.Method == \"PUBLISH\"", "-T", "fields", "-E", "separator=|", "-e", "sip.r-uri", "-e",
                        "sip.Event", "-e", "sip.Expires", "-e", "sip.Content-Type", "-e", "sip.If_Match"});
    ASSERT_EQ(lines.size(), 4u);
    // One value for each PUBLISH. The third is the update, which asked for 60 but goes out with
    // the 600 of the first.
    const char* const expires[] = {"600", "600", "600", "0"};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::vector<std::string> fields = TsharkCapture::Fields(lines[i], '|');
        fields.resize(5);  // empty fields at the end are not split off
        EXPECT_EQ(fields[0], "sip:alice@127.0.0.1;transport=UDP");
        EXPECT_EQ(fields[1], "presence");
        EXPECT_EQ(fields[2], expires[i]);
        // The withdrawal carries no document, so it has no body type.
        EXPECT_EQ(fields[3], i < 3 ? "application/pidf+xml" : "");
        // The update and the removal name the publication they change.
        EXPECT_EQ(fields[4].empty(), i < 2);
    }
    // The documents as a PIDF reader sees them: entity, tuple, status, note.
    std::vector<std::string> bodies =
        capture.Decode({"-Y", "sip.Method == \"PUBLISH\"", "-T", "fields", "-E", "separator=|", "-e", "presence.entity",
                        "-e", "presence.tuple.id", "-e", "presence.tuple.status.basic", "-e", "presence.tuple.note"});
    ASSERT_EQ(bodies.size(), 4u);
    // Entry 0 is the same document before the challenge, so the check starts with the repeated
    // request. Status 1 shows as open here, and status 0 as closed in the update.
    EXPECT_EQ(bodies[1], "sip:alice@127.0.0.1|alice|<basic>,open|<note>,Online");
    EXPECT_EQ(bodies[2], "sip:alice@127.0.0.1|alice|<basic>,closed|<note>,Offline");
}

TEST_F(PublisherPeerTest, FailuresAreRetriedAfterDoublingWaitsUntilOneSucceeds)
{
    REQUIRE_PROGRAMS("sipp");
    TempDir folder;
    const int port = FreeUdpPort();
    SippPeer failing;
    // This sipp answers three PUBLISHes with 500 and then exits, one for the first try and one for
    // each of the first two retries.
    ASSERT_TRUE(presence_test::StartSipp(failing, "answer_publish.xml", port, 3, {}, folder, "500"));
    const uint64_t alice = Make(port);
    LogCapture log;
    SipPublisher& publisher = manager->GetPublisher();
    ASSERT_EQ(publisher.Add(alice, Profile(alice), 1, "Away", 600), 0);
    const int waits[] = {2, 4, 8};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("PUBLISH " + std::to_string(i + 1));
        ASSERT_TRUE(WaitEvents(kRetrying, static_cast<size_t>(i + 1))) << log.Text() << failing.Messages();
        EXPECT_EQ(State(alice), SipPublisher::WaitingLocalRetry);
        EXPECT_TRUE(log.Contains("onFailure: will retry publication in " + std::to_string(waits[i]) + " seconds"));
        // The third wait is left running. The 8 seconds must not pass before the note is changed
        // and a server that accepts is listening.
        if (i == 2)
            break;
        // Stops one millisecond short: in the first round the clock moves 1999 ms, nothing fires,
        // and the count of retries in the log stays at i.
        Step(waits[i] * 1000.0 - 1);
        // Nothing goes before its time.
        EXPECT_EQ(FireDue(), 0u);
        EXPECT_EQ(log.Count("onLocalRetry for user= "), i);
        // The last millisecond makes the retry due. It is not fired by hand here: the manager's
        // own periodic pass has to pick it up, which is why the next line waits.
        Step(1);
        ASSERT_TRUE(WaitFor([&] { return log.Count("onLocalRetry for user= ") == i + 1; }, 5000ms)) << log.Text();
    }
    // The port has to be free again before the second sipp can bind to it, so the first must have
    // ended.
    EXPECT_EQ(failing.Wait(10s), 0) << failing.Errors();
    // A change while it waits goes with the retry.
    EXPECT_EQ(publisher.Add(alice, Profile(alice), 1, "Busy", 600), 1);
    EXPECT_TRUE(log.Contains("Add: updating status for the next local retry"));
    SippPeer accepting;
    // Started before the clock moves, because Step() sets the retry off and a PUBLISH sent to a
    // closed port would fail once more.
    ASSERT_TRUE(presence_test::StartSipp(accepting, "answer_publish.xml", port, 1, {}, folder, "200"));
    Step(8000);
    ASSERT_TRUE(WaitEvents(kSucceeded, 1)) << log.Text() << accepting.Messages();
    EXPECT_EQ(accepting.Wait(10s), 0) << accepting.Errors();
    // The first three requests said "Away". Finding "Busy" shows that the retry builds its
    // document from the latest values and does not resend the old one.
    EXPECT_NE(accepting.Messages().find("<note>Busy</note>"), std::string::npos) << accepting.Messages();
    // Success sets the wait back to its first value, so a later failure starts again at the short
    // end and not after the 8 seconds reached here.
    EXPECT_EQ(publisher.Find(alice)->m_nRetryInterval, SipPublisher::kFirstRetrySeconds);
    EXPECT_EQ(Events(kRetrying).size(), 3u);
    EXPECT_TRUE(Events(kFailed).empty());
}

TEST_F(PublisherPeerTest, AFinalRefusalGivesUpAndTheNextAddStartsAgain)
{
    REQUIRE_PROGRAMS("sipp");
    TempDir folder;
    const int port = FreeUdpPort();
    SippPeer sipp;
    // Two answers: one for the first Add() and one for the Add() after the refusal.
    ASSERT_TRUE(presence_test::StartSipp(sipp, "answer_publish.xml", port, 2, {}, folder, "403"));
    const uint64_t alice = Make(port);
    LogCapture log;
    SipPublisher& publisher = manager->GetPublisher();
    ASSERT_EQ(publisher.Add(alice, Profile(alice), 1, "Online", 600), 0);
    ASSERT_TRUE(WaitEvents(kFailed, 1)) << log.Text() << sipp.Messages();
    EXPECT_EQ(Events(kFailed)[0].args, std::vector<std::string>{std::to_string(alice)});
    EXPECT_TRUE(log.Contains("onFailure: giving up"));
    // Read without waiting, so the publication must be gone from the table before the failed event
    // reaches the recorder.
    EXPECT_EQ(State(alice), -1);
    EXPECT_EQ(publisher.Remove(alice), -2);
    // The result is 0 and not 1: after a final refusal nothing is left to change, so this is a new
    // publication with a PUBLISH of its own.
    EXPECT_EQ(publisher.Add(alice, Profile(alice), 1, "Online", 600), 0);
    ASSERT_TRUE(WaitEvents(kFailed, 2)) << log.Text();
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
    // A 403 is final at once. It must not start the waiting and doubling that a 500 does.
    EXPECT_TRUE(Events(kRetrying).empty());
    EXPECT_TRUE(Events(kSucceeded).empty());
}

}  // namespace
