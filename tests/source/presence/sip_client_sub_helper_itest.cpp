// The subscription helper against sipp as notifier: failing SUBSCRIBEs
// retried in new dialogs on a stepped clock, the ends that are final and
// those that are retried, the stack's own retries of a failed refresh, and
// the bytes of the SUBSCRIBE.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/appl_event_queue.h"
#include "event_log.h"
#include "log_capture.h"
#include "presence/sip_mwi_handler.h"
#include "presence_test_peers.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"
#include "sipp_peer.h"
#include "required_programs.h"
#include "test_ports.h"

using namespace std::chrono_literals;
using presence_test::StartSipp;
using Sub = SipClientSubHelper::ClientSub;

namespace {

// The mailbox handler with what reaches its package side recorded.
class RecordingMwi : public SipMwiHandler {
public:
    using SipMwiHandler::SipMwiHandler;
    // Public so that tests can wait for a number of entries of one kind. The kinds are plain
    // strings, so those recorded below must match the ones the tests ask for.
    EventLog log;

    int onRequestRetry(sipusage::ClientSubscriptionHandle handle, int retrySeconds,
                       const sipusage::SipMessage& response) override
    {
        // The base class makes the decision and this only notes it. The tests show -1 for a
        // failure the stack is not to retry, and otherwise the seconds it should wait.
        int answer = SipMwiHandler::onRequestRetry(handle, retrySeconds, response);
        // The response's code goes into the entry's status and the answer into its number, which
        // is how the tests read them back.
        log.Record({"answer", response.StatusCode(), "", answer});
        return answer;
    }

protected:
    // Each is recorded once the handler has done its part.
    void OnRealUpdate(std::shared_ptr<ClientSub> sub, const sipusage::SipMessage& notify, bool outOfOrder) override
    {
        SipMwiHandler::OnRealUpdate(sub, notify, outOfOrder);
        log.Record({"update"});
    }
    void OnRealRetry(std::shared_ptr<ClientSub> sub) override
    {
        SipMwiHandler::OnRealRetry(sub);
        log.Record({"retry", sub->GetState()});
    }
    void OnRealTerminated(std::shared_ptr<ClientSub> sub, bool flag) override
    {
        SipMwiHandler::OnRealTerminated(sub, flag);
        // The flag is stored as the entry's status, 1 or 0, and the table of final ends compares
        // it there.
        log.Record({"terminated", flag ? 1 : 0});
    }
};

class SubHelperPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto master = std::make_shared<sipusage::MasterProfile>();
        master->setUserAgent("presence-itest");
        sipusage::UsageManager::Options options;
        options.localAddress = "127.0.0.1";
        dum = std::make_unique<sipusage::UsageManager>(master, options);
        ASSERT_TRUE(dum->start());
        ASSERT_NE(dum->addTransport(sipusage::TransportType::Udp, 0), 0);
        dum->addClientSubscriptionHandler(mwi.GetEventType(), &mwi);
        // The handler asks this function for the time, so its retry timers follow the stepped
        // value and waits of a minute take no real time.
        mwi.SetClock([this] { return now.load(); });
        // The handler is given a bare pointer, so the manager has to outlive every use the handler
        // makes of it; TearDown keeps to that order.
        mwi.SetOwner(dum.get());
        profile = std::make_shared<sipusage::UserProfile>(master);
        sipusage::NameAddr aor;
        ASSERT_TRUE(sipusage::NameAddr::Parse("<sip:alice@127.0.0.1;transport=udp>", aor));
        profile->setDefaultFrom(aor);
        // This only picks a number. Nothing listens there until a test starts sipp on it.
        sippPort = FreeUdpPort();
        sipusage::SipUri proxy;
        ASSERT_TRUE(sipusage::SipUri::Parse("sip:127.0.0.1:" + std::to_string(sippPort), proxy));
        // The account's address names no port, so it is the outbound proxy that brings the
        // SUBSCRIBE to sipp.
        profile->setOutboundProxy(proxy);
    }
    void TearDown() override
    {
        // Has to come first: the subscriptions are ended while the manager they belong to still
        // exists.
        mwi.RemoveAll();
        dum.reset();
    }

    // Gives -1 when the account has no record. Holding the shared pointer keeps the record alive
    // while its state is read, even if the handler drops it meanwhile.
    int State(uint64_t account)
    {
        std::shared_ptr<Sub> sub = mwi.Find(account);
        return sub ? sub->GetState() : -1;
    }
    // Moves the stepped clock by `ms` and fires what is due, on the SIP
    // thread as the owner does.
    size_t Step(double ms)
    {
        // The load and the store are two separate steps, which is enough because only the test
        // moves the clock.
        now = now.load() + ms;
        size_t fired = 0;
        // The lambda writes to a local variable by reference, so the call has to wait until it has
        // run; handing it over without waiting would leave it writing to a dead variable.
        EXPECT_TRUE(dum->runSync([&] { fired = mwi.OnTimer(now.load()); }));
        return fired;
    }

    CallManagerCallbacks table{};
    ApplEventQueue queue{&table};
    // The manager holds this object's address as its handler. Declared earlier, it is destroyed
    // later, so that address stays valid for as long as the manager lives.
    RecordingMwi mwi{queue};
    std::unique_ptr<sipusage::UsageManager> dum;
    std::shared_ptr<sipusage::UserProfile> profile;
    int sippPort = 0;
    // Counted in milliseconds. It is atomic because the handler's clock reads it on the SIP thread
    // while the test steps it.
    std::atomic<double> now{5000000.0};
    TempDir folder;  // the scenarios as sipp runs them
};

