// One account's publication as the stack's results, the GUI's changes and
// withdrawals and the local retry timer move it, on a clock the test steps.
// The usage manager is not started: the publisher's requests to it are
// dropped, and the handles come from publications made here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "callback_recorder.h"
#include "core/appl_event_queue.h"
#include "log_capture.h"
#include "presence/pidf_contents.h"
#include "presence/sip_publisher.h"
#include "sip_usage/app_dialog_set.h"
#include "sip_usage/client_publication.h"
#include "sip_usage/master_profile.h"
#include "sip_usage/sip_message.h"
#include "sip_usage/usage_manager.h"
#include "sip_usage/user_profile.h"

using sipusage::ClientPublicationHandle;
using sipusage::SipMessage;
using Publication = SipPublisher::Publication;

namespace {

// These are compared with RecordedEvent::entry, so they must equal the numbers CallbackRecorder
// gives the callbacks for a publication's success, retry and failure.
constexpr int kSucceeded = 55;
constexpr int kRetrying = 56;
constexpr int kFailed = 57;

// Each test gets a fresh publisher with three profiles. A test drives it by hand: Add or Remove
// plays the GUI, the on... methods play the stack, and OnTimer plays the local timer. The outcome
// is read from State() or from a kept record, and from Entries() for what reached the callback
// table. Members are built in declaration order, so master must stay above dum, table above queue,
// and queue above publisher.
class SipPublisherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.version = CM_API_VERSION;
        CallbackRecorder::Install(&table);
        // The recorder is one instance shared by the tests of the process, so calls left by an
        // earlier test must go before this one counts its own.
        CallbackRecorder::Instance().Clear();
        // The lambda reads the member at each call, so changing `now` moves the publisher's clock
        // without setting it again.
        publisher.SetClock([this] { return now; });
        publisher.SetOwner(&dum);
        for (uint64_t account : {1, 2, 3}) {
            auto profile = std::make_shared<sipusage::UserProfile>(master);
            sipusage::NameAddr aor;
            ASSERT_TRUE(sipusage::NameAddr::Parse(
                "\"Alice\" <sip:user" + std::to_string(account) + "@example.com;transport=udp>", aor));
            profile->setDefaultFrom(aor);
            profiles.push_back(profile);
        }
    }
    // Accounts count from 1 and the vector from 0, so account 1 is profiles[0]. Account 0 or one
    // above 3 would index outside the vector.
    std::shared_ptr<sipusage::UserProfile> Profile(uint64_t account) { return profiles[account - 1]; }

    // The stack's publication of the account's listed record (or of a
    // dialog set that is none of the publisher's).
    ClientPublicationHandle Usage(uint64_t account, bool foreign = false)
    {
        // The dialog set is what leads the publisher from a stack result back to its record.
        // Find() must still return that record here, so call this after Add and before Remove. The
        // cast gives both branches of the conditional one type.
        std::shared_ptr<sipusage::AppDialogSet> dialogSet =
            foreign ? std::make_shared<sipusage::AppDialogSet>()
                    : std::static_pointer_cast<sipusage::AppDialogSet>(
                          std::make_shared<SipPublisher::DialogSet>(publisher.Find(account)));
        auto usage = sipusage::ClientPublication::Create(dum, Profile(account), dialogSet, "presence");
        // The fixture keeps a shared reference, so a publication lives until the test ends, even
        // after the publisher lets go of its handle.
        usages.push_back(usage);
        return ClientPublicationHandle(usage);
    }
    static SipMessage Response(int code) { return SipMessage::MakeResponse(code, "Reason"); }
    // Gives -1 for an account that is not listed. Remove unlists at once, so a test that wants the
    // state after a removal must take the record from Find() beforehand and read m_State from it.
    int State(uint64_t account)
    {
        std::shared_ptr<Publication> publication = publisher.Find(account);
        return publication ? publication->m_State : -1;
    }
    std::vector<int> Entries()
    {
        // Events wait in the queue until they are dispatched; without this call the recorder would
        // still be empty. Clearing afterwards makes each call return just what happened since the
        // previous one.
        queue.DispatchEvents();
        std::vector<int> entries;
        for (const RecordedEvent& e : CallbackRecorder::Instance().Events())
            entries.push_back(e.entry);
        CallbackRecorder::Instance().Clear();
        return entries;
    }
    // Published at once: the first PUBLISH answered 2xx.
    ClientPublicationHandle Published(uint64_t account)
    {
        // Add answers 0 when it lists a new publication and 1 when the account already has one, so
        // this helper needs an account that is not listed.
        EXPECT_EQ(publisher.Add(account, Profile(account), 1, "Online", 600), 0);
        ClientPublicationHandle handle = Usage(account);
        publisher.onSuccess(handle, Response(200));
        EXPECT_EQ(State(account), SipPublisher::Published);
        // Throws away the success event of this first publish, so the caller's next Entries()
        // starts from nothing.
        Entries();
        return handle;
    }

    std::shared_ptr<sipusage::MasterProfile> master = std::make_shared<sipusage::MasterProfile>();
    sipusage::UsageManager dum{master};
    CallManagerCallbacks table{};
    ApplEventQueue queue{&table};
    SipPublisher publisher{queue};
    std::vector<std::shared_ptr<sipusage::UserProfile>> profiles;
    std::vector<std::shared_ptr<sipusage::ClientPublication>> usages;
    // Milliseconds: a retry due after 2 s is reached at now + 2000. The tests pass later times to
    // OnTimer and leave this value as it is.
    double now = 1000000.0;
};

