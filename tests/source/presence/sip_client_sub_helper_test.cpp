// The life of one subscription record as the stack's callbacks, the owner's
// stops and the local retry timer move it, on a clock the test steps. The
// usage manager is not started: the helper's requests to it are dropped,
// and the handles come from subscriptions made here.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/appl_event_queue.h"
#include "log_capture.h"
#include "presence/sip_client_sub_helper.h"
#include "sip_usage/client_subscription.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

using sipusage::ClientSubscriptionHandle;
using sipusage::SipMessage;
using Sub = SipClientSubHelper::ClientSub;

namespace {

// The smallest record the helper can work with. The target is the account's own address, taken
// from the profile given at construction, and the expiry is fixed, because these tests look at the
// state, the handle and the retry delay and not at what a SUBSCRIBE would carry.
class Record : public Sub {
public:
    using Sub::Sub;
    sipusage::NameAddr GetTarget() const override { return GetProfile()->getDefaultFrom(); }
    int GetExpires() const override { return 60; }
};

// Records what reaches the package's side.
class Helper : public SipClientSubHelper {
public:
    using SipClientSubHelper::SipClientSubHelper;
    const std::string& GetEventType() const override { return m_event; }

    // What the helper passed on to the package, in order. Tests compare the whole vector, so a
    // call too many fails them as surely as a missing one; they clear it after a setup step whose
    // calls don't matter.
    std::vector<std::string> calls;
    std::function<void(std::shared_ptr<ClientSub>)> onRetry;

protected:
    void OnRealUpdate(std::shared_ptr<ClientSub>, const SipMessage&, bool) override { calls.push_back("update"); }
    void OnRealRetry(std::shared_ptr<ClientSub> sub) override
    {
        calls.push_back("retry");
        if (onRetry)
            onRetry(sub);
    }
    void OnRealTerminated(std::shared_ptr<ClientSub>, bool flag) override
    {
        // The flag goes into the text so that one comparison checks both that the end was reported
        // and how: 0 after a rejection (reason rejected, or a 403), 1 after the other final ends
        // and after a confirmed stop.
        calls.push_back(flag ? "terminated 1" : "terminated 0");
    }

private:
    const std::string m_event = "test-package";
};

// Drives the helper by hand: a test calls the callbacks the stack would call, moves the clock and
// runs the timers itself, so nothing happens between two lines of a test. The record is the state
// under test; the subscriptions serve to give the callbacks a handle that leads back to it.
class ClientSubHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        profile = std::make_shared<sipusage::UserProfile>(master);
        sipusage::NameAddr aor;
        ASSERT_TRUE(sipusage::NameAddr::Parse("<sip:alice@example.com;transport=udp>", aor));
        profile->setDefaultFrom(aor);
        // The clock is read through the fixture, so raising `now` is enough to move the helper's
        // time. The owner must be set before the first start or stop, since without one both are
        // refused with a "missing initialization" line.
        helper.SetClock([this] { return now; });
        helper.SetOwner(&dum);
        record = std::make_shared<Record>(7, profile);
    }

    // A subscription of the stack whose dialog set holds `sub`.
    ClientSubscriptionHandle Subscription(std::shared_ptr<Sub> sub)
    {
        // The dialog set is the link from a handle to its record: a callback gets just the handle
        // and finds the record through it. The fixture keeps a shared pointer to the subscription
        // as well, so it lives to the end of the test whatever the handle itself holds.
        auto usage = sipusage::ClientSubscription::Create(
            dum, profile, std::make_shared<SipClientSubHelper::DialogSet>(std::move(sub)), "test-package");
        usages.push_back(usage);
        return ClientSubscriptionHandle(usage);
    }
    static SipMessage Notify(const std::string& state)
    {
        SipMessage notify = SipMessage::MakeRequest("NOTIFY", "sip:alice@127.0.0.1");
        notify.AddHeader("Subscription-State", state);
        return notify;
    }
    // Started, then established by its first NOTIFY; the handle of the stack's subscription.
    ClientSubscriptionHandle Established()
    {
        // Follows the order in which the stack reports a subscription that succeeds: Subscribing,
        // then NewSubscription, then Subscribed at the active NOTIFY. That NOTIFY also leaves an
        // "update" in the calls, which is cleared so that callers start from an empty list.
        helper.StartSubscription(record);
        ClientSubscriptionHandle handle = Subscription(record);
        helper.onNewSubscription(handle, Notify("active"));
        helper.onUpdateActive(handle, Notify("active"), false);
        helper.calls.clear();
        return handle;
    }

    // The order of these members matters. The queue needs the table, the helper needs the queue,
    // and the subscriptions were created with a reference to the usage manager; as members are
    // destroyed in reverse order, the subscriptions go first and the manager outlives them.
    std::shared_ptr<sipusage::MasterProfile> master = std::make_shared<sipusage::MasterProfile>();
    sipusage::UsageManager dum{master};
    CallManagerCallbacks table{};
    ApplEventQueue queue{&table};
    Helper helper{queue};
    std::shared_ptr<sipusage::UserProfile> profile;
    std::shared_ptr<Record> record;
    std::vector<std::shared_ptr<sipusage::ClientSubscription>> usages;
    double now = 1000000.0;
};