// The values of every `name` header in what sipp received.
std::vector<std::string> ReceivedHeaders(const std::string& trace, const std::string& name)
{
    // A value is all that follows the colon, the leading blank included, which is why the tests
    // compare with " 120" and not "120".
    std::vector<std::string> values;
    std::istringstream lines(trace);
    std::string line;
    // Follows sipp's own headings in the trace. Without it, the headers of the answers sipp sends
    // would be counted along with those of the requests it received.
    bool inReceived = false;
    while (std::getline(lines, line)) {
        // getline cuts only at the line feed, and a carriage return left at the end would make
        // every comparison of a value fail.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find("message received") != std::string::npos)
            inReceived = true;
        else if (line.find("message sent") != std::string::npos)
            inReceived = false;
        else if (inReceived && line.rfind(name + ":", 0) == 0)
            values.push_back(line.substr(name.size() + 1));
    }
    return values;
}

TEST_F(SubHelperPeerTest, AFailingSubscribeIsRetriedInNewDialogsAfterDoublingWaits)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer sipp;
    ASSERT_TRUE(StartSipp(sipp, "answer_subscribe.xml", sippPort, 6,
                          {{"retry_header", "X-Test"}, {"retry_after", "0"}}, folder, "500"));
    LogCapture log;
    ASSERT_EQ(mwi.Add(1, profile, 120), 0);
    // Seconds before each new attempt: the wait doubles from 10 and stops at 60, so the fourth is
    // 60 and not 80. Six SUBSCRIBEs have five waits between them.
    const int waits[] = {10, 20, 40, 60, 60};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("SUBSCRIBE " + std::to_string(i + 1));
        ASSERT_TRUE(mwi.log.WaitFor("retry", i + 1)) << sipp.Messages() << log.Text();
        // The log entry and the record's state are awaited separately, since the entry alone does
        // not show that the record has reached its wait.
        ASSERT_TRUE(WaitFor([&] { return State(1) == Sub::LocalRetry; }, 5000ms));
        // The sixth failure is left waiting for the stop at the end of the test; going on would
        // also read past the five waits.
        if (i == 5)
            break;
        // One millisecond short of the wait nothing may fire, and the single millisecond after it
        // must fire the timer: 9999 and then 1 for the first wait. Together they pin the delay
        // exactly.
        EXPECT_EQ(Step(waits[i] * 1000.0 - 1), 0u);
        EXPECT_EQ(State(1), Sub::LocalRetry);
        EXPECT_EQ(Step(1), 1u);
    }
    // sipp was started for six calls and ends by itself after them, so this also shows that all
    // six were completed.
    EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors();
    // Each failure was the stack's to retry or not; it was told no.
    for (const EventLog::Entry& answer : mwi.log.All("answer"))
        EXPECT_EQ(answer.number, -1);

    // Six SUBSCRIBEs, each a dialog of its own, as the account's own.
    const std::string trace = sipp.Messages();
    EXPECT_EQ(sipp.CountMessages("SUBSCRIBE sip:alice@127.0.0.1;transport=udp SIP/2.0"), 6) << trace;
    std::vector<std::string> callIds = ReceivedHeaders(trace, "Call-ID");
    EXPECT_EQ(callIds.size(), 6u);
    // A set drops duplicates, so six values left means that no Call-ID was used twice and each
    // retry opened a dialog of its own.
    EXPECT_EQ(std::set<std::string>(callIds.begin(), callIds.end()).size(), 6u);
    for (const std::string& value : ReceivedHeaders(trace, "Event"))
        EXPECT_EQ(value, " message-summary");
    for (const std::string& value : ReceivedHeaders(trace, "Accept"))
        EXPECT_EQ(value, " application/simple-message-summary");
    for (const std::string& value : ReceivedHeaders(trace, "Expires"))
        EXPECT_EQ(value, " 120");
    // The loops above also pass when they find no header at all; this count shows that each
    // SUBSCRIBE carried one.
    EXPECT_EQ(ReceivedHeaders(trace, "Accept").size(), 6u);

    // Stopped while it waits: the timer fires and nothing goes out.
    EXPECT_EQ(log.Count("onLocalRetry: retrying"), 5);
    // Ends the record but leaves its timer pending, which is why the step below still fires one.
    EXPECT_EQ(mwi.Remove(1), 0);
    EXPECT_TRUE(log.Contains("StopSubscription: ending local retries immediately"));
    // The sixth wait is 60 seconds as well, so this step is just long enough to reach it.
    EXPECT_EQ(Step(60000), 1u);
    EXPECT_EQ(log.Count("onLocalRetry: retrying"), 5);
    // One start comes from Add and five from the retries; the stop has added none.
    EXPECT_EQ(log.Count("StartSubscription: sub= "), 6);
}

