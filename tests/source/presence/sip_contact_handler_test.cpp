// One contact's presence subscription as the stack's callbacks, the GUI's
// refreshes and removals and the local retry timer move it, on a clock the
// test steps. The usage manager is not started: the handler's requests to it
// are dropped, and the handles come from subscriptions made here in the
// dialog set of the record's latest SUBSCRIBE.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callback_recorder.h"
#include "core/appl_event_queue.h"
#include "log_capture.h"
#include "presence/sip_contact_handler.h"
#include "sip_usage/app_dialog_set.h"
#include "sip_usage/client_subscription.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

using sipusage::ClientSubscriptionHandle;
using sipusage::SipMessage;

namespace {

// Values of RecordedEvent::entry, one for each callback the tests expect. A 52 carries the id 7,
// the contact, the basic status as 1 or 0 and the note; a 53 carries the id 7, the contact, the
// kind of ending and an empty string.
constexpr int kStatus = 52;
constexpr int kTerminated = 53;
constexpr int kRetrying = 54;

// Each test drives the handler by calling its stack callbacks directly, then looks at three
// things: the contact's state, the events delivered through the queue, and the captured log. Time
// passes only through now and the argument given to OnTimer.
class SipContactHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.version = CM_API_VERSION;
        CallbackRecorder::Install(&table);
        // The recorder is one instance shared by the whole process, so events left by an earlier
        // test would otherwise be counted in this one.
        CallbackRecorder::Instance().Clear();
        // The lambda reads now at each call, so a test that advances the member also moves the
        // handler's idea of the present.
        handler.SetClock([this] { return now; });
        handler.SetOwner(&dum);
        profile = std::make_shared<sipusage::UserProfile>(master);
        sipusage::NameAddr aor;
        ASSERT_TRUE(sipusage::NameAddr::Parse("<sip:alice@example.com>", aor));
        profile->setDefaultFrom(aor);
    }
    // Adds Bob for the id 7, which comes back as the first argument of the events. The checks are
    // EXPECT because an ASSERT needs a function returning void; a failed add therefore goes on and
    // returns whatever id was left.
    uint64_t Add()
    {
        sipusage::NameAddr bob;
        EXPECT_TRUE(sipusage::NameAddr::Parse("\"Bob\" <sip:bob@example.com>", bob));
        uint64_t contact = 0;
        EXPECT_EQ(handler.AddContact(7, profile, bob, contact, 1800), 0);
        return contact;
    }
    // The stack's subscription in the dialog set of the record's latest
    // SUBSCRIBE, or in one that is none of the handler's.
    ClientSubscriptionHandle Usage(uint64_t contact, bool foreign = false)
    {
        // Looks up the dialog set at the time of the call. After a retry the record has a new one,
        // so a test must call this again for the new attempt and must keep the old handle if it
        // wants to play a superseded one.
        std::shared_ptr<sipusage::AppDialogSet> dialogSet =
            foreign ? std::make_shared<sipusage::AppDialogSet>()
                    : std::static_pointer_cast<sipusage::AppDialogSet>(handler.GetDialogSet(contact));
        auto usage = sipusage::ClientSubscription::Create(dum, profile, dialogSet, "presence");
        // Holding the subscription here keeps it alive until the fixture goes, so a handle can
        // still be used after the handler has dropped the contact or moved on to another attempt.
        usages.push_back(usage);
        return ClientSubscriptionHandle(usage);
    }
    // The type is used only together with a body; with an empty body the message gets neither.
    static SipMessage Notify(const std::string& state, const std::string& type = "", const std::string& body = "")
    {
        SipMessage notify = SipMessage::MakeRequest("NOTIFY", "sip:alice@127.0.0.1");
        notify.AddHeader("Subscription-State", state);
        if (!body.empty())
            notify.SetBody(type, body);
        return notify;
    }
    static SipMessage Response(int code) { return SipMessage::MakeResponse(code, "Reason"); }
    // Gives -1 once the handler no longer knows the contact, which is how the tests see that a
    // record was removed.
    int State(uint64_t contact)
    {
        SipContactHandler::ContactInfo info;
        return handler.GetContactInfo(contact, info) ? info.subscriptionState : -1;
    }
    // Delivers what is queued, then takes and clears the record, so each call returns only what
    // happened since the previous one. Calling it just to discard the result sets a clean start
    // for the next count.
    std::vector<RecordedEvent> Events()
    {
        queue.DispatchEvents();
        std::vector<RecordedEvent> events = CallbackRecorder::Instance().Events();
        CallbackRecorder::Instance().Clear();
        return events;
    }
    // Added and established: the first NOTIFY, active without a body.
    ClientSubscriptionHandle Established(uint64_t contact)
    {
        ClientSubscriptionHandle handle = Usage(contact);
        handler.onNewSubscription(handle, Notify("active"));
        handler.onUpdateActive(handle, Notify("active"), false);
        EXPECT_EQ(State(contact), SipContact::Subscribed);
        Events();
        return handle;
    }

    // The order of these members matters: the manager needs the master profile, the queue needs
    // the table and the handler needs the queue. Construction follows the declarations, and
    // destruction runs the other way, so the handler goes before the queue it refers to.
    std::shared_ptr<sipusage::MasterProfile> master = std::make_shared<sipusage::MasterProfile>();
    sipusage::UsageManager dum{master};
    CallManagerCallbacks table{};
    ApplEventQueue queue{&table};
    SipContactHandler handler{queue};
    std::shared_ptr<sipusage::UserProfile> profile;
    std::vector<std::shared_ptr<sipusage::ClientSubscription>> usages;
    // In milliseconds: a wait of 10 seconds ends at now + 10000.
    double now = 1000000.0;
};