TEST_F(ClientSubHelperTest, TheEndOfAnEstablishedSubscriptionEndsItOrRetriesByItsMessage)
{
    struct Case {
        const char* name;
        // A factory and not the message itself: a vector filled from a braced list copies its
        // elements, and a struct holding a unique_ptr can't be copied.
        std::function<std::unique_ptr<SipMessage>()> message;  // null result: the stack ended it by itself
        int state;
        std::vector<std::string> calls;
        const char* log;
    };
    auto notify = [](const std::string& state) {
        return [state] { return std::make_unique<SipMessage>(Notify(state)); };
    };
    auto response = [](int code) {
        return [code] { return std::make_unique<SipMessage>(SipMessage::MakeResponse(code, "Reason")); };
    };
    // Two outcomes are told apart. A final end leaves the record in Subscribing with no timer and
    // reports "terminated"; an unclear one leaves it in LocalRetry and reports "retry". The reason
    // is compared without regard to case, hence both spellings of "rejected". A null log means
    // that the line isn't checked.
    const std::vector<Case> cases = {
        {"reason Rejected", notify("terminated;reason=Rejected"), Sub::Subscribing, {"terminated 0"},
         "onTerminated: normal rej= 0"},
        {"reason rejected", notify("terminated;reason=rejected"), Sub::Subscribing, {"terminated 0"}, nullptr},
        {"reason timeout", notify("terminated;reason=timeout"), Sub::Subscribing, {"terminated 1"},
         "onTerminated: normal rej= 1"},
        {"no reason", notify("terminated"), Sub::Subscribing, {"terminated 1"}, nullptr},
        {"404", response(404), Sub::Subscribing, {"terminated 1"}, nullptr},
        {"403", response(403), Sub::Subscribing, {"terminated 0"}, "onTerminated: contact rejected us with 403"},
        {"489", response(489), Sub::Subscribing, {"terminated 1"}, nullptr},
        {"2xx", response(202), Sub::Subscribing, {"terminated 1"}, nullptr},
        {"480", response(480), Sub::LocalRetry, {"retry"}, "onTerminated: reason unclear (retrying)"},
        {"500", response(500), Sub::LocalRetry, {"retry"}, "onTerminated: reason unclear (retrying)"},
        {"no message", [] { return std::unique_ptr<SipMessage>(); }, Sub::LocalRetry, {"retry"},
         "onTerminated: local timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, since the back-off is kept in the record: the retrying
        // cases could not all expect a first wait of 10 seconds if they shared one. The helper is
        // shared, so a case that arms a timer also runs it off before the next begins.
        record = std::make_shared<Record>(7, profile);
        ClientSubscriptionHandle handle = Established();
        LogCapture log;
        std::unique_ptr<SipMessage> message = c.message();
        helper.onTerminated(handle, message.get());
        EXPECT_EQ(record->GetState(), c.state);
        EXPECT_EQ(helper.calls, c.calls);
        // The handle is dropped in both outcomes, as the subscription it named is over; a retry
        // gets a new one from the stack.
        EXPECT_FALSE(record->GetHandle());
        if (c.log)
            EXPECT_TRUE(log.Contains(c.log)) << log.Text();
        if (c.state == Sub::LocalRetry) {
            // The first wait is 10 seconds.
            now += 9999;
            // The wait ends exactly on its time and not after it. Armed at 1000000 in the first
            // retrying case, the timer doesn't fire at 1009999 and does at 1010000.
            EXPECT_EQ(helper.OnTimer(now), 0u);
            now += 1;
            EXPECT_EQ(helper.OnTimer(now), 1u);
            EXPECT_EQ(record->GetState(), Sub::Subscribing);
            EXPECT_TRUE(log.Contains("onLocalRetry: retrying")) << log.Text();
        }
    }
}

TEST_F(ClientSubHelperTest, AFailingSubscribeIsRetriedLocallyAfterDoublingWaits)
{
    LogCapture log;
    helper.StartSubscription(record);
    ASSERT_EQ(record->GetState(), Sub::Subscribing);
    // Failures alternate between the two ways the stack reports them.
    const int waits[] = {10, 20, 40, 60, 60, 60};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("failure " + std::to_string(i + 1));
        // The record stays the same through all attempts while the stack makes a new subscription
        // for each, so the growing wait has to come from the record.
        ClientSubscriptionHandle handle = Subscription(record);
        SipMessage failure = SipMessage::MakeResponse(500, "Server Internal Error");
        if (i % 2 == 0) {
            // A first SUBSCRIBE that fails is not left to the stack: -1 refuses its retry, and the
            // helper arms its own timer. The stack then ends the subscription, and that second
            // report must neither add another "retry" nor double the wait again, or the third wait
            // would not be 40.
            EXPECT_EQ(helper.onRequestRetry(handle, -1, failure), -1);
            helper.onTerminated(handle, &failure);
        } else {
            helper.onTerminated(handle, &failure);
        }
        EXPECT_EQ(record->GetState(), Sub::LocalRetry);
        EXPECT_EQ(helper.calls, std::vector<std::string>{"retry"});
        helper.calls.clear();
        now += waits[i] * 1000.0 - 1;
        EXPECT_EQ(helper.OnTimer(now), 0u);
        EXPECT_EQ(record->GetState(), Sub::LocalRetry);
        now += 1;
        EXPECT_EQ(helper.OnTimer(now), 1u);
        EXPECT_EQ(record->GetState(), Sub::Subscribing);
    }
    EXPECT_EQ(log.Count("onRequestRetry: will retry locally aor= <sip:alice@example.com;transport=udp>"), 3);
    // Three and not six: in the rounds where the retry request came first, the end finds the
    // record already waiting and doesn't arm it again.
    EXPECT_EQ(log.Count("onTerminated: will retry on local timer"), 3);
}

