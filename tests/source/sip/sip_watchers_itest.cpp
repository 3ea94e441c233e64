// Watchers of an account's presence against sipp on 127.0.0.1: the 202 and
// the empty NOTIFY, the GUI's acceptance with a PIDF document (tshark reads
// it off the wire), the end with its reason, a watcher that leaves, and the
// SUBSCRIBEs that are refused.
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
#include "tshark_capture.h"

using namespace std::chrono_literals;

namespace {

// Plain int copies of the event codes, matching the parameter type of WaitEvents.
constexpr int kSubscriptionRequest = CM_EV_SUBSCRIPTION_REQUEST;
constexpr int kSubscriptionTerminated = CM_EV_SUBSCRIPTION_TERMINATED;

// Each test runs one manager with the account alice on a free UDP port, while sipp plays the
// watcher. The tests act through the manager's calls and check three sides: the recorded events,
// the subscriber table and what sipp received.
class SipWatchers : public SipManagerFixture {
protected:
    void SetUp() override
    {
        REQUIRE_PROGRAMS("sipp", "tshark");
        SipManagerFixture::SetUp();
        // Chosen before the manager is made, because the manager listens on it and Watch later
        // sends sipp to the same port.
        sipPort = FreeUdpPort();
        MakeManager(sipPort, false);
        ASSERT_TRUE(manager->IsSetUp());
        const long id = manager->AddUser("alice", "", "", "example.com", "Alice");
        // Has to be checked before the cast below, which would turn -1 into a huge valid-looking
        // id.
        ASSERT_NE(id, -1);
        account = static_cast<uint64_t>(id);
    }
    // Satisfied by at least `count` events, so a test that needs an exact number must still
    // compare the size afterwards.
    bool WaitEvents(int entry, size_t count)
    {
        return WaitFor([&] { return Events(entry).size() >= count; }, 15000ms);
    }
    // Starts sipp as a watcher of `user` with `scenario`.
    bool Watch(SippPeer& sipp, const std::string& scenario, const std::string& user = "alice")
    {
        // sipp gets a free port of its own, and -s puts the user name into the scenario's request
        // address; this is how a test reaches an account that doesn't exist.
        return sipp.Start(scenario, FreeUdpPort(), "127.0.0.1:" + std::to_string(sipPort), 1, {"-s", user});
    }
    // The subscriber the first request event announced.
    uint64_t Subscriber()
    {
        // A request event carries the account id at index 0 and the subscriber id at index 1. As
        // this function returns a value it can't use ASSERT, so an empty list is recorded as a
        // failure and yields 0.
        std::vector<RecordedEvent> requests = Events(kSubscriptionRequest);
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? 0 : std::stoull(requests[0].args.at(1));
    }
    int SubscriberState(uint64_t id)
    {
        // The SIP thread removes subscribers on its own, so the lock covers both the lookup and
        // the read of the state. The pointer must not leave this function; -1 tells the caller
        // that the id is no longer in the table.
        std::lock_guard<std::mutex> lock(manager->SubscribersMutex());
        SipSubscriber* subscriber = manager->FindSubscriber(id);
        return subscriber ? subscriber->GetState() : -1;
    }
    bool WaitSubscriberGone(uint64_t id)
    {
        return WaitFor([&] { return SubscriberState(id) == -1; }, 15000ms);
    }

