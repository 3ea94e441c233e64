// Event records: every message type reaches its entry with its arguments in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/engine_core.h"
#include "audio/audio_level_meter.h"
#include "callback_recorder.h"
#include "core/appl_event_queue.h"
#include "engine_fixture.h"
#include "iax/iax_call_manager.h"
#include "sip/sip_call_manager.h"

namespace {

using Args = std::vector<std::string>;

// Cell values chosen so that every argument is told apart from the others.
constexpr uint64_t kA1 = 101, kA2 = 202, kA4 = 404, kA7 = 707, kA8 = 0;

// One row ties a message type to the callback entry it must reach. Entry 0 needs a value of its
// own because a dropped record leaves nothing in the recorder to compare.
struct TypeCase {
    uint32_t type;
    int entry;     // 0: dropped without a callback
    Args args;     // expected arguments as the recorder writes them
};

// The event object of an EVENT_OBJECT record: calls entry 55 with the handle it was built with.
class PublicationSucceeded : public vlm::IEvent {
public:
    // The handle is kept in the object, since Fire is given only the callback table.
    explicit PublicationSucceeded(EngineHandle account) : m_account(account) {}
    long Fire(CallManagerCallbacks* callbacks) override
    {
        callbacks->OnPublicationSucceeded(m_account);
        return 0;
    }

private:
    EngineHandle m_account;
};

// Builds the record for one type: handles in a1, a2, a7, a8; two ints in the
// cells that carry them; text copies where the type carries texts.
sMessageData_tag* MakeRecord(uint32_t type)
{
    // The record starts zeroed, so a cell nobody fills reads as 0 or a null pointer. It belongs to
    // the queue once posted, together with the texts and the event object in its cells.
    auto* r = new sMessageData_tag{};
    r->type = type;
    // Every type gets these values first and the switch then replaces some of them. A callback
    // that reads the wrong cell therefore reports a recognisable number.
    r->a1 = kA1;
    r->a2 = kA2;
    r->a4 = kA4;
    r->a7 = kA7;
    r->a8 = kA8;
    r->a10 = static_cast<uint32_t>(-1);
    switch (type) {
    case EVENT_USER_REGISTERED:
        r->a3 = cell::Text("alice@example.org");
        r->a4 = cell::Pair(3, -1);
        break;
    case EVENT_REGISTRATION_ERROR: r->a2 = cell::Pair(1, 503); break;
    case EVENT_CALL_CREATED: r->a3 = cell::Text("party"); break;
    case EVENT_INCOMING_CALL:
    case EVENT_CALL_REPLACED:
    case EVENT_INCOMING_CALL_UNKNOWN_USER:
        // The types sharing this branch deliver different parts of it. Row 5 expects all four
        // texts and the 5 from a10, row 18 leaves out "called", and row 25 leaves out a10. A text
        // that is not delivered still has to be freed.
        r->a3 = cell::Text("party");
        r->a4 = cell::Text("user");
        r->a5 = cell::Text("sip:user@host");
        r->a6 = cell::Text("called");
        r->a10 = 5;
        break;
    case EVENT_CALL_EARLY_MEDIA:
    case EVENT_CALL_CONNECTED:
    case EVENT_CALL_REJECTED:
    case EVENT_CALL_HANGUP:
    case EVENT_CALL_TRANSFER_FAILED:
    case EVENT_CALL_CODEC_SELECTED:
    case EVENT_CALL_CODEC_CHANGED:
    case EVENT_CALL_FAILED:
    case EVENT_CALL_FAILED_2:
    case EVENT_STUN_DISCOVERY_FINISHED:
    case EVENT_FAX_ERROR:
        // Only the first half of the pair is delivered. No row expects 99, so a callback that took
        // the second half would fail.
        r->a2 = cell::Pair(17, 99);
        break;
    case EVENT_CALL_TRANSFER_REQUESTED:
    case EVENT_CALL_REDIRECTED:
        r->a3 = cell::Text("t1");
        r->a4 = cell::Text("t2");
        r->a5 = cell::Text("t3");
        break;
    case EVENT_CALL_URL_RECEIVED:
    case EVENT_CALL_TEXT_RECEIVED:
    case EVENT_ERROR:
        r->a1 = cell::Pair(7, 0);
        r->a2 = cell::Text("some text");
        break;
    case EVENT_AUDIO_LEVELS:
        // Row 23 expects -1000 for this -2000 and an unchanged -5: a level below -1000 is raised
        // to -1000 on its way to the callback.
        r->a2 = cell::Double(-2000.0);
        r->a3 = cell::Double(-5.0);
        break;
    // Only the low byte reaches the callback: 0x34 is 52, the value in row 26.
    case EVENT_CALL_DTMF_RECEIVED: r->a2 = 0x1234; break;
    case EVENT_INPUT_VOLUME_CHANGED:
    case EVENT_OUTPUT_VOLUME_CHANGED:
        r->a1 = cell::Pair(1, 0);
        r->a2 = cell::Double(0.25);
        break;
    case EVENT_MIC_BOOST_CHANGED:
        r->a1 = cell::Pair(1, 0);
        r->a2 = cell::Pair(2, 0);
        break;
    case EVENT_STUN_PORT_READY: r->a3 = 0; break;
    case EVENT_RESERVED_35: r->a1 = cell::Text("reserved"); break;
    case EVENT_FAX_DOCUMENT_PROGRESS: r->a3 = 303; break;
    case EVENT_FAX_DOCUMENT_READY:
        r->a2 = 0;
        r->a3 = cell::Pair(1, 2);
        // Row 44 expects 1, 2 and 3 but not the 4, so the second half of this cell is not passed
        // on.
        r->a4 = cell::Pair(3, 4);
        break;
    case EVENT_PEER_DIALOG_CREATED:
        r->a2 = cell::Pair(1, 2);
        r->a3 = cell::Text("dialog-id");
        break;
    case EVENT_PEER_DIALOG_TERMINATED:
    case EVENT_PEER_DIALOG_STATE_CHANGED:
        // Both halves matter here, for different types: one of the rows 46 and 47 expects the 2,
        // the other the 6.
        r->a2 = cell::Pair(6, 2);
        break;
    case EVENT_VIDEO_STARTED:
        r->a2 = 0;
        r->a3 = cell::Pair(34, 0);
        break;
    case EVENT_VIDEO_STOPPED: r->a2 = 0; break;
    // The cell holds an untyped pointer, so the object is converted to IEvent* before it is
    // stored. The queue reads it back as that type, and the two must match.
    case EVENT_OBJECT: r->a1 = cell::Pointer(static_cast<vlm::IEvent*>(new PublicationSucceeded(kA1))); break;
    default: break;
    }
    return r;
}

// The types are plain numbers, 0 to 52 without a gap, so renumbering the enumeration breaks a row
// instead of passing unnoticed. Types 2 and 16 must be dropped, and types 24 and 28 share entry
// 22.
const std::vector<TypeCase>& Cases()
{
    static const std::vector<TypeCase> cases = {
        {0, 1, {"101", "alice@example.org", "3", "-1"}},
        {1, 2, {"101"}},
        {2, 0, {}},
        {3, 3, {"101", "1", "503"}},
        {4, 6, {"202", "101", "party"}},
        {5, 7, {"202", "101", "party", "user", "sip:user@host", "called", "5"}},
        {6, 11, {"101"}},
        {7, 9, {"101", "17"}},
        {8, 8, {"101", "17"}},
        {9, 12, {"101", "17"}},
        {10, 13, {"101"}},
        {11, 14, {"101"}},
        {12, 15, {"101", "17"}},
        {13, 16, {"101", "t1", "t2", "t3"}},
        {14, 17, {"101"}},
        {15, 18, {"101", "17"}},
        {16, 0, {}},
        {17, 26, {"101", "t1", "t2", "t3"}},
        {18, 27, {"0", "707", "101", "party", "user", "sip:user@host"}},
        {19, 21, {"101", "17"}},
        {20, 10, {"101", "17"}},
        {21, 24, {"7", "some text"}},
        {22, 25, {"7", "some text"}},
        {23, 63, {"101", "-1000", "-5"}},
        {24, 22, {"101", "17"}},
        {25, 23, {"101", "party", "user", "sip:user@host", "called"}},
        {26, 19, {"101", "52"}},
        {27, 20, {"101", "202"}},
        {28, 22, {"101", "17"}},
        {29, 28, {"101", "202"}},
        {30, 64, {"1", "0.25"}},
        {31, 65, {"1", "0.25"}},
        {32, 66, {"1", "2"}},
        {33, 31, {"101", "17"}},
        {34, 32, {"101", "202", "(nil)", "404"}},
        {35, 33, {"reserved"}},
        {36, 34, {"101"}},
        {37, 35, {"101"}},
        {38, 36, {"101"}},
        {39, 37, {"101", "202"}},
        {40, 38, {"101"}},
        {41, 39, {"101", "17"}},
        {42, 40, {"101"}},
        {43, 41, {"101", "202", "303"}},
        {44, 42, {"101", "(nil)", "1", "2", "3"}},
        {45, 43, {"101", "404", "dialog-id", "2"}},
        {46, 45, {"101", "404", "2"}},
        {47, 44, {"404", "6"}},
        {48, 46, {"101", "(nil)", "34"}},
        {49, 47, {"101", "(nil)"}},
        {50, 49, {"101"}},
        {51, 55, {"101"}},
        {52, 62, {"7", "some text"}},
    };
    return cases;
}

// The recorder is a single instance shared by all tests, so it is emptied both before and after
// each one. The queue is given the table's address, which makes the table a member here: it
// outlives every queue a test creates.
class EventQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.version = 2;
        CallbackRecorder::Install(&table);
        CallbackRecorder::Instance().Clear();
    }
    void TearDown() override { CallbackRecorder::Instance().Clear(); }

    CallManagerCallbacks table{};
};

