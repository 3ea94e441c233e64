// A watched peer's dialog table: what each dialog-info document changes and
// which peer events it posts, in order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/call_manager_api.h"
#include "callback_recorder.h"
#include "core/appl_event_queue.h"
#include "core/parse_exception.h"
#include "log_capture.h"
#include "presence/sip_peer.h"

namespace {

// The first constructor argument of the peer. It comes back as the first argument of the created
// and ended events, but the changed event does not carry it.
constexpr uint64_t kPeer = 500;

// One dialog element.
std::string Dialog(const std::string& id, const std::string& state)
{
    // With id "d1" the call-id becomes "cd1", so the two are never the same text. Both arguments
    // are pasted in unescaped, so a test must pass text that is valid inside XML.
    return "<dialog id=\"" + id + "\" call-id=\"c" + id + "\" direction=\"initiator\"><state>" + state +
           "</state></dialog>";
}

// Each document says version 1, so a test that sends several relies on the peer applying a
// document whose version has not grown. The dialogs go in as raw text, which lets a row pass
// elements other than those Dialog() builds.
std::string Document(const std::string& dialogs, const std::string& kind = "partial")
{
    return "<?xml version=\"1.0\"?>\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"1\" "
           "state=\"" + kind + "\" entity=\"sip:bob@example.com\">" + dialogs + "</dialog-info>";
}

class SipPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.version = CM_API_VERSION;
        CallbackRecorder::Install(&table);
        // The recorder is reached through Instance() and outlives the fixture, so events recorded
        // by an earlier test would otherwise show up in this one.
        CallbackRecorder::Instance().Clear();
        queue = std::make_unique<ApplEventQueue>(&table);
        sipusage::NameAddr target;
        ASSERT_TRUE(sipusage::NameAddr::Parse("\"Bob\" <sip:bob@example.com>", target));
        peer = std::make_unique<SipPeer>(kPeer, 7, "Bob", "bob", target, queue.get());
    }
    // The peer events delivered since the last call, as "entry:args".
    std::vector<std::string> Take()
    {
        // The peer only queues its events. They reach the recorder when the queue is dispatched,
        // so this has to come before the recorder is read.
        queue->DispatchEvents();
        std::vector<std::string> out;
        for (const RecordedEvent& e : CallbackRecorder::Instance().Events()) {
            // The helpers below spell these entries as 43, 44 and 45. Events outside that range
            // are dropped, so an empty result means no peer dialog event, not that nothing at all
            // was posted.
            if (e.entry < CM_EV_PEER_DIALOG_CREATED || e.entry > CM_EV_PEER_DIALOG_TERMINATED)
                continue;
            std::string line = std::to_string(e.entry);
            for (const std::string& a : e.args)
                line += ":" + a;
            out.push_back(line);
        }
        // Clearing after the read makes the next call return just what came later. A test that
        // skips a Take() finds the older events in the next one.
        CallbackRecorder::Instance().Clear();
        return out;
    }
    std::string Handle(const std::string& id) const
    {
        // An id that is not in the table gives "none", so a missing dialog shows up as a readable
        // mismatch and not as a null dereference.
        const SipPeer::DialogEntry* entry = peer->FindDialog(id);
        return entry ? std::to_string(entry->m_dwId) : "none";
    }
    // Created("9", "d1", 1) gives "43:500:9:d1:1". The count is the one after the dialog was
    // added, so the first dialog reports 1.
    static std::string Created(const std::string& dialog, const std::string& id, int count)
    {
        return "43:" + std::to_string(kPeer) + ":" + dialog + ":" + id + ":" + std::to_string(count);
    }
    // The dialog is named by its handle alone. The state is the number of the SipPeer enumerator,
    // not the text from the document.
    static std::string Changed(const std::string& dialog, int state)
    {
        return "44:" + dialog + ":" + std::to_string(state);
    }
    // The count is what is left after the removal, so the last dialog to end reports 0.
    static std::string Ended(const std::string& dialog, int count)
    {
        return "45:" + std::to_string(kPeer) + ":" + dialog + ":" + std::to_string(count);
    }

    // The order of these members matters. They are destroyed from the bottom up, so at the end of
    // a test the peer goes before the queue it points to, and the queue before the table.
    CallManagerCallbacks table{};
    std::unique_ptr<ApplEventQueue> queue;
    std::unique_ptr<SipPeer> peer;
};

