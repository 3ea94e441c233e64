// Watcher information as it arrives in the NOTIFYs of an account's
// subscription: which documents are taken, how the watchers change and who
// is reported to the GUI.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "callback_recorder.h"
#include "core/appl_event_queue.h"
#include "log_capture.h"
#include "presence/sip_mwi_handler.h"
#include "presence/sip_presence_watcher.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/user_profile.h"

namespace {

// The recorder's entry number for the event that reports a watcher to the GUI.
constexpr int kSubscriptionRequest = 50;
// Passed to each record made for a NOTIFY and expected back as the first argument of the reported
// events.
constexpr uint64_t kAccount = 7;

// Lets the test hand NOTIFYs to the watcher as its base class does.
class Watcher : public SipPresenceWatcher {
public:
    using SipPresenceWatcher::OnRealUpdate;
    using SipPresenceWatcher::SipPresenceWatcher;
};

// One watcher element. The id is what a later document matches on; the address is the element's
// text.
struct Entry {
    std::string id;
    std::string status;
    std::string event;
    std::string uri;
};

// Builds a document with one watcher list. The default resource has no URI parameters while the
// account's address in SetUp() has one, so even the plain cases need a comparison that leaves
// parameters out. The texts are pasted in unescaped.
std::string Document(int version, const std::string& state, const std::vector<Entry>& watchers,
                     const std::string& resource = "sip:alice@example.com", const std::string& package = "presence")
{
    std::string text = "<?xml version=\"1.0\"?>\n<watcherinfo xmlns=\"urn:ietf:params:xml:ns:watcherinfo\" version=\"" +
                       std::to_string(version) + "\" state=\"" + state + "\">\n<watcher-list resource=\"" + resource +
                       "\" package=\"" + package + "\">\n";
    for (const Entry& w : watchers)
        text += "<watcher id=\"" + w.id + "\" status=\"" + w.status + "\" event=\"" + w.event + "\">" + w.uri +
                "</watcher>\n";
    return text + "</watcher-list>\n</watcherinfo>\n";
}

// One NOTIFY of a case. An empty body stands for a NOTIFY without any, and a null log means that
// no line is checked.
struct Step {
    std::string body;
    std::vector<std::string> reported;  // the URIs reported, in order
    const char* log = nullptr;          // a line this step must log
};

// The steps of a case run in order on one record, so each builds on the watchers and the version
// the step before left. A version of -1 at the end means that no document was taken.
struct Case {
    const char* name;
    std::vector<Step> steps;
    size_t watchersAtEnd;
    int versionAtEnd;
};

// The entries for one person share an id, w1 or w2, across their statuses. Sending another of them
// therefore changes a known watcher and does not add one.
const Entry kBobPending{"w1", "pending", "subscribe", "sip:bob@example.com"};
const Entry kBobActive{"w1", "active", "approved", "sip:bob@example.com"};
const Entry kBobWaiting{"w1", "waiting", "timeout", "sip:bob@example.com"};
const Entry kCarolPending{"w2", "pending", "subscribe", "sip:carol@example.com"};
const Entry kCarolActive{"w2", "active", "approved", "sip:carol@example.com"};
const Entry kCarolWaiting{"w2", "waiting", "timeout", "sip:carol@example.com"};
const Entry kCarolTerminated{"w2", "terminated", "rejected", "sip:carol@example.com"};

class PresenceWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.version = CM_API_VERSION;
        CallbackRecorder::Install(&table);
        CallbackRecorder::Instance().Clear();
        profile = std::make_shared<sipusage::UserProfile>();
        sipusage::NameAddr aor;
        // The transport parameter is there on purpose: it differs from the resource in the
        // documents, and the test of the table operations expects it to be kept in the
        // subscription's target.
        ASSERT_TRUE(sipusage::NameAddr::Parse("\"Alice\" <sip:alice@example.com;transport=udp>", aor));
        profile->setDefaultFrom(aor);
    }

    // The URIs reported for one NOTIFY carrying `body` as `type`.
    std::vector<std::string> Deliver(const std::shared_ptr<SipClientSubHelper::ClientSub>& record,
                                     const std::string& body,
                                     const std::string& type = "application/watcherinfo+xml")
    {
        // Cleared first, so that the result holds only what this one NOTIFY caused.
        CallbackRecorder::Instance().Clear();
        sipusage::SipMessage notify = sipusage::SipMessage::MakeRequest("NOTIFY", "sip:alice@127.0.0.1");
        // For an empty body neither type nor body is set, which leads to the "empty update" branch
        // and not to a failed parse.
        if (!body.empty())
            notify.SetBody(type, body);
        watcher.OnRealUpdate(record, notify, false);
        // The watcher only queues its events, so they have to be dispatched before the recorder
        // can show them.
        queue.DispatchEvents();
        std::vector<std::string> uris;
        for (const RecordedEvent& event : CallbackRecorder::Instance().EventsOf(kSubscriptionRequest)) {
            // (account, no subscriber, user part, empty, URI)
            EXPECT_EQ(event.args.size(), 5u);
            EXPECT_EQ(event.args[0], std::to_string(kAccount));
            EXPECT_EQ(event.args[1], std::to_string(static_cast<uint64_t>(-1)));
            EXPECT_EQ(event.args[3], "");
            EXPECT_EQ("sip:" + event.args[2] + "@example.com", event.args[4]);
            uris.push_back(event.args[4]);
        }
        return uris;
    }

    // The order of declaration matters: the queue takes the address of the table and the watcher a
    // reference to the queue, so each must exist before the next and be destroyed after it.
    CallManagerCallbacks table{};
    ApplEventQueue queue{&table};
    Watcher watcher{queue};
    std::shared_ptr<sipusage::UserProfile> profile;
};