    int sipPort = 0;
    // Kept unsigned, and compared as text with the first argument of the events.
    uint64_t account = 0;
};

TEST_F(SipWatchers, AnAcceptedWatcherGetsClosedThenOpenPresenceUntilItIsEnded)
{
    TempDir run;
    TsharkCapture capture(run.File("watcher.pcap"));
    // Runs before sipp starts, so that the very first NOTIFY is in the capture too.
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(sipPort)));
    LogCapture log;
    SippPeer sipp;
    ASSERT_TRUE(Watch(sipp, "uac_watcher_accepted.xml"));
    ASSERT_TRUE(WaitEvents(kSubscriptionRequest, 1)) << sipp.Errors() << log.Text();
    const uint64_t subscriber = Subscriber();
    EXPECT_EQ(Events(kSubscriptionRequest)[0].args,
              (std::vector<std::string>{std::to_string(account), std::to_string(subscriber), "watcher", "Wat Cher",
                                        "127.0.0.1"}));
    EXPECT_TRUE(log.Contains("Got a subscription request to alice for presence from")) << log.Text();
    EXPECT_EQ(SubscriberState(subscriber), SipSubscriber::SubscriberPending);

    // A status other than open or closed is refused before anything is sent.
    EXPECT_EQ(manager->SubscriptionAccept(subscriber, 2, "x"), -2);
    EXPECT_TRUE(log.Contains("SubscriptionAccept: unhandled eStatus"));
    EXPECT_EQ(SubscriberState(subscriber), SipSubscriber::SubscriberPending);

    // Status 0 is closed and 1 is open. The text contains < and &, which would make the PIDF
    // document malformed if they were written unescaped.
    EXPECT_EQ(manager->SubscriptionAccept(subscriber, 0, "a<b&c"), 0);
    EXPECT_EQ(SubscriberState(subscriber), SipSubscriber::SubscriberAccepted);
    // An accepted subscriber may be given a new status; acceptance isn't a one-time step.
    EXPECT_EQ(manager->SubscriptionAccept(subscriber, 1, "back"), 0);
    EXPECT_EQ(manager->EndServerSubscription(subscriber, 1), 0);
    // Ending takes effect for callers at once, even if the SIP thread hasn't removed the
    // subscriber yet: a further status is refused for its state, and so is a second end.
    EXPECT_EQ(manager->SubscriptionAccept(subscriber, 1, "again"), -2);
    EXPECT_TRUE(log.Contains("SubscriptionAccept: invalid state"));
    EXPECT_EQ(manager->EndServerSubscription(subscriber, 1), -2) << "ended once";
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
    // Ending with 1 after acceptance gives the reason "deactivated"; the next test ends a pending
    // watcher with 0 and gets "rejected".
    EXPECT_EQ(sipp.CountMessages("Subscription-State: terminated;reason=deactivated"), 1) << sipp.Messages();

    // Ended by us: gone without a termination event.
    ASSERT_TRUE(WaitSubscriberGone(subscriber));
    // The SIP thread takes the subscriber out of the table before it says so.
    EXPECT_TRUE(WaitFor([&] { return log.Contains("Terminated server subscription from"); }, 5000ms));
    EXPECT_TRUE(Events(kSubscriptionTerminated).empty());
    // Now the id itself is unknown, and the result is the same -2 as for a wrong state.
    EXPECT_EQ(manager->SubscriptionAccept(subscriber, 1, nullptr), -2);
    EXPECT_EQ(manager->EndServerSubscription(subscriber, 0), -2);

    capture.Stop();
    // Our NOTIFYs as they went out: event, state, type, and the PIDF bodies in order.
    std::vector<std::string> lines =
        capture.Decode({"-Y", "sip.Method == \"NOTIFY\"", "-T", "fields", "-E", "separator=|", "-e", "sip.Event",
                        "-e", "sip.Subscription-State", "-e", "sip.Content-Type", "-e", "sip.msg_body"});
    // The empty first NOTIFY, closed, open, and the final one. Exactly four also proves that the
    // refused status 2 and the late "again" never reached the wire.
    ASSERT_EQ(lines.size(), 4u);
    std::vector<std::string> types;
    for (const std::string& line : lines) {
        std::vector<std::string> fields = TsharkCapture::Fields(line, '|');
        // Event and state must be there because both are read by index, the state of the last line
        // further down. The content type may be missing, as in the two NOTIFYs without a body, and
        // then counts as "".
        ASSERT_GE(fields.size(), 2u) << line;
        EXPECT_EQ(fields[0], "presence") << line;
        types.push_back(fields.size() > 2 ? fields[2] : "");
    }
    EXPECT_EQ(types, (std::vector<std::string>{"", "application/pidf+xml", "application/pidf+xml", ""}));
    EXPECT_EQ(TsharkCapture::Fields(lines[3], '|')[1], "terminated;reason=deactivated");
}