const std::string kPidf = "application/pidf+xml";

TEST_F(SipContactHandlerTest, NotificationsGiveTheFirstTuplesStatusAndNote)
{
    LogCapture log;
    const uint64_t contact = Add();
    const std::string c = std::to_string(contact);
    EXPECT_EQ(State(contact), SipContact::Subscribing);
    ClientSubscriptionHandle handle = Usage(contact);
    // The new subscription alone moves the contact on to AwaitingNotify; the offline event comes
    // from onUpdatePending, even though both calls carry the same pending NOTIFY.
    handler.onNewSubscription(handle, Notify("pending"));
    EXPECT_TRUE(log.Contains("onNewSubscription: waiting for the first notify"));
    EXPECT_EQ(State(contact), SipContact::AwaitingNotify);
    handler.onUpdatePending(handle, Notify("pending"), false);
    EXPECT_TRUE(log.Contains("onUpdatePending: sending offline notification"));
    struct Case {
        const char* name;
        std::string type;
        std::string body;
        std::vector<std::string> event;  // empty: none
        const char* log;
    };
    const std::string ns = R"(<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="sip:bob@example.com">)";
    // The rows run in this order on one contact and build on each other. The note goes from Away
    // to Lunch to empty, and the last three rows, which report nothing, must leave it empty for
    // the check after the loop.
    const std::vector<Case> cases = {
        {"open with note",
         kPidf,
         ns + "<tuple id='a'><status><basic>open</basic></status><note>Away</note></tuple></presence>",
         {"7", c, "1", "Away"},
         "onUpdateActive: contact Bob <sip:bob@example.com> state= 1 note= Away"},
        {"closed, second tuple ignored",
         kPidf,
         ns + "<tuple id='a'><status><basic>closed</basic></status><note>Lunch</note></tuple>"
              "<tuple id='b'><status><basic>open</basic></status></tuple></presence>",
         {"7", c, "0", "Lunch"},
         nullptr},
        {"no tuples", kPidf, ns + "</presence>", {"7", c, "0", ""}, nullptr},
        {"no body", "", "", {}, "sent empty update"},
        {"another type", "text/plain", "open", {}, "sent unsupported type text/plain"},
        {"a document that does not read", kPidf, "<presence", {}, "sent an invalid presence document"},
    };
    EXPECT_EQ(Events().size(), 1u);  // the offline notice of the pending NOTIFY
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        handler.onUpdateActive(handle, Notify("active", test.type, test.body), false);
        // The active state is what makes the contact Subscribed, so this holds even for the rows
        // whose body is missing, of another type or unreadable.
        EXPECT_EQ(State(contact), SipContact::Subscribed);
        std::vector<RecordedEvent> events = Events();
        if (test.event.empty()) {
            EXPECT_TRUE(events.empty());
        } else {
            // Has to be an ASSERT, since the next lines index the first event.
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].entry, kStatus);
            EXPECT_EQ(events[0].args, test.event);
        }
        if (test.log)
            EXPECT_TRUE(log.Contains(test.log)) << log.Text();
    }
    SipContactHandler::ContactInfo info;
    ASSERT_TRUE(handler.GetContactInfo(contact, info));
    EXPECT_EQ(info.note, "");  // the document without tuples left it empty
}