TEST_F(ClientSubHelperTest, AFailedRefreshIsRetriedByTheStackAfterTheLargerDelay)
{
    ClientSubscriptionHandle handle = Established();
    SipMessage failure = SipMessage::MakeResponse(500, "Server Internal Error");
    struct Row {
        const char* before;  // "active", "pending" or nothing: a NOTIFY before the failure
        int retrySeconds;
        int answer;
        int delayAfter;
    };
    // The answer is the larger of the server's delay and the record's own, and then the record's
    // own doubles, up to 60. Row one: own 10, asked 30, answer 30, next 20, as it is not the 30
    // that doubles. Row two: asked 5, own 20, answer 20, next 40. An active NOTIFY puts the own
    // delay back to 10; a pending one doesn't, so the row with "pending" still answers 20.
    const Row rows[] = {
        {nullptr, 30, 30, 20},  {nullptr, 5, 20, 40},     {nullptr, -1, 40, 60},  {nullptr, 100, 100, 60},
        {nullptr, -1, 60, 60},  {"active", 5, 10, 20},    {"pending", -1, 20, 40}, {"active", -1, 10, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.before ? row.before : "-") + " " + std::to_string(row.retrySeconds));
        if (row.before && std::string(row.before) == "active")
            helper.onUpdateActive(handle, Notify("active"), false);
        else if (row.before)
            helper.onUpdatePending(handle, Notify("pending"), false);
        helper.calls.clear();
        EXPECT_EQ(helper.onRequestRetry(handle, row.retrySeconds, failure), row.answer);
        EXPECT_EQ(record->GetState(), Sub::Resubscribing);
        // The record lets go of its handle here too, yet the next row passes the same one and
        // still reaches the record, because the lookup goes through the dialog set.
        EXPECT_FALSE(record->GetHandle());
        EXPECT_EQ(record->GetRetryInterval(), row.delayAfter);
        EXPECT_EQ(helper.calls, std::vector<std::string>{"retry"});
    }
    // No local timer for the stack's own retries.
    now += 3600000;
    // The stack was told the delay and sends the refresh itself. A local timer besides it would
    // send a second SUBSCRIBE.
    EXPECT_EQ(helper.OnTimer(now), 0u);
}