TEST_F(SipPeerTest, ADialogComesUpChangesAndEnds)
{
    LogCapture log;
    peer->OnDialogInfo(Document(Dialog("d1", "early")));
    // The handle has to be read while the dialog is in the table. It is kept here because the
    // ended event further down still names it after FindDialog() can no longer find the entry.
    const std::string first = Handle("d1");
    // A new dialog posts two events: first created with the count, then the change to its first
    // state.
    EXPECT_EQ(Take(), (std::vector<std::string>{Created(first, "d1", 1), Changed(first, SipPeer::Early)}));
    EXPECT_TRUE(log.Contains("dialog count changed from 0 to 1"));
    EXPECT_TRUE(log.Contains("dialog d1 -> early"));
    EXPECT_TRUE(peer->HasDialogs());

    log.Clear();
    peer->OnDialogInfo(Document(Dialog("d1", "early")));
    EXPECT_TRUE(Take().empty()) << "the same document again changes nothing";
    EXPECT_FALSE(log.Contains("dialog count changed"));

    peer->OnDialogInfo(Document(Dialog("d1", "confirmed")));
    EXPECT_EQ(Take(), (std::vector<std::string>{Changed(first, SipPeer::Confirmed)}));
    EXPECT_EQ(peer->FindDialog("d1")->m_nPrevState, SipPeer::Early);

    // A move back is reported as well.
    peer->OnDialogInfo(Document(Dialog("d1", "early")));
    EXPECT_EQ(Take(), (std::vector<std::string>{Changed(first, SipPeer::Early)}));

    peer->OnDialogInfo(Document(Dialog("d1", "terminated")));
    // Ending posts the ended event alone. There is no changed event for the terminated state.
    EXPECT_EQ(Take(), (std::vector<std::string>{Ended(first, 0)}));
    EXPECT_FALSE(peer->HasDialogs());

    // The same id again is a new dialog with a new handle.
    peer->OnDialogInfo(Document(Dialog("d1", "trying")));
    const std::string second = Handle("d1");
    // The old handle is not reused for the same id, so a receiver can tell the second dialog from
    // the first.
    EXPECT_NE(second, first);
    EXPECT_EQ(Take(), (std::vector<std::string>{Created(second, "d1", 1), Changed(second, SipPeer::Trying)}));
}