TEST_F(SipContactHandlerTest, TheEndOfASubscriptionIsFinalOrRetriedByItsMessage)
{
    struct Case {
        const char* name;
        // A factory rather than the message itself: the vector copies its rows from the
        // initializer list, and a unique_ptr member could not be copied.
        std::function<std::unique_ptr<SipMessage>()> message;  // null result: ended here
        // Otherwise the third argument of the 53 event: 0 for a refusal, by a 403 or by the reason
        // rejected in either case of letters, and 1 for the other endings in the table.
        int ending;                                            // -1: retried locally
    };
    auto notify = [](const std::string& state) {
        // Captures by value because the inner lambda is called long after the parameter has gone.
        return [state] { return std::make_unique<SipMessage>(Notify(state)); };
    };
    auto response = [](int code) { return [code] { return std::make_unique<SipMessage>(Response(code)); }; };
    const std::vector<Case> cases = {
        {"local time-out", [] { return std::unique_ptr<SipMessage>(); }, -1},
        {"480", response(480), -1},
        {"500", response(500), -1},
        {"403", response(403), 0},
        {"404", response(404), 1},
        {"489", response(489), 1},
        {"2xx", response(200), 1},
        {"reason rejected", notify("terminated;reason=rejected"), 0},
        {"reason Rejected", notify("terminated;reason=Rejected"), 0},
        {"reason timeout", notify("terminated;reason=timeout"), 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const uint64_t contact = Add();
        ClientSubscriptionHandle handle = Established(contact);
        std::unique_ptr<SipMessage> message = test.message();
        handler.onTerminated(handle, message.get());
        std::vector<RecordedEvent> events = Events();
        ASSERT_EQ(events.size(), 1u);
        if (test.ending < 0) {
            EXPECT_EQ(events[0].entry, kRetrying);
            EXPECT_EQ(State(contact), SipContact::LocalRetry);
            EXPECT_EQ(handler.RemoveContact(contact), 0);  // ends the retries at once
            EXPECT_EQ(State(contact), -1);
        } else {
            EXPECT_EQ(events[0].entry, kTerminated);
            EXPECT_EQ(events[0].args,
                      (std::vector<std::string>{"7", std::to_string(contact), std::to_string(test.ending), ""}));
            EXPECT_EQ(State(contact), -1);
            // With the record gone, the id is treated like one that never existed.
            EXPECT_EQ(handler.RefreshContact(contact), -2);
        }
    }
    // Removing a contact does not withdraw its timer. The three retried rows, the time-out, 480
    // and 500, each leave one, and all have expired after 60 seconds; they are counted but must
    // not bring a contact back.
    EXPECT_EQ(handler.OnTimer(now + 60000), 3u);  // the retries' timers find nothing
    EXPECT_EQ(handler.ContactCount(), 0u);
}

TEST_F(SipContactHandlerTest, LocalRetriesWaitLongerAfterEveryFailureAndAnActiveNotifyResetsThem)
{
    LogCapture log;
    const uint64_t contact = Add();
    // Seconds. The wait doubles from 10 and is capped at 60, so the fourth is 60 and not 80.
    const int waits[] = {10, 20, 40, 60, 60};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(waits[i]);
        // Takes the handle anew in each pass, because the retry fired at the end of the previous
        // pass gave the record another dialog set.
        handler.onTerminated(Usage(contact), nullptr);
        EXPECT_EQ(State(contact), SipContact::LocalRetry);
        // One millisecond early nothing may fire; the next line shows the timer is due exactly at
        // the end of the wait.
        EXPECT_EQ(handler.OnTimer(now + waits[i] * 1000.0 - 1), 0u);
        EXPECT_EQ(handler.OnTimer(now + waits[i] * 1000.0), 1u);
        // OnTimer's argument does not change the clock the handler reads, so now must follow it
        // for the next wait to be counted from here.
        now += waits[i] * 1000.0;
        EXPECT_EQ(State(contact), SipContact::Subscribing);
    }
    EXPECT_EQ(log.Count("onLocalRetry: retrying contact id= " + std::to_string(contact)), 5);
    Established(contact);
    handler.onTerminated(Usage(contact), nullptr);
    // Fires after 10 seconds only because the active NOTIFY reset the back-off; otherwise this
    // wait would have been 60.
    EXPECT_EQ(handler.OnTimer(now + 10000), 1u);
    EXPECT_EQ(handler.RemoveContact(contact), 0);
    Events();

    // Reported to both callbacks, an attempt steps the back-off twice.
    const int doubled[] = {10, 40, 60};
    const uint64_t other = Add();
    // The steps are 10, 20, 40, 60, 60 and so on. The first attempt waits 10 and uses up the 20,
    // the second waits 40 and uses up a 60, and the third waits 60.
    for (int wait : doubled) {
        SCOPED_TRACE(wait);
        ClientSubscriptionHandle handle = Usage(other);
        // With no subscription established yet the answer is -1: the stack is not to retry, since
        // the handler does so on its own timer.
        EXPECT_EQ(handler.onRequestRetry(handle, -1, Response(480)), -1);
        handler.onTerminated(handle, nullptr);
        EXPECT_TRUE(log.Contains("onTerminated: will retry on local timer"));
        // These two checks also show that the second callback adds no timer of its own, which
        // would make the count differ.
        EXPECT_EQ(handler.OnTimer(now + wait * 1000.0 - 1), 0u);
        EXPECT_EQ(handler.OnTimer(now + wait * 1000.0), 1u);
        now += wait * 1000.0;
        std::vector<RecordedEvent> events = Events();
        ASSERT_EQ(events.size(), 1u);  // one 54 for the attempt
        EXPECT_EQ(events[0].entry, kRetrying);
    }
}