TEST_F(PresenceWatcherTest, DocumentsChangeTheWatchersAndReportThoseToDecide)
{
    using U = std::vector<std::string>;
    const std::string bob = "sip:bob@example.com";
    const std::string carol = "sip:carol@example.com";
    // A document is taken if its version is above the last one or is 0: after version 2, another 2
    // is ignored. A watcher is reported when it becomes pending, or when it is new and waiting.
    // Bob going from pending to active is quiet, and going back to pending is reported again. A
    // full list drops those it leaves out, so bob, dropped in version 3, counts as new in version
    // 4.
    const std::vector<Case> cases = {
        {"same list again is unmodified, an older version ignored",
         {{Document(1, "full", {kBobPending}), U{bob}},
          {Document(2, "full", {kBobPending}), U{}, "OnRealUpdate: unmodified id= w1"},
          {Document(2, "full", {kCarolPending}), U{}, "OnRealUpdate: ignoring older version, ours= 2"}},
         1, 2},
        {"pending to active is updated quietly, back to pending is reported",
         {{Document(1, "full", {kBobPending}), U{bob}},
          {Document(2, "full", {kBobActive}), U{}, "OnRealUpdate: updating id= w1"},
          {Document(3, "full", {kBobPending}), U{bob}}},
         1, 3},
        {"a new waiting watcher is reported, a known one turning waiting is not",
         {{Document(1, "full", {kBobWaiting, kCarolActive}), U{bob}},
          {Document(2, "full", {kBobWaiting, kCarolWaiting}), U{}}},
         2, 2},
        {"new active and terminated watchers are kept quietly",
         {{Document(1, "full", {kBobActive, kCarolTerminated}), U{}, "OnRealUpdate: new id= w2"}},
         2, 1},
        {"a partial document keeps who it leaves out, a full one drops them",
         {{Document(1, "full", {kBobActive, kCarolActive}), U{}},
          {Document(2, "partial", {kCarolActive}), U{}},
          {Document(3, "full", {kCarolActive}), U{}, "OnRealUpdate: watcher sip:bob@example.com status= 1"},
          {Document(4, "partial", {kBobPending}), U{bob}, "OnRealUpdate: new id= w1"}},
         2, 4},
        {"version 0 is always taken",
         {{Document(0, "full", {kBobPending}), U{bob}},
          {Document(0, "full", {}), U{}},
          {Document(0, "full", {kBobPending}), U{bob}}},
         1, 0},
        {"the package with a capital P is not ours",
         {{Document(1, "full", {kBobPending}, "sip:alice@example.com", "Presence"), U{},
           "OnRealUpdate: can't find update for us (sip:alice@example.com)"}},
         0, 1},
        {"the list of another account is not ours",
         {{Document(1, "full", {kBobPending}, "sip:alicia@example.com"), U{}}}, 0, 1},
        {"a resource that differs only in parameters is ours",
         {{Document(1, "full", {kBobPending}, "sip:alice@example.com;transport=tcp;lr"), U{bob},
           "OnRealUpdate: found watcher list for us: package= presence"}},
         1, 1},
        {"of two watchers with one id the first counts",
         {{Document(1, "full", {kBobPending, {"w1", "pending", "subscribe", carol}}), U{bob}}}, 1, 1},
        {"a body that does not read changes nothing",
         {{Document(5, "full", {kBobPending}), U{bob}},
          {"<watcherinfo version=\"9\" state=\"whole\"/>", U{}, "OnRealUpdate: invalid watcherinfo contents"},
          {Document(6, "full", {kBobPending}), U{}, "OnRealUpdate: unmodified id= w1"}},
         1, 6},
        {"a NOTIFY without body", {{"", U{}, "OnRealUpdate: empty update"}}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own record, made directly and not through AddPresence(). The watchers
        // and the last version live in the record, so nothing carries over between cases although
        // they share one watcher object.
        auto record = std::make_shared<SipPresenceWatcher::Presence>(kAccount, profile);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const Step& step = c.steps[i];
            LogCapture log;
            EXPECT_EQ(Deliver(record, step.body), step.reported);
            if (step.log)
                EXPECT_TRUE(log.Contains(step.log)) << log.Text();
        }
        // Terminated watchers count too: the case with an active bob and a terminated carol ends
        // with 2.
        EXPECT_EQ(record->GetWatchers().size(), c.watchersAtEnd);
        // The version moves on even when the document has no list for the account, which is why
        // those cases end at 1 with no watchers. A body that cannot be read leaves it alone: after
        // version 5, the broken document with version 9 does not stop version 6 from being taken.
        EXPECT_EQ(record->GetLastVersion(), c.versionAtEnd);
    }
}