TEST_F(SipWatchers, AWatcherRefusedBeforeTheAnswerIsRejectedWithoutAnEvent)
{
    LogCapture log;
    SippPeer sipp;
    ASSERT_TRUE(Watch(sipp, "uac_watcher_refused.xml"));
    ASSERT_TRUE(WaitEvents(kSubscriptionRequest, 1)) << sipp.Errors() << log.Text();
    const uint64_t subscriber = Subscriber();
    // Ending is allowed while the subscriber is still pending and returns 0, just as it does after
    // acceptance.
    EXPECT_EQ(manager->EndServerSubscription(subscriber, 0), 0);
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
    EXPECT_EQ(sipp.CountMessages("Subscription-State: terminated;reason=rejected"), 1) << sipp.Messages();
    EXPECT_EQ(sipp.CountMessages("Content-Type: application/pidf+xml"), 0) << "never accepted, never told the presence";
    ASSERT_TRUE(WaitSubscriberGone(subscriber));
    // Looked at after the subscriber has left the table, so that the whole ending has been given
    // its chance to report something.
    EXPECT_TRUE(Events(kSubscriptionTerminated).empty());
}

TEST_F(SipWatchers, AWatcherThatLeavesIsReportedOnlyOnceAccepted)
{
    // `terminated` is the exact number of termination events expected: 0 for a watcher that leaves
    // while pending, 1 for one that was accepted first.
    struct Row {
        const char* scenario;
        bool accept;
        size_t terminated;
    };
    const Row rows[] = {{"uac_watcher_leaves.xml", false, 0}, {"uac_watcher_leaves_accepted.xml", true, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        // The recorder outlives a round. Without clearing it, WaitEvents would be satisfied by the
        // previous round's request and Subscriber, which takes the first one, would return the old
        // id.
        CallbackRecorder::Instance().Clear();
        LogCapture log;
        SippPeer sipp;
        ASSERT_TRUE(Watch(sipp, row.scenario));
        ASSERT_TRUE(WaitEvents(kSubscriptionRequest, 1)) << sipp.Errors() << log.Text();
        const uint64_t subscriber = Subscriber();
        if (row.accept)
            EXPECT_EQ(manager->SubscriptionAccept(subscriber, 0, "a<b&c"), 0);
        EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
        ASSERT_TRUE(WaitSubscriberGone(subscriber)) << log.Text();
        // The event can arrive after the subscriber has left the table, so the accepted row waits
        // for it. The other row has nothing to wait for.
        if (row.terminated)
            ASSERT_TRUE(WaitEvents(kSubscriptionTerminated, row.terminated));
        std::vector<RecordedEvent> ended = Events(kSubscriptionTerminated);
        // WaitEvents accepts more than it was asked for; this catches a second event for the same
        // watcher, and any event at all in the pending row.
        ASSERT_EQ(ended.size(), row.terminated);
        if (!ended.empty())
            EXPECT_EQ(ended[0].args,
                      (std::vector<std::string>{std::to_string(account), std::to_string(subscriber), ""}));
        EXPECT_EQ(manager->SubscriptionAccept(subscriber, 1, nullptr), -2);
    }
}

TEST_F(SipWatchers, SubscribesForAnotherPackageOrAnUnknownAccountAreRefused)
{
    struct Row {
        const char* scenario;
        const char* user;
    };
    // The scenarios check the status and, for 489, the Allow-Events header.
    const Row rows[] = {{"uac_subscribe_winfo_489.xml", "alice"}, {"uac_subscribe_unknown_404.xml", "nobody"}};
    // Declared outside the loop so that it spans both rows; the check on the log comes after the
    // loop.
    LogCapture log;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        SippPeer sipp;
        ASSERT_TRUE(Watch(sipp, row.scenario, row.user));
        // sipp exits with 0 when its scenario ran through as written, so this is the check of the
        // refusal itself.
        EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();
    }
    EXPECT_TRUE(log.Contains("Can't match user for subscription")) << log.Text();
    EXPECT_TRUE(Events(kSubscriptionRequest).empty());
    // The lookup needs the table's lock, here as in SubscriberState. A default-made handle must
    // match nobody, so the refused requests left no subscriber behind under an empty handle.
    std::lock_guard<std::mutex> lock(manager->SubscribersMutex());
    EXPECT_EQ(manager->FindSubscriber(sipusage::ServerSubscriptionHandle()), nullptr);
}

}  // namespace