TEST_F(SipContactHandlerTest, AFailedRefreshIsLeftToTheStackWithTheBackOff)
{
    struct Case {
        int suggested;
        int answer;
    };
    // The answer is the larger of the stack's suggestion and the back-off, which stands at 20
    // here: 30 is kept, while 5 and the absent suggestion -1 both become 20.
    for (const Case& test : {Case{-1, 20}, Case{30, 30}, Case{5, 20}}) {
        SCOPED_TRACE(test.suggested);
        const uint64_t contact = Add();
        ClientSubscriptionHandle handle = Established(contact);
        EXPECT_EQ(handler.onRequestRetry(handle, test.suggested, Response(503)), test.answer);
        EXPECT_EQ(State(contact), SipContact::StackRetry);
        std::vector<RecordedEvent> events = Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].entry, kRetrying);
        // Looks 120 seconds ahead, twice the longest back-off, so a local timer set by mistake
        // would show.
        EXPECT_EQ(handler.OnTimer(now + 120000), 0u);  // no timer of ours
    }
}

TEST_F(SipContactHandlerTest, RemoveAndRefreshActByState)
{
    LogCapture log;
    // Subscribed: ends the subscription and waits for the stack.
    const uint64_t live = Add();
    ClientSubscriptionHandle handle = Established(live);
    EXPECT_EQ(handler.RefreshContact(live), 0);
    EXPECT_TRUE(log.Contains("RefreshContact: forcing refresh"));
    EXPECT_EQ(handler.RemoveContact(live), 0);
    EXPECT_TRUE(log.Contains("RemoveContact: ending subscription"));
    EXPECT_EQ(State(live), SipContact::Terminating);
    EXPECT_EQ(handler.RemoveContact(live), 0);
    EXPECT_TRUE(log.Contains("RemoveContact: already terminating"));
    EXPECT_EQ(handler.RefreshContact(live), 0);
    EXPECT_TRUE(log.Contains("RefreshContact: already terminating"));
    // Notifications may still arrive while the subscription is being ended. They must neither
    // revive the contact nor reach the application, which the empty event list below confirms.
    handler.onUpdatePending(handle, Notify("pending"), false);
    handler.onUpdateActive(handle, Notify("active"), false);
    EXPECT_TRUE(log.Contains("onUpdateActive: terminating now"));
    EXPECT_EQ(handler.onRequestRetry(handle, -1, Response(408)), -1);
    EXPECT_TRUE(log.Contains("onRequestRetry: timeout unsubscribing, giving up on aor="));
    handler.onTerminated(handle, nullptr);
    EXPECT_TRUE(log.Contains("onTerminated: confirming termination"));
    EXPECT_EQ(State(live), -1);
    // No 53 is sent for an ending the application asked for itself.
    EXPECT_TRUE(Events().empty());

    // Still subscribing: kept until the stack's first word, which ends it.
    const uint64_t early = Add();
    EXPECT_EQ(handler.RefreshContact(early), 0);
    EXPECT_TRUE(log.Contains("RefreshContact: retry in progress"));
    EXPECT_EQ(handler.RemoveContact(early), 0);
    EXPECT_TRUE(log.Contains("RemoveContact: will cancel next retry/notify"));
    // The removed contact still has its record and dialog set, which is why the stack's late
    // subscription can be matched and ended.
    ClientSubscriptionHandle late = Usage(early);
    handler.onNewSubscription(late, Notify("active"));
    EXPECT_TRUE(log.Contains("onNewSubscription: terminating now"));
    handler.onTerminated(late, nullptr);
    EXPECT_EQ(State(early), -1);

    // In a local retry: refreshed at once.
    const uint64_t waiting = Add();
    handler.onTerminated(Usage(waiting), nullptr);
    Events();
    EXPECT_EQ(handler.RefreshContact(waiting), 0);
    EXPECT_TRUE(log.Contains("RefreshContact: local retry; forcing"));
    EXPECT_EQ(State(waiting), SipContact::Subscribing);
    // The timer of the abandoned wait still expires and is counted, but since the contact is
    // already subscribing it must not start a second attempt.
    EXPECT_EQ(handler.OnTimer(now + 10000), 1u);
    EXPECT_FALSE(log.Contains("onLocalRetry: retrying contact id= " + std::to_string(waiting)));

    EXPECT_EQ(handler.RemoveContact(12345), -2);
    EXPECT_EQ(handler.RefreshContact(12345), -2);
}