TEST_F(ClientSubHelperTest, RetryRequestsInOtherStatesAreRefused)
{
    SipMessage failure = SipMessage::MakeResponse(503, "Service Unavailable");
    helper.StartSubscription(record);
    ClientSubscriptionHandle handle = Subscription(record);
    // The server's 30 seconds don't count for a subscription that was never established: the
    // answer is -1 and the local wait takes over. This is the one request of the three that
    // reports "retry".
    EXPECT_EQ(helper.onRequestRetry(handle, 30, failure), -1);
    EXPECT_EQ(record->GetState(), Sub::LocalRetry);
    LogCapture log;
    EXPECT_EQ(helper.onRequestRetry(handle, 30, failure), -1);
    EXPECT_TRUE(log.Contains("onRequestRetry: already in a local retry"));
    helper.StopSubscription(record);
    EXPECT_EQ(helper.onRequestRetry(handle, 30, failure), -1);
    EXPECT_TRUE(log.Contains("onRequestRetry: timeout unsubscribing, giving up on aor= "));
    EXPECT_EQ(helper.calls, std::vector<std::string>{"retry"});
}

TEST_F(ClientSubHelperTest, NotifiesMoveTheRecordAndOnlyActiveOnesAreRead)
{
    helper.StartSubscription(record);
    ClientSubscriptionHandle handle = Subscription(record);
    LogCapture log;
    helper.onNewSubscription(handle, Notify("pending"));
    // The message that comes with a new subscription isn't taken as the first NOTIFY. The record
    // keeps the handle and waits for an update callback before it counts as Subscribed.
    EXPECT_EQ(record->GetState(), Sub::NewSubscription);
    EXPECT_EQ(record->GetHandle(), handle);
    EXPECT_TRUE(log.Contains("onNewSubscription: waiting for the first notify"));
    helper.onUpdatePending(handle, Notify("pending"), false);
    EXPECT_EQ(record->GetState(), Sub::Subscribed);
    helper.onUpdateExtension(handle, Notify("probation"), false);
    EXPECT_EQ(record->GetState(), Sub::Subscribed);
    EXPECT_TRUE(log.Contains("onUpdateExtension: state -> subscribed (no notification)"));
    // Pending and extension NOTIFYs establish the subscription but carry nothing for the package,
    // so OnRealUpdate hasn't been called up to here.
    EXPECT_TRUE(helper.calls.empty());
    helper.onUpdateActive(handle, Notify("active"), false);
    EXPECT_EQ(helper.calls, std::vector<std::string>{"update"});

    // Another subscription of the same dialog set replaces the handle.
    ClientSubscriptionHandle other = Subscription(record);
    helper.onNewSubscription(other, Notify("active"));
    EXPECT_EQ(record->GetState(), Sub::NewSubscription);
    EXPECT_EQ(record->GetHandle(), other);
    EXPECT_TRUE(log.Contains("onNewSubscription: subscription override " + std::to_string(handle.getId()) + " => " +
                             std::to_string(other.getId())));

    // An active NOTIFY wakes a record from its local retry.
    helper.onTerminated(other, nullptr);
    ASSERT_EQ(record->GetState(), Sub::LocalRetry);
    helper.onUpdateActive(handle, Notify("active"), false);
    EXPECT_EQ(record->GetState(), Sub::Subscribed);
    EXPECT_TRUE(log.Contains("onUpdateActive: waking from local retry"));
    // ... and its timer then finds nothing to do.
    now += 10000;
    // The count is of timers that fired, not of SUBSCRIBEs sent. Waking the record leaves its
    // timer in place, and the timer looks at the state when it comes due, which is why it must do
    // nothing in Subscribed.
    EXPECT_EQ(helper.OnTimer(now), 1u);
    EXPECT_EQ(record->GetState(), Sub::Subscribed);
    EXPECT_FALSE(log.Contains("onLocalRetry: retrying"));
}

