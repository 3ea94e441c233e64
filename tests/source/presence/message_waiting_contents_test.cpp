// Message summaries: the body read into the event the GUI gets, and bodies
// that do not read posting nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "callback_recorder.h"
#include "core/appl_event_queue.h"
#include "core/parse_exception.h"
#include "log_capture.h"
#include "presence/message_waiting_contents.h"
#include "presence/sip_mwi_handler.h"

namespace {

// Runs message summaries through ParseMwiSendEvent and compares the arguments of the resulting
// callback, then reads one body directly, class by class. The fixture fills a callback table with
// the recorder's functions, the queue holds that table's address, and dispatching the queue brings
// the posted events to the recorder. A body that does not parse has to show in two ways: no event
// recorded and an error in the log. The recorder is reached through a shared instance, so it is
// cleared before each use.
constexpr int kMessagesWaiting = 5;
constexpr uint64_t kAccount = 42;

class MessageWaitingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.version = CM_API_VERSION;
        // The queue was given the table's address when the fixture was built, so the entries must
        // be filled in before the first dispatch.
        CallbackRecorder::Install(&table);
        CallbackRecorder::Instance().Clear();
    }
    // What ParseMwiSendEvent posts for `text`, as the GUI receives it.
    std::vector<RecordedEvent> Post(const std::string& text)
    {
        // One test posts many bodies through the same recorder; without this, the events of
        // earlier cases would be counted again.
        CallbackRecorder::Instance().Clear();
        SipMwiHandler::ParseMwiSendEvent(kAccount, MessageWaitingContents(text), queue);
        // Posting only puts the event in the queue. This call delivers it, so it has to come
        // before the recorder is asked.
        queue.DispatchEvents();
        return CallbackRecorder::Instance().EventsOf(kMessagesWaiting);
    }

    // Declared before the queue, which takes its address. Members are destroyed in reverse order,
    // so the table also outlives the queue.
    CallManagerCallbacks table{};
    ApplEventQueue queue{&table};
};

struct Case {
    const char* name;
    std::string body;
    // The order is account, waiting flag, new and old counts, urgent new and urgent old counts,
    // then the mailbox user: "2/8 (0/2)" for vm1 ends in 2, 8, 0, 2, vm1.
    std::vector<std::string> posted;  // empty: nothing is posted
};