TEST_F(SipPeerTest, DocumentsAreAppliedElementByElement)
{
    struct Row {
        const char* name;
        std::string body;
        size_t dialogs;    // in the table afterwards
        int events;        // peer events posted
        const char* line;  // a log line it writes, or null
    };
    // The event numbers follow from two rules: a new dialog posts created and changed, and a later
    // change posts one more. Two new dialogs make 2 + 2 = 4, and one id listed twice makes 2 + 1 =
    // 3. Elements that are passed over post nothing and add no dialog.
    const Row rows[] = {
        {"two new dialogs", Document(Dialog("a", "trying") + Dialog("b", "proceeding")), 2, 4, nullptr},
        {"one id twice: the second element changes it",
         Document(Dialog("a", "trying") + Dialog("a", "confirmed")), 1, 3, nullptr},
        {"state text compared exactly", Document(Dialog("a", "Confirmed")), 0, 0, "unknown state: Confirmed"},
        {"a later unknown state keeps the earlier one",
         Document("<dialog id=\"a\"><state>early</state><state>ringing</state></dialog>"), 1, 2,
         "unknown state: ringing"},
        {"terminated for an unknown dialog", Document(Dialog("x", "terminated")), 0, 0,
         "ignoring new dialog entering in terminated state: x"},
        {"without id", Document("<dialog><state>early</state></dialog>"), 0, 0, nullptr},
        {"without state", Document("<dialog id=\"a\"><duration>3</duration></dialog>"), 0, 0, nullptr},
        {"empty state", Document("<dialog id=\"a\"><state/></dialog>"), 0, 0, nullptr},
        {"a full document without dialogs", Document("", "full"), 0, 0, nullptr},
        {"any child of the root counts", Document("<session id=\"s\"><state>early</state></session>"), 1, 2,
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Called by hand so that each row starts with an empty table and an empty queue. Without
        // it the dialogs of one row would be counted in the next.
        SetUp();
        LogCapture log;
        peer->OnDialogInfo(row.body);
        EXPECT_EQ(peer->DialogCount(), row.dialogs);
        EXPECT_EQ(Take().size(), static_cast<size_t>(row.events));
        if (row.line)
            EXPECT_TRUE(log.Contains(row.line)) << log.Text();
    }
}

TEST_F(SipPeerTest, TwoDialogsCountUpInDocumentOrderAndAFullDocumentKeepsUnlistedOnes)
{
    peer->OnDialogInfo(Document(Dialog("a", "trying") + Dialog("b", "early")));
    const std::string a = Handle("a");
    const std::string b = Handle("b");
    // The events are grouped by dialog: both for a, then both for b. The count in each created
    // event is the one at that moment, so it runs 1, 2 and does not show the final 2 twice.
    EXPECT_EQ(Take(), (std::vector<std::string>{Created(a, "a", 1), Changed(a, SipPeer::Trying), Created(b, "b", 2),
                                                Changed(b, SipPeer::Early)}));
    // "full" is applied like "partial": b stays although only a is listed.
    peer->OnDialogInfo(Document(Dialog("a", "terminated"), "full"));
    EXPECT_EQ(Take(), (std::vector<std::string>{Ended(a, 1)}));
    EXPECT_NE(peer->FindDialog("b"), nullptr);
}

TEST_F(SipPeerTest, ABodyThatDoesNotReadChangesNothing)
{
    peer->OnDialogInfo(Document(Dialog("a", "early")));
    // Drains the created and changed events of the first document. Left in place, they would fail
    // the check for no events in the loop below.
    Take();
    // The first dialog would end before the fault: nothing may change.
    for (const std::string& body : {Document(Dialog("a", "terminated")) + "<", std::string("<dialog-info><dialog"),
                                    std::string(), std::string("not xml")}) {
        SCOPED_TRACE(body);
        // The first body is well formed up to a stray "<" behind the root element. The test passes
        // only if the whole text is read before the first element is applied.
        EXPECT_THROW(peer->OnDialogInfo(body), ParseException);
        EXPECT_TRUE(Take().empty());
        // A fatal check, because the next line dereferences the result.
        ASSERT_NE(peer->FindDialog("a"), nullptr);
        EXPECT_EQ(peer->FindDialog("a")->m_nState, SipPeer::Early);
    }
}

TEST_F(SipPeerTest, WithoutAQueueTheTableStillChanges)
{
    sipusage::NameAddr target;
    ASSERT_TRUE(sipusage::NameAddr::Parse("<sip:bob@example.com>", target));
    SipPeer quiet(1, 2, "Bob", "bob", target, nullptr);
    quiet.OnDialogInfo(Document(Dialog("a", "early")));
    EXPECT_EQ(quiet.DialogCount(), 1u);
    EXPECT_EQ(quiet.GetCallId(), "Bob") << "the name stands in for the Call-ID until a SUBSCRIBE is sent";
    EXPECT_EQ(quiet.GetUser(), "bob");
    EXPECT_TRUE(Take().empty());
}

}  // namespace