TEST_F(SubHelperPeerTest, AStopDuringTheRetryWaitSendsNothing)
{
    REQUIRE_PROGRAMS("sipp");
    SippPeer sipp;
    // It would answer a second SUBSCRIBE too.
    ASSERT_TRUE(StartSipp(sipp, "answer_subscribe.xml", sippPort, 2,
                          {{"retry_header", "X-Test"}, {"retry_after", "0"}}, folder, "503"));
    // Kept by the test so that the state can still be read after Remove, whether or not the
    // handler still finds the account.
    std::shared_ptr<Sub> record;
    ASSERT_EQ(mwi.Add(2, profile, 60), 0);
    record = mwi.Find(2);
    ASSERT_TRUE(mwi.log.WaitFor("retry", 1));
    ASSERT_TRUE(WaitFor([&] { return record->GetState() == Sub::LocalRetry; }, 5000ms));
    EXPECT_EQ(mwi.Remove(2), 0);
    EXPECT_EQ(record->GetState(), Sub::Terminating);
    // The first wait is 10 seconds, so this fires the timer that was pending when the subscription
    // was removed.
    EXPECT_EQ(Step(10000), 1u);
    // No new SUBSCRIBE was started: the record would have left Terminating.
    EXPECT_EQ(record->GetState(), Sub::Terminating);
    // sipp was started for two calls and gets one, so it does not finish by itself and the test
    // does not wait for its exit.
    EXPECT_EQ(sipp.CountMessages("SUBSCRIBE sip:alice@127.0.0.1;transport=udp SIP/2.0"), 1) << sipp.Messages();
}