TEST_F(EventQueue, EveryMessageTypeReachesItsEntryWithItsArguments)
{
    for (const TypeCase& c : Cases()) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // Emptied for every row, because the checks below expect exactly one event and would
        // otherwise count those of earlier rows.
        CallbackRecorder::Instance().Clear();
        ApplEventQueue queue(&table);
        ASSERT_EQ(queue.PostMessage(MakeRecord(c.type)), 0);
        queue.DispatchEvents();
        auto events = CallbackRecorder::Instance().Events();
        if (c.entry == 0) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].entry, c.entry);
        EXPECT_EQ(events[0].args, c.args);
        EXPECT_EQ(queue.Size(), 0u);
    }
}

TEST_F(EventQueue, TypesBeyondTheLastAreDroppedAndFreed)
{
    ApplEventQueue queue(&table);
    // 53 is the first number after the table's last row. 0xffffffff would be -1 as a signed value
    // and could slip under an upper bound compared that way.
    for (uint32_t type : {53u, 100u, 0xffffffffu})
        queue.PostMessage(MakeRecord(type));
    queue.DispatchEvents();
    EXPECT_TRUE(CallbackRecorder::Instance().Events().empty());
}

TEST_F(EventQueue, NullRecordAndNullEventAreRefused)
{
    ApplEventQueue queue(&table);
    EXPECT_EQ(queue.PostMessage(nullptr), -1);
    EXPECT_EQ(queue.PostEvent(nullptr), -1);
    EXPECT_EQ(queue.Size(), 0u);
}