TEST_F(PresenceWatcherTest, BodiesOfAnotherTypeAndRecordsOfAnotherPackageAreRefused)
{
    auto record = std::make_shared<SipPresenceWatcher::Presence>(kAccount, profile);
    {
        LogCapture log;
        // The document itself is one that would report bob. Only its type is wrong, so the refusal
        // must come from the type, and the version stays at -1 because the text was not applied.
        EXPECT_TRUE(Deliver(record, Document(1, "full", {kBobPending}), "text/plain").empty());
        EXPECT_TRUE(log.Contains("OnRealUpdate: incompatible contents"));
        EXPECT_EQ(record->GetLastVersion(), -1);
    }
    {
        LogCapture log;
        // A mailbox record passes as the same base pointer as a presence record, so only a check
        // at run time can tell them apart. Type and document are good here, which leaves the
        // record as the sole reason to refuse.
        auto mailbox = std::make_shared<SipMwiHandler::Mailbox>(kAccount, profile, 60);
        EXPECT_TRUE(Deliver(mailbox, Document(1, "full", {kBobPending})).empty());
        EXPECT_TRUE(log.Contains("OnRealUpdate: incompatible subscription"));
    }
}

TEST_F(PresenceWatcherTest, TableOperationsRefuseTwiceAndUnknownAccounts)
{
    // Without a usage manager nothing is sent, but the record is kept.
    LogCapture log;
    // The result is 0 although no subscription could be started: it tells that the record was
    // added, not that a request went out.
    EXPECT_EQ(watcher.AddPresence(kAccount, profile), 0);
    EXPECT_TRUE(log.Contains("StartSubscription: missing initialization"));
    ASSERT_NE(watcher.Find(kAccount), nullptr);
    EXPECT_EQ(watcher.Find(kAccount)->GetExpires(), 600);
    EXPECT_EQ(watcher.Find(kAccount)->GetTarget().Uri().ToString(), "sip:alice@example.com;transport=udp");
    // The same -2 stands for an account that is already there when adding and for one that is not
    // there when removing. The log line tells the two apart.
    EXPECT_EQ(watcher.AddPresence(kAccount, profile), -2);
    EXPECT_TRUE(log.Contains("AddPresence: user 7 already added"));
    EXPECT_EQ(watcher.RemovePresence(kAccount), 0);
    EXPECT_EQ(watcher.RemovePresence(kAccount), -2);
    EXPECT_TRUE(log.Contains("RemovePresence: user 7 not added"));
    // Both accounts use one profile, so the table goes by account number and not by address.
    // Account 7 was removed above, which is why RemoveAll() counts exactly 2.
    EXPECT_EQ(watcher.AddPresence(1, profile), 0);
    EXPECT_EQ(watcher.AddPresence(2, profile), 0);
    EXPECT_EQ(watcher.RemoveAll(), 0);
    EXPECT_TRUE(log.Contains("RemoveAll: size= 2"));
    EXPECT_EQ(watcher.Find(1), nullptr);
    EXPECT_EQ(watcher.GetAcceptedTypes(), std::vector<std::string>{"application/watcherinfo+xml"});
    EXPECT_EQ(watcher.GetEventType(), "presence.winfo");
}

}  // namespace