TEST_F(SubHelperPeerTest, EndsThatAreFinalAndEndsThatAreRetried)
{
    REQUIRE_PROGRAMS("sipp");
    struct Row {
        const char* name;
        const char* scenario;
        std::vector<std::pair<std::string, std::string>> variables;
        const char* outcome;  // "terminated" or "retry"
        // Compared for the terminated rows only; in the retry row the value has no effect.
        int flag;             // of the termination
        // Replaces the placeholder in the copied scenario. It is empty for the NOTIFY rows, which
        // set their outcome through the variables instead.
        const char* code;     // the status answering the SUBSCRIBE
    };
    // The rows pair ends that look alike but differ: reason Rejected and code 403 end with flag 0,
    // reason timeout and code 404 with flag 1. Code 480 does not end the subscription and leads to
    // a local retry.
    const std::vector<Row> rows = {
        {"NOTIFY terminated with reason Rejected", "notify_then_end.xml",
         {{"expires", "120"}, {"first", "active;expires=120"}, {"final", "terminated;reason=Rejected"}},
         "terminated", 0, ""},
        {"NOTIFY terminated with reason timeout", "notify_then_end.xml",
         {{"expires", "120"}, {"first", "active;expires=120"}, {"final", "terminated;reason=timeout"}},
         "terminated", 1, ""},
        {"404", "answer_subscribe.xml", {{"retry_header", "X-Test"}, {"retry_after", "0"}}, "terminated", 1, "404"},
        {"403", "answer_subscribe.xml", {{"retry_header", "X-Test"}, {"retry_after", "0"}}, "terminated", 0, "403"},
        {"480", "answer_subscribe.xml", {{"retry_header", "X-Test"}, {"retry_after", "0"}}, "retry", 0, "480"},
    };
    uint64_t account = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one handler, so each takes an account number of its own and cannot meet
        // the record of an earlier row.
        ++account;
        int port = FreeUdpPort();
        sipusage::SipUri proxy;
        ASSERT_TRUE(sipusage::SipUri::Parse("sip:127.0.0.1:" + std::to_string(port), proxy));
        // The profile is shared between rows too, so the new port has to be set before Add sends
        // anything.
        profile->setOutboundProxy(proxy);
        SippPeer sipp;
        ASSERT_TRUE(StartSipp(sipp, row.scenario, port, 1, row.variables, folder, row.code));
        // The log keeps growing across the rows. Counting before Add lets the waits below ask for
        // one entry more and not be satisfied by an old one.
        size_t terminated = mwi.log.Count("terminated");
        size_t retries = mwi.log.Count("retry");
        ASSERT_EQ(mwi.Add(account, profile, 120), 0);
        if (std::string(row.outcome) == "terminated") {
            ASSERT_TRUE(mwi.log.WaitFor("terminated", terminated + 1)) << sipp.Messages();
            EXPECT_EQ(mwi.log.Last("terminated").status, row.flag);
            EXPECT_EQ(mwi.log.Count("retry"), retries);
            // The account's mailbox is no longer watched.
            EXPECT_EQ(mwi.Find(account), nullptr);
            // Removing an account without a record gives -2, which shows that the termination has
            // already dropped it.
            EXPECT_EQ(mwi.Remove(account), -2);
        } else {
            ASSERT_TRUE(mwi.log.WaitFor("retry", retries + 1)) << sipp.Messages();
            ASSERT_TRUE(WaitFor([&] { return State(account) == Sub::LocalRetry; }, 5000ms));
            EXPECT_EQ(mwi.log.Count("terminated"), terminated);
            // A record in its retry wait still belongs to the account, so it can be removed with
            // result 0, and it must not be left to retry later.
            EXPECT_EQ(mwi.Remove(account), 0);
        }
        EXPECT_EQ(sipp.Wait(10s), 0) << sipp.Errors() << sipp.Messages();
    }
}