TEST_F(EventQueue, RecordsKeepTheirOrderAndTextsAreFreedAfterTheCallback)
{
    ApplEventQueue queue(&table);
    for (int i = 0; i < 5; ++i) {
        auto* r = new sMessageData_tag{};
        r->type = EVENT_ERROR;
        r->a1 = cell::Pair(i, 0);
        r->a2 = cell::Text("error " + std::to_string(i));
        queue.PostMessage(r);
    }
    queue.DispatchEvents();
    // The recorder holds strings of its own, so the arguments can still be compared after the
    // queue has freed the texts.
    auto events = CallbackRecorder::Instance().EventsOf(CM_EV_ERROR);
    ASSERT_EQ(events.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(events[i].args, (Args{std::to_string(i), "error " + std::to_string(i)}));
}

TEST_F(EventQueue, DestroyingAQueueDiscardsWhatIsLeftWithoutCallbacks)
{
    {
        ApplEventQueue queue(&table);
        for (const TypeCase& c : Cases())
            queue.PostMessage(MakeRecord(c.type));
        // Leak checking proves the texts and event objects go with the queue.
    }
    EXPECT_TRUE(CallbackRecorder::Instance().Events().empty());
}

// The counter rises in the destructor and not in Fire, so it counts deletions. Firing is seen
// separately, through the 55 in the recorder.
class CountingEvent : public vlm::IEvent {
public:
    explicit CountingEvent(int* fired) : m_fired(fired) {}
    ~CountingEvent() override { ++*m_fired; }
    long Fire(CallManagerCallbacks* callbacks) override
    {
        callbacks->OnPublicationSucceeded(55);
        return 0;
    }

private:
    int* m_fired;
};

TEST_F(EventQueue, EventObjectsFireThenAreDeleted)
{
    // Declared before the queue and so destroyed after it: an event deleted together with the
    // queue could still write to the counter.
    int deleted = 0;
    ApplEventQueue queue(&table);
    queue.PostEvent(new CountingEvent(&deleted));
    EXPECT_EQ(deleted, 0);
    queue.DispatchEvents();
    EXPECT_EQ(deleted, 1);
    auto events = CallbackRecorder::Instance().EventsOf(CM_EV_PUBLICATION_SUCCEEDED);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].args, Args{"55"});
}