TEST_F(ClientSubHelperTest, AStopActsByTheRecordsState)
{
    struct Case {
        const char* name;
        std::function<void()> reach;
        const char* log;
    };
    ClientSubscriptionHandle handle;
    // The lambdas read `record` when they are called, so they work on the one the loop has just
    // created and not on the record of the setup.
    const std::vector<Case> cases = {
        {"subscribing", [&] { helper.StartSubscription(record); }, "StopSubscription: will cancel next retry/notify"},
        {"new subscription",
         [&] {
             helper.StartSubscription(record);
             helper.onNewSubscription(Subscription(record), Notify("active"));
         },
         "StopSubscription: will cancel next retry/notify"},
        {"subscribed", [&] { handle = Established(); }, "StopSubscription: ending subscription "},
        {"resubscribing",
         [&] {
             handle = Established();
             SipMessage failure = SipMessage::MakeResponse(408, "Request Timeout");
             helper.onRequestRetry(handle, -1, failure);
         },
         "StopSubscription: will cancel next retry/notify"},
        {"local retry",
         [&] {
             helper.StartSubscription(record);
             helper.onTerminated(Subscription(record), nullptr);
         },
         "StopSubscription: ending local retries immediately"},
        {"terminating",
         [&] {
             helper.StartSubscription(record);
             helper.StopSubscription(record);
         },
         "StopSubscription: already terminating"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record = std::make_shared<Record>(7, profile);
        c.reach();
        // Captured from here on, so that in the "terminating" case the line of the first stop
        // can't stand in for that of the second.
        LogCapture log;
        helper.StopSubscription(record);
        EXPECT_EQ(record->GetState(), Sub::Terminating);
        EXPECT_TRUE(log.Contains(c.log)) << log.Text();
        // Whatever the stack reports next ends it; its end confirms.
        ClientSubscriptionHandle late = Subscription(record);
        helper.onUpdateActive(late, Notify("active"), false);
        EXPECT_TRUE(log.Contains("onUpdateActive: terminating now"));
        helper.calls.clear();
        // Without a message this would arm a local retry in other states. A record that is
        // Terminating takes it as the confirmation of its stop instead, and a missing message must
        // not keep it alive.
        helper.onTerminated(late, nullptr);
        EXPECT_EQ(helper.calls, std::vector<std::string>{"terminated 1"});
        EXPECT_TRUE(log.Contains("onTerminated: confirming termination"));
    }
}

TEST_F(ClientSubHelperTest, AStopDuringTheRetryWaitSendsNothingWhenTheTimerFires)
{
    helper.StartSubscription(record);
    SipMessage failure = SipMessage::MakeResponse(500, "Server Internal Error");
    helper.onTerminated(Subscription(record), &failure);
    ASSERT_EQ(record->GetState(), Sub::LocalRetry);
    helper.StopSubscription(record);
    LogCapture log;
    now += 10000;
    // The stop changes the state and leaves the timer where it is, so it still fires and counts.
    // The state check at that moment is what keeps a stopped subscription from coming back.
    EXPECT_EQ(helper.OnTimer(now), 1u);
    EXPECT_EQ(record->GetState(), Sub::Terminating);
    EXPECT_FALSE(log.Contains("onLocalRetry: retrying"));
    EXPECT_FALSE(log.Contains("StartSubscription"));
}

TEST_F(ClientSubHelperTest, NothingIsSentBeforeTheOwnerIsSet)
{
    Helper orphan(queue);
    LogCapture log;
    orphan.StartSubscription(record);
    orphan.StopSubscription(record);
    orphan.StartSubscription(nullptr);
    // Two starts were refused, that of the record and that of the null pointer. The stop has a
    // line of its own.
    EXPECT_EQ(log.Count("StartSubscription: missing initialization"), 2);
    EXPECT_EQ(log.Count("StopSubscription: missing initialization"), 1);
    // A stop that got through would have left the record in Terminating, so the refusal comes
    // before the state is touched.
    EXPECT_EQ(record->GetState(), Sub::Subscribing);
}

TEST_F(ClientSubHelperTest, SubscriptionsOfForeignOrEmptyDialogSetsAreEnded)
{
    // Two ways for a handle to lead to no record: its dialog set is of another type, or it is of
    // the helper's type and holds a null record. The helper has to test for both before it uses
    // the record, and logs them differently.
    auto plain = sipusage::ClientSubscription::Create(dum, profile, std::make_shared<sipusage::AppDialogSet>(),
                                                      "test-package");
    ClientSubscriptionHandle foreign(plain);
    ClientSubscriptionHandle empty = Subscription(nullptr);
    SipMessage failure = SipMessage::MakeResponse(500, "Server Internal Error");
    LogCapture log;
    helper.onUpdateActive(foreign, Notify("active"), false);
    helper.onUpdatePending(empty, Notify("pending"), false);
    helper.onNewSubscription(foreign, Notify("active"));
    EXPECT_EQ(helper.onRequestRetry(foreign, 5, failure), -1);
    EXPECT_EQ(helper.onRequestRetry(empty, 5, failure), -1);
    helper.onTerminated(foreign, nullptr);
    helper.onTerminated(empty, nullptr);
    for (const char* line :
         {"onUpdateActive: unrecognized dialog set (ending)", "onUpdatePending: lost the sub (ending)",
          "onNewSubscription: unrecognized dialog (ending)", "onRequestRetry: unrecognized dialog set (ending)",
          "onRequestRetry: lost the sub (ending)", "onTerminated: unrecognized dialog", "onTerminated: lost the sub"})
        EXPECT_TRUE(log.Contains(line)) << line;
    EXPECT_TRUE(helper.calls.empty());
    // An end without a message is what normally arms a retry. With no record to retry, no timer
    // may be left behind, even an hour on.
    EXPECT_EQ(helper.OnTimer(now + 3600000), 0u);
}

TEST_F(ClientSubHelperTest, TheDialogSetAnswersWithTheAccountsProfile)
{
    SipClientSubHelper::DialogSet dialogSet(record);
    // An incoming request and the dialog set's own requests have to use the same account, so both
    // questions are answered from the record's profile.
    EXPECT_EQ(dialogSet.selectUASUserProfile(Notify("active")), profile);
    EXPECT_EQ(dialogSet.getUserProfile(), profile);
}

}  // namespace