TEST_F(SubHelperPeerTest, AFailedRefreshWaitsTheLargerOfTheDelayAndRetryAfter)
{
    REQUIRE_PROGRAMS("sipp");
    struct Row {
        const char* first;  // the state of the NOTIFY that follows a first failure
        const char* retryAfter;
        // Seconds, the larger of the helper's delay and Retry-After. The first failure has raised
        // the delay to 20. An active NOTIFY puts it back to 10, so Retry-After 5 gives 10 and 30
        // gives 30; a pending one leaves it at 20, so 5 gives 20.
        int answer;
        // The delay doubles from its own value and not from the answer: after an answer of 30 with
        // the delay at 10 it becomes 20, not 60. In the pending row it goes from 20 to 40.
        int delayAfter;
    };
    // The first SUBSCRIBE fails (the delay goes to 20); the second is
    // notified, then its refresh fails.
    const Row rows[] = {
        {"active;expires=2", "5", 10, 20},
        {"pending;expires=2", "5", 20, 40},
        {"active;expires=2", "30", 30, 20},
    };
    uint64_t account = 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.first) + " Retry-After " + row.retryAfter);
        ++account;
        int port = FreeUdpPort();
        sipusage::SipUri proxy;
        ASSERT_TRUE(sipusage::SipUri::Parse("sip:127.0.0.1:" + std::to_string(port), proxy));
        profile->setOutboundProxy(proxy);
        size_t retries = mwi.log.Count("retry");
        size_t answers = mwi.log.Count("answer");
        {
            // Lives in a block of its own so that it is gone before the next sipp takes the same
            // port; the profile's proxy stays the same throughout the row.
            SippPeer failing;
            ASSERT_TRUE(StartSipp(failing, "answer_subscribe.xml", port, 1,
                                  {{"retry_header", "X-Test"}, {"retry_after", "0"}}, folder, "500"));
            ASSERT_EQ(mwi.Add(account, profile, 2), 0);
            ASSERT_TRUE(mwi.log.WaitFor("retry", retries + 1));
            ASSERT_TRUE(WaitFor([&] { return State(account) == Sub::LocalRetry; }, 5000ms));
            EXPECT_EQ(failing.Wait(10s), 0) << failing.Errors();
        }
        SippPeer notifier;
        ASSERT_TRUE(StartSipp(notifier, "notify_then_fail_refresh.xml", port, 1,
                              {{"expires", "2"},
                               {"first", row.first},
                               {"retry_header", "Retry-After"},
                               {"retry_after", row.retryAfter}},
                              folder, "500"));
        // Fires the first wait of 10 seconds and so sends the second SUBSCRIBE. The notifier has
        // to be listening by then, which is why it is started first.
        EXPECT_EQ(Step(10000), 1u);
        // Two answers are due in this row, one for the first failure and one for the refresh. The
        // stepped clock stands still here: the refresh is the stack's and comes in real time,
        // hence the longer limit.
        ASSERT_TRUE(mwi.log.WaitFor("answer", answers + 2, 15000ms)) << notifier.Messages();
        EventLog::Entry answer = mwi.log.Last("answer");
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(answer.number, row.answer);
        // With a positive answer the stack retries within the same subscription, so the record
        // does not go to LocalRetry as it does after an answer of -1.
        EXPECT_EQ(State(account), Sub::Resubscribing);
        EXPECT_EQ(mwi.Find(account)->GetRetryInterval(), row.delayAfter);
        EXPECT_EQ(notifier.Wait(10s), 0) << notifier.Errors() << notifier.Messages();
        EXPECT_EQ(mwi.Remove(account), 0);
    }
}

}  // namespace