TEST_F(MessageWaitingTest, BodiesGiveTheirEventOrNone)
{
    const std::string account = std::to_string(kAccount);
    using V = std::vector<std::string>;
    // A count that was not given is posted as -1, which keeps it apart from a real 0, and an
    // absent account as "(null)". Only voice counts reach the event, so a fax line leaves them at
    // -1. One bad line refuses the whole body: 2147483647 is posted, but 2147483648 loses the
    // valid status line too. An account with another scheme is merely left out, while "sip:@"
    // fails the body.
    const std::vector<Case> cases = {
        {"voice with urgent counts and account",
         "Messages-Waiting: yes\r\nMessage-Account: sip:vm1@127.0.0.1\r\nVoice-Message: 2/8 (0/2)\r\n",
         V{account, "1", "2", "8", "0", "2", "vm1"}},
        {"nothing waiting", "Messages-Waiting: no\r\n", V{account, "0", "-1", "-1", "-1", "-1", "(null)"}},
        {"voice without urgent counts", "Messages-Waiting: yes\r\nVoice-Message: 3/1\r\n",
         V{account, "1", "3", "1", "-1", "-1", "(null)"}},
        {"fax only", "Messages-Waiting: yes\r\nFax-Message: 1/0 (1/0)\r\n",
         V{account, "1", "-1", "-1", "-1", "-1", "(null)"}},
        {"names without case, blanks and bare line feeds",
         "messages-waiting:YES\nmessage-account: <sip:box@example.com>\nvoice-message:  4 / 5  ( 1 / 0 )\n",
         V{account, "1", "4", "5", "1", "0", "box"}},
        {"message headers after the summary are not read",
         "Messages-Waiting: yes\r\nVoice-Message: 1/0\r\n\r\nTo: <sip:alice@example.com>\r\nSubject: hi\r\n",
         V{account, "1", "1", "0", "-1", "-1", "(null)"}},
        {"extension class is skipped", "Messages-Waiting: no\r\nX-Holo-Message: 1/1\r\nVoice-Message: 0/3\r\n",
         V{account, "0", "0", "3", "-1", "-1", "(null)"}},
        {"largest count", "Messages-Waiting: yes\r\nVoice-Message: 2147483647/0\r\n",
         V{account, "1", "2147483647", "0", "-1", "-1", "(null)"}},
        {"account that is not a SIP URI", "Messages-Waiting: yes\r\nMessage-Account: mailto:box@example.com\r\n",
         V{account, "1", "-1", "-1", "-1", "-1", "(null)"}},
        {"count beyond int", "Messages-Waiting: yes\r\nVoice-Message: 2147483648/0\r\n", V{}},
        {"urgent count beyond int", "Messages-Waiting: yes\r\nVoice-Message: 1/0 (99999999999/0)\r\n", V{}},
        {"negative count", "Messages-Waiting: yes\r\nVoice-Message: -1/0\r\n", V{}},
        {"count missing", "Messages-Waiting: yes\r\nVoice-Message: /3\r\n", V{}},
        {"unclosed urgent part", "Messages-Waiting: yes\r\nVoice-Message: 1/2 (0/1\r\n", V{}},
        {"text after the counts", "Messages-Waiting: yes\r\nVoice-Message: 1/2 new\r\n", V{}},
        {"status neither yes nor no", "Messages-Waiting: maybe\r\n", V{}},
        {"no status line", "Voice-Message: 1/2\r\n", V{}},
        {"second status line", "Messages-Waiting: yes\r\nMessages-Waiting: no\r\n", V{}},
        {"line without colon", "Messages-Waiting: yes\r\nVoice-Message 1/2\r\n", V{}},
        {"account that does not parse", "Messages-Waiting: yes\r\nMessage-Account: sip:@\r\n", V{}},
        {"empty body", "", V{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that a parse error logged by an earlier body cannot satisfy
        // or spoil this one's check.
        LogCapture log;
        std::vector<RecordedEvent> events = Post(c.body);
        // The log check shows that the body was read and refused; the lack of an event alone would
        // not tell that from an event lost on its way.
        if (c.posted.empty()) {
            EXPECT_TRUE(events.empty());
            EXPECT_TRUE(log.Contains("ParseMwiSendEvent: parse error")) << log.Text();
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].args, c.posted);
        EXPECT_FALSE(log.Contains("ParseMwiSendEvent: parse error"));
    }
}

TEST_F(MessageWaitingTest, EveryClassLineIsKeptApart)
{
    // Every count is different, so a value stored under the wrong class would show. Only the fax
    // line has an urgent part, which the loop checks for each class.
    MessageWaitingContents body(
        "Messages-Waiting: yes\r\nVoice-Message: 1/2\r\nFax-Message: 3/4 (1/1)\r\nPager-Message: 5/6\r\n"
        "Multimedia-Message: 7/8\r\nText-Message: 9/10\r\nNone: 11/12\r\n");
    // The rows follow the order of the MessageClass values, because the loop casts its index to
    // that type. The loop runs to ClassCount and not to the length of this array, so a new class
    // needs a row here.
    const int expected[][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}};
    for (int type = 0; type < MessageWaitingContents::ClassCount; ++type) {
        const MessageWaitingContents::Summary* summary =
            body.GetSummary(static_cast<MessageWaitingContents::MessageClass>(type));
        ASSERT_NE(summary, nullptr) << type;
        EXPECT_EQ(summary->newCount, expected[type][0]);
        EXPECT_EQ(summary->oldCount, expected[type][1]);
        EXPECT_EQ(summary->hasUrgent, type == MessageWaitingContents::Fax);
    }
    // An account that was not given is a null pointer, which callers have to test before they use
    // it.
    EXPECT_EQ(body.GetAccount(), nullptr);
    // Used directly, a bad body throws; ParseMwiSendEvent is what turns the same failure into a
    // log line and no event.
    EXPECT_THROW(MessageWaitingContents("Messages-Waiting: perhaps").HasMessages(), ParseException);
    EXPECT_EQ(MessageWaitingContents::StaticType(), "application/simple-message-summary");
}

}  // namespace