TEST_F(SipPublisherTest, TheDocumentCarriesTheAddressOfRecordStatusAndNote)
{
    struct Case {
        int status;
        const char* note;
        bool open;
    };
    // Status 1 alone reads back as open; 0 and 2 both read as closed. The "Busy" case shows that a
    // closed status still carries its note, and the 0 case that an empty note reads back empty.
    for (const Case& c : {Case{1, "Out to lunch", true}, Case{0, "", false}, Case{2, "Busy", false}}) {
        SCOPED_TRACE(c.status);
        // The record is built directly, without Add, because BuildBody needs nothing but the
        // record.
        Publication publication(1, Profile(1), 600);
        publication.m_nStatus = c.status;
        publication.m_Note = c.note;
        sipusage::MessageBody body = SipPublisher::BuildBody(publication);
        EXPECT_EQ(body.type, "application/pidf+xml");
        // The body is read back through the parser, so the checks hold whatever the layout of the
        // XML. The tuple id below is the exception and is looked for in the raw text.
        PidfContents document(body.data);
        EXPECT_EQ(document.GetEntity(), "sip:user1@example.com");
        EXPECT_EQ(document.IsOpen(), c.open);
        EXPECT_EQ(document.GetNote(), c.note);
        EXPECT_NE(body.data.find("<tuple id=\"user1\">"), std::string::npos);
    }
}

