// The record of an incoming presence subscription and the rules its owner
// applies in each state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presence/sip_subscriber.h"
#include "presence/subscription_request_event.h"
#include "presence/subscription_terminated_event.h"
#include "callback_recorder.h"

namespace {

// Uses EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns
// a value. A text that fails to parse is shown in the failure message.
sipusage::NameAddr Address(const std::string& text)
{
    sipusage::NameAddr address;
    EXPECT_TRUE(sipusage::NameAddr::Parse(text, address)) << text;
    return address;
}

TEST(SipSubscriberTest, KeepsTheWatcherAndTheAccount)
{
    // The arguments are the subscription's id 81 and then the account 7. The default handle refers
    // to no subscription, which is why GetHandle() tests false below.
    SipSubscriber subscriber(sipusage::ServerSubscriptionHandle(), 81, 7,
                             Address("\"Bob Smith\" <sip:bob@example.org;transport=tcp>;tag=x1"),
                             Address("<sip:alice@example.com>"));
    EXPECT_EQ(subscriber.GetId(), 81u);
    EXPECT_EQ(subscriber.GetUserId(), 7u);
    EXPECT_EQ(subscriber.GetFromUser(), "bob");
    EXPECT_EQ(subscriber.GetFromDisplayName(), "Bob Smith");
    EXPECT_EQ(subscriber.GetFrom().Uri().Host(), "example.org");
    EXPECT_EQ(subscriber.GetResource().Uri().ToString(), "sip:alice@example.com");
    EXPECT_EQ(subscriber.GetState(), SipSubscriber::SubscriberPending);
    EXPECT_FALSE(subscriber.GetHandle());

    // A URI without a user part, and no display name: both getters must give an empty string, not
    // the host.
    SipSubscriber anonymous(sipusage::ServerSubscriptionHandle(), 82, 7, Address("<sip:example.org>"),
                            Address("<sip:alice@example.com>"));
    EXPECT_EQ(anonymous.GetFromUser(), "");
    EXPECT_EQ(anonymous.GetFromDisplayName(), "");
}

TEST(SipSubscriberTest, EachStateAllowsWhatItsRulesSay)
{
    struct Row {
        int state;
        bool mayAccept;
        bool mayEnd;
        bool reportsTermination;
    };
    // Ended before the user decided: no termination event. Accepting twice
    // stays accepted. Ending twice is refused.
    const Row rows[] = {
        {SipSubscriber::SubscriberPending, true, true, false},
        {SipSubscriber::SubscriberAccepted, true, true, true},
        {SipSubscriber::SubscriberEnding, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        // Each row starts from a new subscriber, which begins as pending, so no row depends on the
        // state set by the one before.
        SipSubscriber subscriber(sipusage::ServerSubscriptionHandle(), 1, 2, Address("<sip:bob@example.org>"),
                                 Address("<sip:alice@example.com>"));
        subscriber.SetState(row.state);
        EXPECT_EQ(subscriber.GetState(), row.state);
        // The three answers depend on the state alone. For example, an accepted subscriber may
        // still be ended and then reports it, while one that is ending refuses both requests and
        // reports nothing.
        EXPECT_EQ(subscriber.MayAccept(), row.mayAccept);
        EXPECT_EQ(subscriber.MayEnd(), row.mayEnd);
        EXPECT_EQ(subscriber.ReportsTermination(), row.reportsTermination);
    }
}

TEST(SipSubscriberTest, TheEventsCallTheirEntries)
{
    CallManagerCallbacks table{};
    table.version = CM_API_VERSION;
    CallbackRecorder::Install(&table);
    CallbackRecorder::Instance().Clear();
    // Fire is called directly on the table, with no queue between, so the calls are recorded by
    // the time it returns.
    vlm::CSubscriptionRequest(7, 81, "bob", "Bob Smith", "example.org").Fire(&table);
    vlm::CSubscriptionTerminated(7, 81, "").Fire(&table);
    std::vector<RecordedEvent> events = CallbackRecorder::Instance().Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].entry, 50);
    // Arguments are recorded as text in the callback's order: account 7 first, then subscription
    // 81, the reverse of the SipSubscriber constructor. The empty last argument of the second
    // event is recorded as well, not left out.
    EXPECT_EQ(events[0].args, (std::vector<std::string>{"7", "81", "bob", "Bob Smith", "example.org"}));
    EXPECT_EQ(events[1].entry, 51);
    EXPECT_EQ(events[1].args, (std::vector<std::string>{"7", "81", ""}));
}

}  // namespace