// Custom events from the table: ordering across the four queues.
class CustomEvents : public EngineFixture {};

// Note and the OnError handler capture nothing, so they reach the running test's list through this
// global. Each test points it at its own local vector before anything can run.
std::vector<std::string>* g_order = nullptr;

long Note(void* data)
{
    g_order->push_back(static_cast<const char*>(data));
    return 0;
}

TEST_F(CustomEvents, RefusedBeforeStart)
{
    std::vector<std::string> order;
    g_order = &order;
    EXPECT_EQ(api.PostCustomEvent(Note, const_cast<char*>("x")), -2);
    EXPECT_EQ(Start(), 0);
    api.ProcessEvents();
    EXPECT_TRUE(order.empty()) << "a refused post never runs";
}

TEST_F(CustomEvents, RunOnceInOrderAfterTheOtherQueues)
{
    std::vector<std::string> order;
    g_order = &order;
    ASSERT_EQ(Start(), 0);
    // Empties the queues first, since anything left over from start-up could add entries to the
    // order checked below.
    api.ProcessEvents();  // whatever start-up posted
    ASSERT_EQ(api.PostCustomEvent(Note, const_cast<char*>("first")), 0);
    ASSERT_EQ(api.PostCustomEvent(Note, const_cast<char*>("second")), 0);
    ASSERT_EQ(api.PostCustomEvent(nullptr, nullptr), 0) << "a null function is accepted and never called";
    // Records on the other three queues, posted after the custom events (level meter first, SIP
    // last), still run first and in the fixed order of the queues.
    callbacks->OnError = [](int, const char* text) { g_order->push_back(text); };
    auto post = [](ApplEventQueue& queue, const char* text) {
        auto* r = new sMessageData_tag{};
        r->type = EVENT_ERROR;
        r->a2 = cell::Text(text);
        queue.PostMessage(r);
    };
    // Posted in the reverse of the expected order, so a dispatch by time of posting would give a
    // different list.
    post(Engine().levelMeter->GetEventQueue(), "level meter");
    post(Engine().iax->GetEventQueue(), "iax");
    post(Engine().sip->GetEventQueue(), "sip");

    EXPECT_TRUE(order.empty());
    api.ProcessEvents();
    EXPECT_EQ(order, (std::vector<std::string>{"sip", "iax", "level meter", "first", "second"}));
    // A second pass must add nothing: the list stays at three texts and two custom events, and the
    // null function leaves no trace.
    api.ProcessEvents();
    EXPECT_EQ(order.size(), 5u);
}

}  // namespace