TEST_F(SipPublisherTest, ChangesDuringTheFirstPublishAreSentOnceItSucceeds)
{
    LogCapture log;
    ASSERT_EQ(publisher.Add(1, Profile(1), 1, "Online", 600), 0);
    // The same status and note again: answered with 1 and nothing scheduled, which is why the
    // count of scheduled updates below is 2 and not 3.
    EXPECT_EQ(publisher.Add(1, Profile(1), 1, "Online", 600), 1);
    EXPECT_TRUE(log.Contains("Add: status has not changed; relying on internal refresh -- publish not sent"));
    EXPECT_EQ(publisher.Add(1, Profile(1), 1, "Away", 600), 1);
    // Replaces the "Away" that was still waiting. Two changes were scheduled but one update goes
    // out, with the last values. The 30 given here does not replace the record's 600, as checked
    // further down.
    EXPECT_EQ(publisher.Add(1, Profile(1), 0, "Busy", 30), 1);
    EXPECT_EQ(log.Count("Add: scheduling update"), 2);
    EXPECT_EQ(State(1), SipPublisher::Publishing);
    ClientPublicationHandle handle = Usage(1);
    // The first 2xx finds a change waiting, so the state goes from Publishing to Updating and not
    // to Published. It is still reported as a success of its own.
    publisher.onSuccess(handle, Response(200));
    EXPECT_TRUE(log.Contains("onSuccess: executing scheduled update"));
    EXPECT_EQ(State(1), SipPublisher::Updating);
    EXPECT_EQ(Entries(), std::vector<int>{kSucceeded});
    std::shared_ptr<Publication> record = publisher.Find(1);
    EXPECT_EQ(record->m_Note, "Busy");
    EXPECT_EQ(record->m_nExpires, 600);
    // This 200 answers the update. No further change waits, so the publication settles in
    // Published with a second success event.
    publisher.onSuccess(handle, Response(200));
    EXPECT_EQ(State(1), SipPublisher::Published);
    EXPECT_EQ(Entries(), std::vector<int>{kSucceeded});
    // A refresh of the stack's own says nothing.
    publisher.onSuccess(handle, Response(200));
    EXPECT_TRUE(log.Contains("onSuccess: successful automatic refresh"));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(SipPublisherTest, RemoveDuringTheFirstPublishWithdrawsItWhenItSucceeds)
{
    // Both outcomes use account 1. The second pass can expect 0 from Add because Remove unlisted
    // the account in the first.
    for (bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        LogCapture log;
        ASSERT_EQ(publisher.Add(1, Profile(1), 1, "Online", 600), 0);
        ClientPublicationHandle handle = Usage(1);
        // Taken before Remove, since Find() no longer returns the record afterwards while the
        // stack's result still has to reach it through the dialog set.
        std::shared_ptr<Publication> record = publisher.Find(1);
        EXPECT_EQ(publisher.Remove(1), 0);
        EXPECT_TRUE(log.Contains("Remove: marking publication-in-process for removal"));
        EXPECT_EQ(State(1), -1);
        // The first Remove unlisted the account although its PUBLISH is still unanswered, so a
        // second one finds nothing and answers -2.
        EXPECT_EQ(publisher.Remove(1), -2);
        EXPECT_TRUE(log.Contains("Remove: not found"));
        if (succeeds) {
            publisher.onSuccess(handle, Response(200));
            EXPECT_TRUE(log.Contains("onSuccess: publication marked for removal"));
            // The publish went through after all, so there is now something to withdraw: the 2xx
            // moves the record from RemovalPending to Expiring, and onRemove then completes it.
            EXPECT_EQ(record->m_State, SipPublisher::Expiring);
            publisher.onRemove(handle, Response(200));
            EXPECT_FALSE(log.Contains("onRemoved: invalid state"));
        } else {
            // A failed first publish leaves nothing to withdraw, so the record stays in
            // RemovalPending and no retry is set up.
            publisher.onFailure(handle, Response(500));
            EXPECT_TRUE(log.Contains("onFailure: was removing; ignoring"));
            EXPECT_EQ(record->m_State, SipPublisher::RemovalPending);
        }
        // Neither outcome is reported, because the account had already been removed when the
        // result came.
        EXPECT_TRUE(Entries().empty());
    }
}

TEST_F(SipPublisherTest, TimeoutsAreResentAfterDoublingDelaysAtLeastTheStacksOwn)
{
    LogCapture log;
    ClientPublicationHandle handle = Published(1);
    struct Step {
        int suggested;
        int answer;
    };
    // The own delay starts at 2 s and doubles to 4, 8 and 16; the next would be 32 and is held at
    // 30. The answer is the larger of that delay and the stack's suggestion, so 0 and -1 change
    // nothing, while 60 beats the limit of 30 and is returned as it is.
    const Step steps[] = {{-1, 2}, {0, 4}, {-1, 8}, {-1, 16}, {-1, 30}, {-1, 30}, {60, 60}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.answer);
        EXPECT_EQ(publisher.onRequestRetry(handle, step.suggested, Response(408)), step.answer);
        EXPECT_EQ(State(1), SipPublisher::RetryingAfterTimeout);
        EXPECT_EQ(Entries(), std::vector<int>{kRetrying});
    }
    publisher.onSuccess(handle, Response(200));
    EXPECT_TRUE(log.Contains("onSuccess: successful publication after timeout"));
    EXPECT_EQ(Entries(), std::vector<int>{kSucceeded});
    // The success above reset the doubling: the delay is 2 again, not 30.
    EXPECT_EQ(publisher.onRequestRetry(handle, -1, Response(408)), 2);

    // A withdrawal that times out is sent again once, then given up.
    publisher.onSuccess(handle, Response(200));
    // The 200 just before brought the publication back to Published and reset the delay, so Remove
    // acts on a live publication and its first retry waits 2 s.
    std::shared_ptr<Publication> record = publisher.Find(1);
    ASSERT_EQ(publisher.Remove(1), 0);
    EXPECT_EQ(record->m_State, SipPublisher::Expiring);
    Entries();
    EXPECT_EQ(publisher.onRequestRetry(handle, -1, Response(408)), 2);
    EXPECT_EQ(record->m_State, SipPublisher::RemovalRetrying);
    // A withdrawal that must be sent again is still reported as retrying, although the account is
    // no longer listed.
    EXPECT_EQ(Entries(), std::vector<int>{kRetrying});
    // -1 tells the stack not to send again. Giving up on a withdrawal raises no event, unlike a
    // final failure of a listed publication.
    EXPECT_EQ(publisher.onRequestRetry(handle, -1, Response(408)), -1);
    EXPECT_TRUE(log.Contains("onRequestRetry: too many expire retries; giving up"));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(SipPublisherTest, FailuresAreFinalOrRetriedLocallyByTheirCode)
{
    struct Case {
        int code;
        bool final;
    };
    // The final codes drop the publication; the others keep it listed and wait for the local
    // timer. The 408 arrives through onFailure here, so it takes the local retry and not the
    // stack's resend that onRequestRetry answers.
    const Case cases[] = {{401, true}, {403, true},  {405, true},  {407, true},  {489, true},
                          {501, true}, {404, false}, {408, false}, {500, false}, {503, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(publisher.Add(1, Profile(1), 1, "Online", 600), 0);
        ClientPublicationHandle handle = Usage(1);
        // Kept because a final code unlists the account, after which the record's state can be
        // read only through this pointer.
        std::shared_ptr<Publication> record = publisher.Find(1);
        publisher.onFailure(handle, Response(c.code));
        // The handle is given up on either path. A later retry is a new publication and must not
        // go on using the failed one.
        EXPECT_FALSE(record->m_Handle.isValid());
        if (c.final) {
            EXPECT_EQ(Entries(), std::vector<int>{kFailed});
            EXPECT_EQ(State(1), -1);
            EXPECT_EQ(record->m_State, SipPublisher::RemovalPending);
        } else {
            EXPECT_EQ(Entries(), std::vector<int>{kRetrying});
            EXPECT_EQ(State(1), SipPublisher::WaitingLocalRetry);
            // Due after 2 s: it publishes anew (its request is dropped here).
            EXPECT_EQ(publisher.OnTimer(now + 1999), 0u);
            EXPECT_EQ(publisher.OnTimer(now + 2000), 1u);
            EXPECT_EQ(State(1), SipPublisher::Publishing);
            // Unlists the account, so that the Add of the next case lists a new record and answers
            // 0.
            EXPECT_EQ(publisher.Remove(1), 0);
        }
    }
}

TEST_F(SipPublisherTest, ARetryThatWaitsWhileRemovedSendsNothing)
{
    LogCapture log;
    ASSERT_EQ(publisher.Add(1, Profile(1), 1, "Online", 600), 0);
    publisher.onFailure(Usage(1), Response(500));
    ASSERT_EQ(State(1), SipPublisher::WaitingLocalRetry);
    EXPECT_EQ(publisher.Remove(1), 0);
    EXPECT_TRUE(log.Contains("Remove: marking local retry for removal"));
    // Remove leaves the timer entry in place. It still comes due and counts as 1, and is dropped
    // at that point because its record is no longer listed.
    EXPECT_EQ(publisher.OnTimer(now + 2000), 1u);
    EXPECT_TRUE(log.Contains("onLocalRetry: dropping unlisted publication"));
    // A new publication of the account is not the one the timer held.
    ASSERT_EQ(publisher.Add(1, Profile(1), 1, "Online", 600), 0);
    publisher.onFailure(Usage(1), Response(500));
    // This record's timer entry is still waiting when the same account is added again below, so
    // the entry and the listing then hold two different records.
    std::shared_ptr<Publication> first = publisher.Find(1);
    ASSERT_EQ(publisher.Remove(1), 0);
    ASSERT_EQ(publisher.Add(1, Profile(1), 1, "Online", 600), 0);
    // The clock was not moved, so the old entry is due at now + 2000 again. The retry has to
    // compare the record and not just the account number, or it would publish the new record a
    // second time.
    EXPECT_EQ(publisher.OnTimer(now + 2000), 1u);
    EXPECT_EQ(log.Count("onLocalRetry: dropping unlisted publication"), 2);
    EXPECT_EQ(State(1), SipPublisher::Publishing);
    EXPECT_NE(publisher.Find(1), first);
}

TEST_F(SipPublisherTest, RemoveAllWithdrawsEveryStateItCan)
{
    LogCapture log;
    // The three accounts stand in three states: 1 is Published, 2 is still Publishing, and 3 waits
    // for its local retry.
    ClientPublicationHandle live = Published(1);
    ASSERT_EQ(publisher.Add(2, Profile(2), 1, "Online", 600), 0);
    ASSERT_EQ(publisher.Add(3, Profile(3), 1, "Online", 600), 0);
    publisher.onFailure(Usage(3), Response(500));
    // Collected before RemoveAll, which unlists all three.
    std::shared_ptr<Publication> records[] = {publisher.Find(1), publisher.Find(2), publisher.Find(3)};
    EXPECT_EQ(publisher.RemoveAll(), 0);
    EXPECT_TRUE(log.Contains("RemoveAll: size= 3"));
    // Account 1 alone has been accepted, so it alone is expired with the server, and the log
    // counts one expiry. The other two are just marked for removal.
    EXPECT_EQ(records[0]->m_State, SipPublisher::Expiring);
    EXPECT_EQ(records[1]->m_State, SipPublisher::RemovalPending);
    EXPECT_EQ(records[2]->m_State, SipPublisher::RemovalPending);
    EXPECT_EQ(log.Count("Remove: expiring publication"), 1);
    for (uint64_t account : {1, 2, 3})
        EXPECT_EQ(State(account), -1);
}

TEST_F(SipPublisherTest, ResultsForDialogSetsOfOthersChangeNothing)
{
    LogCapture log;
    ClientPublicationHandle ours = Published(1);
    // Shares the profile of account 1 but has a plain dialog set. The publisher must go by the
    // dialog set; matching by profile would let these results alter account 1.
    ClientPublicationHandle foreign = Usage(1, true);
    publisher.onSuccess(foreign, Response(200));
    EXPECT_TRUE(log.Contains("onSuccess: invalid dialog set; terminating"));
    publisher.onFailure(foreign, Response(500));
    EXPECT_TRUE(log.Contains("onFailure: invalid dialog set; ignoring"));
    // The suggested 5 s is not taken up: -1 ends the resending of a publication that has no record
    // here.
    EXPECT_EQ(publisher.onRequestRetry(foreign, 5, Response(408)), -1);
    EXPECT_TRUE(log.Contains("onRequestRetry: invalid dialog set; giving up on this publication"));
    publisher.onRemove(foreign, Response(200));
    EXPECT_EQ(State(1), SipPublisher::Published);
    EXPECT_TRUE(Entries().empty());
    // A state a result does not fit is left alone.
    publisher.onRemove(ours, Response(200));
    EXPECT_TRUE(log.Contains("onRemoved: invalid state"));
    EXPECT_EQ(State(1), SipPublisher::Published);
}

}  // namespace