TEST_F(SipContactHandlerTest, CallbacksForOtherDialogSetsEndThem)
{
    LogCapture log;
    const uint64_t contact = Add();
    ClientSubscriptionHandle foreign = Usage(contact, true);
    handler.onNewSubscription(foreign, Notify("active"));
    handler.onUpdateActive(foreign, Notify("active"), false);
    handler.onUpdatePending(foreign, Notify("pending"), false);
    // The suggested 5 is ignored; for a dialog set the handler does not know the stack is told not
    // to retry.
    EXPECT_EQ(handler.onRequestRetry(foreign, 5, Response(408)), -1);
    handler.onTerminated(foreign, nullptr);
    for (const char* line :
         {"onNewSubscription: unrecognized dialog (ending)", "onUpdateActive: unrecognized dialog set (ending)",
          "onUpdatePending: unrecognized dialog set (ending)", "onRequestRetry: unrecognized dialog set (ending)",
          "onTerminated: unrecognized dialog"})
        EXPECT_TRUE(log.Contains(line)) << line;

    // A superseded attempt: its dialog set is no longer the record's.
    ClientSubscriptionHandle first = Usage(contact);
    handler.onTerminated(first, nullptr);
    // The retry replaces the record's dialog set, which turns the first handle into a stale one.
    // The handler still tells it apart from a foreign one, as the different log lines show.
    EXPECT_EQ(handler.OnTimer(now + 10000), 1u);
    handler.onUpdateActive(first, Notify("active"), false);
    EXPECT_TRUE(log.Contains("onUpdateActive: stale subscription (ending)"));
    EXPECT_EQ(handler.onRequestRetry(first, -1, Response(408)), -1);
    EXPECT_TRUE(log.Contains("onRequestRetry: stale dialog (ending)"));
    // Ending the stale subscription must leave the newer attempt as it was.
    EXPECT_EQ(State(contact), SipContact::Subscribing);
    Events();
    EXPECT_TRUE(Events().empty());
}

TEST_F(SipContactHandlerTest, TwoContactsOfOneAddressAreIndependent)
{
    const uint64_t first = Add();
    const uint64_t second = Add();
    EXPECT_NE(first, second);
    // Callbacks are matched to a contact by dialog set, so two contacts with the same address must
    // not share one.
    EXPECT_NE(handler.GetDialogSet(first), handler.GetDialogSet(second));
    ClientSubscriptionHandle handle = Established(first);
    const SipMessage refused = Response(403);
    // The refusal of the first contact removes that record alone, although both were added with
    // the same id and address.
    handler.onTerminated(handle, &refused);
    EXPECT_EQ(State(first), -1);
    EXPECT_EQ(State(second), SipContact::Subscribing);
}

}  // namespace
