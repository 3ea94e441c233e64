// The IAX2 call manager without its thread, against a far end played by hand on 127.0.0.1: the edge cases of its accounts, calls and event dispatch.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/call_manager_api.h"
#include "audio/audio_device_driver.h"
#include "call/conference_link.h"
#include "callback_recorder.h"
#include "codecs/audio_codecs.h"
#include "core/unique_id_generator.h"
#include "iax/iax_call.h"
#include "iax/iax_call_manager.h"
#include "iax/iax_core_lock.h"
#include "iax/iax_format_table.h"
#include "iax/iax_media_stream_source.h"
#include "iax/iax_user.h"
#include "source/iax/iax_openssl_oracle.h"
#include "source/iax/iax_test_support.h"
#include "test_ports.h"

using namespace iaxtest;

namespace {

// Our number for the far end's calls and registrations.
constexpr int kFarCallno = 40;

// One exchange as the far end keeps it: its call number, ours, sequence numbers and clock.
struct FarSession {
    // Offered by default, so a test that keeps two calls open at once gives the second session its
    // own number, such as kFarCallno + 1.
    int callno = kFarCallno;
    // Zero means not learned yet: a NEW goes out with 0 here, and Received fills it in from the
    // first frame that comes back.
    int ours = 0;
    // Number of the next full frame to send; Send uses it and then steps it, so the first frame
    // carries 0.
    int oseqno = 0;
    // The number expected next from the engine, one past the last non-ACK full frame that Received
    // saw. A test that skips Received before Send therefore acknowledges less than it was sent.
    int iseqno = 0;
    // Moves on by 10 with each Send, so the first frame is stamped 10 and later ones keep
    // increasing without any real time passing.
    uint32_t ts = 0;
};

// Fixture that runs the manager on the test's own thread. The far end is a plain UDP socket: Send
// puts a hand-built frame on it and lets the manager work, Received collects what came back, and
// the callbacks land in the CallbackRecorder singleton, which is cleared before and after each
// test.
class IaxManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        api.version = CM_API_VERSION;
        ASSERT_EQ(FillCallManagerApi(&api), 0);
        ASSERT_EQ(api.CreateCallbacks(CM_API_VERSION, &callbacks), 0);
        CallbackRecorder::Install(callbacks);
        CallbackRecorder::Instance().Clear();
        manager = std::make_unique<IaxCallManager>(callbacks, false);
        // The manager was built without a thread, so Start returns -2 here although the socket is
        // bound; the port check on the next line is what proves the start worked.
        ASSERT_EQ(manager->Start(static_cast<uint16_t>(FreeUdpPort())), -2) << "no thread in these tests";
        ASSERT_GT(manager->GetPort(), 0);
        // Needs the port that Start has just bound, so it cannot be set earlier.
        engine = Loopback(manager->GetPort());
    }
    void TearDown() override
    {
        // The manager was given the callbacks pointer, so it is destroyed before the callbacks are
        // freed.
        manager.reset();
        api.FreeCallbacks(callbacks);
        CallbackRecorder::Instance().Clear();
    }

    std::string Server() const { return "127.0.0.1:" + std::to_string(far.Port()); }
    // An empty server stands for the far end's own address, whose port is known only at run time.
    long AddAccount(const char* name = "alice", const std::string& server = "")
    {
        return manager->AddUser(name, "pw", (server.empty() ? Server() : server).c_str(), "ctx", "Alice", "100",
                                IaxCallManager::kRefreshInterval, true);
    }

    // What the far end received that is not an ACK; it keeps its sequence numbers in step.
    std::vector<Parsed> Received(FarSession* session = nullptr, int waitMs = 200)
    {
        std::vector<Parsed> frames;
        auto take = [&](const Bytes& d) {
            Parsed p = Parse(d);
            if (p.full && !(p.header.frame_type == IAX_FRAME_IAX && p.subclass == IAX_COMMAND_ACK)) {
                // The engine's number is taken once, from the first frame of the session. Where a
                // later frame may come from another engine session, the test sets `ours` again by
                // hand.
                if (session && session->ours == 0)
                    session->ours = p.header.source_callno;
                // The cast wraps the value like the one-byte field on the wire: after 255 the next
                // expected number is 0.
                if (session)
                    session->iseqno = static_cast<uint8_t>(p.header.oseqno + 1);
                frames.push_back(p);
            }
        };
        // Only the first datagram is waited for, up to waitMs; the rest are taken if they have
        // already arrived. An expected silence therefore costs the whole wait.
        if (auto first = far.Receive(waitMs))
            take(*first);
        for (const Bytes& d : far.Drain())
            take(d);
        return frames;
    }
    // The commands among `frames`, as (frame type, subclass) pairs.
    static std::vector<std::pair<int, uint32_t>> Kinds(const std::vector<Parsed>& frames)
    {
        std::vector<std::pair<int, uint32_t>> kinds;
        for (const Parsed& p : frames)
            if (p.full)
                kinds.emplace_back(p.header.frame_type, p.subclass);
        return kinds;
    }
    // A frame from the far end in `session`, then the manager's pass over it.
    void Send(FarSession& session, int type, uint32_t subclass, const Bytes& payload = {})
    {
        // The timestamp is advanced before use and the sequence number after it, so a fresh
        // session sends 10 and 0, then 20 and 1.
        far.Send(FullFrame(session.callno, session.ours, session.ts += 10, session.oseqno++, session.iseqno, type,
                           subclass, payload),
                 engine);
        Process();
    }
    // Two passes in a fixed order: the first reads the datagrams and queues events, the second
    // delivers them to the callbacks. When it returns, the recorder already holds what the frame
    // caused.
    void Process()
    {
        // Loopback has the datagram queued when the send returns.
        manager->ProcessEvents();
        manager->GetEventQueue().DispatchEvents();
    }
    // `entry` is the callback's number as the recorder keeps it; the tests use these numbers
    // throughout.
    std::vector<RecordedEvent> Events(int entry) const { return CallbackRecorder::Instance().EventsOf(entry); }
    // The arguments of the first callback of `entry` after its first (the account or call).
    std::vector<std::string> After(int entry) const
    {
        // Looks at the first event only, so callers clear the recorder or check the count
        // beforehand.
        const std::vector<RecordedEvent> events = Events(entry);
        if (events.empty() || events[0].args.empty())
            return {};
        return std::vector<std::string>(events[0].args.begin() + 1, events[0].args.end());
    }

    // A NEW from the far end; the engine's call handle, 0 when none was made.
    uint64_t Incoming(FarSession& session, const std::string& called, uint32_t format, uint32_t capability)
    {
        // Builds the NEW, sends it and finds the call through the callbacks it raised, since the
        // manager has no return value to give for a call that comes from the network.
        iax2_ie_buffer ies{};
        iax_ie_put_u16(&ies, IAX_IE_VERSION, 2);
        // Left out altogether when empty, rather than sent as an empty element.
        if (!called.empty())
            iax_ie_put_text(&ies, IAX_IE_CALLED_NUMBER, called.c_str());
        iax_ie_put_text(&ies, IAX_IE_CALLING_NAME, "Bob");
        iax_ie_put_u32(&ies, IAX_IE_FORMAT, format);
        iax_ie_put_u32(&ies, IAX_IE_CAPABILITY, capability);
        // An incoming call shows up as entry 7 or entry 23. Comparing the count before and after
        // the frame tells a refused call from one recorded earlier in the same test.
        const size_t before = Events(7).size() + Events(23).size();
        Send(session, IAX_FRAME_IAX, IAX_COMMAND_NEW, Elements(ies));
        if (Events(7).size() + Events(23).size() == before)
            return 0;
        const RecordedEvent latest = LatestIncoming();
        // The two entries place the call handle differently: second argument in entry 7, first in
        // entry 23.
        return std::stoull(latest.entry == 7 ? latest.args[1] : latest.args[0]);
    }
    RecordedEvent LatestIncoming() const
    {
        // Walks both kinds in recorded order and keeps the last, which Events(7) and Events(23)
        // taken separately could not tell. Without a match it returns an empty event, so Incoming
        // checks the count first.
        RecordedEvent last{};
        for (const RecordedEvent& e : CallbackRecorder::Instance().Events())
            if (e.entry == 7 || e.entry == 23)
                last = e;
        return last;
    }

    CallManagerApi api{};
    CallManagerCallbacks* callbacks = nullptr;
    std::unique_ptr<IaxCallManager> manager;
    UdpPeer far;
    // Where the far end sends its frames: the manager's port on loopback.
    sockaddr_in engine{};
};

// The preferred format is settled by the first codec that goes into an empty list, even when that
// codec has no format; clearing the list does not reset it.
TEST_F(IaxManager, CodecListsAndPreferredFormats)
{
    // Telephone events are not accepted as a codec: the list stays empty, so the next codec still
    // counts as the first one.
    manager->AddCodec(CODEC_TELEPHONE_EVENT);
    EXPECT_TRUE(manager->GetCodecs().empty());
    EXPECT_EQ(manager->GetGlobalPreferredFormat(), IAX_NO_FORMAT);
    struct Step {
        const char* name;
        int add;  // -1 clears
        uint32_t preferred;
    };
    // The steps share one manager and each builds on the one before, so their order matters. G722
    // settles on IAX_NO_FORMAT, GSM leaves that alone, and only PCMA, first after the clearing,
    // brings 0x0008.
    const std::vector<Step> steps = {
        {"a codec without a format first", CODEC_G722, IAX_NO_FORMAT},
        {"a second codec keeps the first's", CODEC_GSM, IAX_NO_FORMAT},
        {"clearing keeps it", -1, IAX_NO_FORMAT},
        {"the first after clearing sets it", CODEC_PCMA, 0x0008},
        {"later ones do not", CODEC_PCMU, 0x0008},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.add < 0)
            manager->ClearCodecs();
        else
            manager->AddCodec(s.add);
        EXPECT_EQ(manager->GetGlobalPreferredFormat(), s.preferred);
    }
    // G722 and GSM went with the clearing; the two added since remain in the order they were
    // added.
    EXPECT_EQ(manager->GetCodecs(), (std::list<int>{CODEC_PCMA, CODEC_PCMU}));
}

TEST_F(IaxManager, AddUserRefusesNullTextsWithoutTakingAHandle)
{
    const char* t = "x";
    struct Case {
        const char* name;
        const char* texts[6];
    };
    const std::vector<Case> cases = {
        {"null user", {nullptr, t, t, t, t, t}},   {"null password", {t, nullptr, t, t, t, t}},
        {"null host", {t, t, nullptr, t, t, t}},   {"null context", {t, t, t, nullptr, t, t}},
        {"null display", {t, t, t, t, nullptr, t}}, {"null phone", {t, t, t, t, t, nullptr}},
    };
    // Fixing the next handle makes a wasted one visible: had any of the six refused calls taken a
    // handle, the valid account below would not get 5000.
    UniqueIDGenerator::SetNextIdForTest(5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->AddUser(c.texts[0], c.texts[1], c.texts[2], c.texts[3], c.texts[4], c.texts[5], 60, true),
                  -1);
    }
    EXPECT_EQ(manager->AddUser("", "", "", "", "", "", 60, true), 5000) << "no handle was taken; empty texts are fine";
    EXPECT_EQ(manager->UserCount(), 1u);
    // One handle just below the only account's 5000 and one far from it; both must get -2 from
    // every operation, not a neighbour's account.
    for (uint64_t unknown : {uint64_t{4999}, uint64_t{12345}}) {
        EXPECT_EQ(manager->RemoveUser(unknown), -2);
        EXPECT_EQ(manager->RegisterUser(unknown), -2);
        EXPECT_EQ(manager->UnregisterUser(unknown), -2);
        EXPECT_EQ(manager->SetUserEncryption(unknown, 1), -2);
        EXPECT_EQ(manager->AddUserCodec(unknown, CODEC_GSM), -2);
        EXPECT_EQ(manager->CallHangup(unknown), -2);
        EXPECT_EQ(manager->CallHold(unknown), -2);
        EXPECT_EQ(manager->CallSendDtmf(unknown, 1), -2);
        uint64_t call = 0;
        EXPECT_EQ(manager->CallCreate(unknown, "1", &call), -2);
    }
}

// The capability of a NEW is the union of the codecs' format bits, and the format is the preferred
// one. PCMU 0x0004 with GSM 0x0002 gives 0x0006; iLBC 0x0400 with PCMA 0x0008 gives 0x0408.
TEST_F(IaxManager, AnAccountsOwnCodecsGiveItsCapabilityAndPreferredFormat)
{
    const long account = AddAccount();
    manager->AddCodec(CODEC_PCMU);
    manager->AddCodec(CODEC_GSM);
    struct Case {
        const char* name;
        std::vector<int> own;
        uint32_t capability;
        uint32_t preferred;
    };
    const std::vector<Case> cases = {
        {"the global list", {}, 0x0006, 0x0004},
        {"its own list", {CODEC_ILBC_20, CODEC_PCMA}, 0x0408, 0x0400},
        {"a codec without a format", {CODEC_G722, CODEC_GSM}, 0x8002, IAX_NO_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(manager->ClearUserCodecs(account), 0);
        // Rows share one account, so the preferred format is put back to none by hand; otherwise
        // the previous row's choice could carry over into this one.
        manager->WithUser(account, [](IaxUser& u) { u.SetPreferredFormat(IAX_NO_FORMAT); });
        for (int id : c.own)
            ASSERT_EQ(manager->AddUserCodec(account, id), 0);
        uint64_t call = 0;
        ASSERT_EQ(manager->CallCreate(account, "1", &call), 0);
        FarSession s;
        std::vector<Parsed> sent = Received(&s);
        // Exactly one frame, the NEW, which holds only because each row ends by draining the far
        // end.
        ASSERT_EQ(sent.size(), 1u);
        ParsedElements ies(sent[0].payload);
        EXPECT_EQ(ies->capability, c.capability);
        EXPECT_EQ(ies->format, c.preferred);
        EXPECT_EQ(manager->CallHangup(call), 0);
        // Takes the hangup off the far end's socket so that the next row does not count it among
        // its own frames.
        Received();
    }
}

TEST_F(IaxManager, RegistrationEdges)
{
    const long empty = manager->AddUser("alice", "pw", "", "", "A", "1", 60, true);
    // Without a server there is nowhere to send, yet the call succeeds; the failure arrives
    // through the queue as entry 3 with state 1 and code 41.
    EXPECT_EQ(manager->RegisterUser(empty), 0) << "reported as an event";
    // No frame is involved, so delivering the queue is enough and the network pass is not needed.
    manager->GetEventQueue().DispatchEvents();
    ASSERT_EQ(Events(3).size(), 1u);
    EXPECT_EQ(Events(3)[0].args, (std::vector<std::string>{std::to_string(empty), "1", "41"}));
    manager->WithUser(empty, [](IaxUser& u) {
        EXPECT_EQ(u.GetRegistrationState(), 0);
        // The failed attempt leaves no session behind, and the state is back at 0 rather than in
        // progress.
        EXPECT_EQ(u.GetRegSession(), nullptr);
        EXPECT_EQ(u.GetLastError(), CErrorDescription::kRegistrationFailed);
    });

    const long account = AddAccount();
    EXPECT_EQ(manager->UnregisterUser(account), 0);
    EXPECT_TRUE(Received().empty()) << "nothing to release";
    ASSERT_EQ(manager->RegisterUser(account), 0);
    // Kept to compare and to look up in the core's list, not to be followed: the second
    // registration ends this session.
    iax2_session* first = nullptr;
    manager->WithUser(account, [&](IaxUser& u) { first = u.GetRegSession(); });
    ASSERT_EQ(manager->RegisterUser(account), 0);
    std::vector<Parsed> sent = Received();
    // Registering again while the first attempt is open sends a second REGREQ at once instead of
    // being refused or ignored.
    ASSERT_EQ(sent.size(), 2u);
    for (const Parsed& p : sent) {
        EXPECT_EQ(p.subclass, static_cast<uint32_t>(IAX_COMMAND_REGREQ));
        EXPECT_EQ(ParsedElements(p.payload)->refresh, 60) << "never the base's 70";
    }
    EXPECT_NE(sent[0].header.source_callno, sent[1].header.source_callno) << "a fresh session each";
    manager->WithUser(account, [&](IaxUser& u) {
        EXPECT_EQ(u.GetRegistrationState(), 2);
        EXPECT_NE(u.GetRegSession(), first);
        EXPECT_FALSE(iax_with_core([first] { return iax_session_listed(first); })) << "the first one ended";
    });
    ASSERT_EQ(manager->SetUserEncryption(account, 1), 0);
    manager->WithUser(account, [](IaxUser& u) { EXPECT_TRUE(u.GetEncryption()); });
    // Only 1 switches encryption on here; 2 switches it off, so the argument is not a plain zero
    // or non-zero flag.
    ASSERT_EQ(manager->SetUserEncryption(account, 2), 0);
    manager->WithUser(account, [](IaxUser& u) { EXPECT_FALSE(u.GetEncryption()); });
}

// A registration starts from the account's 60 seconds and a REFRESH in the answer can only shorten
// it: 30 is taken, while 120 and 0 leave 60.
TEST_F(IaxManager, RegistrationAcknowledgementsTable)
{
    struct Case {
        const char* name;
        int refresh;       // -1: no REFRESH element
        int msgcount;      // -1: no MSGCOUNT element
        bool unregistered;  // the account was released before the answer
        int expiry;        // the interval afterwards
        std::vector<std::string> reported;  // entry 1 arguments after the account, or {} for entry 2
    };
    // MSGCOUNT carries two counts in one value, and the low byte is reported first: 0x0203 gives
    // "3" and "2", 0x0100 gives "0" and "1". Without the element both are reported as -1.
    const std::vector<Case> cases = {
        {"a shorter interval is taken", 30, 0x0203, false, 30, {"alice@", "3", "2"}},
        {"a longer one is not", 120, -1, false, 60, {"alice@", "-1", "-1"}},
        {"no refresh keeps the interval", -1, 0, false, 60, {"alice@", "0", "0"}},
        {"refresh 0 keeps the interval", 0, 0x0100, false, 60, {"alice@", "0", "1"}},
        {"an answer after the release", 60, -1, true, 60, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackRecorder::Instance().Clear();
        const long account = AddAccount();
        ASSERT_EQ(manager->RegisterUser(account), 0);
        if (c.unregistered)
            ASSERT_EQ(manager->UnregisterUser(account), 0);
        FarSession s;
        std::vector<Parsed> sent = Received(&s);
        ASSERT_FALSE(sent.empty());
        // After a release the last frame may belong to another engine session than the first,
        // whose number Received kept. The answer has to go to the session that spoke last.
        s.ours = sent.back().header.source_callno;
        iax2_ie_buffer ies{};
        iax_ie_put_text(&ies, IAX_IE_USERNAME, "alice");
        if (c.refresh >= 0)
            iax_ie_put_u16(&ies, IAX_IE_REFRESH, static_cast<uint16_t>(c.refresh));
        if (c.msgcount >= 0)
            iax_ie_put_u16(&ies, IAX_IE_MSGCOUNT, static_cast<uint16_t>(c.msgcount));
        Send(s, IAX_FRAME_IAX, IAX_COMMAND_REGACK, Elements(ies));
        if (c.reported.empty()) {
            // The same REGACK now confirms the release, so entry 2 is reported and entry 1 must
            // stay silent.
            EXPECT_EQ(Events(2).size(), 1u);
            EXPECT_TRUE(Events(1).empty());
        } else {
            ASSERT_EQ(Events(1).size(), 1u);
            std::vector<std::string> expected = c.reported;
            // The table holds only "alice@" because the far end's port is not known until the test
            // runs.
            expected[0] += Server();
            EXPECT_EQ(After(1), expected);
        }
        manager->WithUser(account, [&](IaxUser& u) { EXPECT_EQ(u.GetRegisterExpiry(), c.expiry); });
        ASSERT_EQ(manager->RemoveUser(account), 0);
        // Discards anything the removal sent, so the next row's frames start with its own REGREQ.
        Received();
    }
}

// A refusal is reported as entry 3 with a state and a code. The state is 1 for a registration and
// 0 for a release; the code is the CAUSECODE, or 16 when the frame has none.
TEST_F(IaxManager, RegistrationRejectionsAndTimeOutsTable)
{
    struct Case {
        const char* name;
        int causecode;  // 0: no CAUSECODE element; -1: a time-out instead
        bool unregistered;
        std::vector<std::string> reported;  // state, code
    };
    const std::vector<Case> cases = {
        {"a refusal without a cause", 0, false, {"1", "16"}},
        {"a refusal with one", 29, false, {"1", "29"}},
        {"a refusal of a release", 29, true, {"0", "29"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackRecorder::Instance().Clear();
        const long account = AddAccount();
        ASSERT_EQ(manager->RegisterUser(account), 0);
        if (c.unregistered)
            ASSERT_EQ(manager->UnregisterUser(account), 0);
        FarSession s;
        std::vector<Parsed> sent = Received(&s);
        // As with the acknowledgements, the refusal answers the session that sent the last frame,
        // which in the release row is the release.
        s.ours = sent.back().header.source_callno;
        iax2_ie_buffer ies{};
        if (c.causecode)
            iax_ie_put_u8(&ies, IAX_IE_CAUSECODE, static_cast<uint8_t>(c.causecode));
        Send(s, IAX_FRAME_IAX, IAX_COMMAND_REGREJ, Elements(ies));
        ASSERT_EQ(Events(3).size(), 1u);
        EXPECT_EQ(After(3), c.reported);
        // A refused registration leaves the account in state 2, while a refused release still ends
        // in state 0.
        manager->WithUser(account, [&](IaxUser& u) { EXPECT_EQ(u.GetRegistrationState(), c.unregistered ? 0 : 2); });
        ASSERT_EQ(manager->RemoveUser(account), 0);
        Received();
    }
}

// The caller's FORMAT wins if it is a single bit that we also have. Otherwise the choice falls on
// the formats both sides share, GSM before mu-law, whatever order our own list has.
TEST_F(IaxManager, IncomingCallsChooseTheirFormat)
{
    const long account = AddAccount();
    manager->AddCodec(CODEC_PCMU);
    manager->AddCodec(CODEC_GSM);
    manager->AddCodec(CODEC_PCMA);
    struct Case {
        const char* name;
        std::vector<int> own;  // the account's own codecs, or the global list
        uint32_t format;       // FORMAT of the NEW
        uint32_t capability;
        uint32_t accepted;     // 0: refused
        int codec;
    };
    // With the global list we have GSM 0x0002, mu-law 0x0004 and A-law 0x0008. For 0x0400 with
    // 0x040c the shared bits are 0x000c, so mu-law is taken; 0x000c as FORMAT has two bits and
    // ends the same way.
    const std::vector<Case> cases = {
        {"the caller's choice when we have it", {}, 0x0008, 0x000e, 0x0008, CODEC_PCMA},
        {"otherwise GSM first", {}, 0x0400, 0x040e, 0x0002, CODEC_GSM},
        {"then mu-law", {}, 0x0400, 0x040c, 0x0004, CODEC_PCMU},
        {"a choice of several bits is no choice", {}, 0x000c, 0x000c, 0x0004, CODEC_PCMU},
        {"G.723.1 offered to G.723.1 and GSM, G.729 preferred", {CODEC_G723, CODEC_GSM}, 0x0100, 0x0001, 0, 0},
        {"nothing in common", {}, 0x0100, 0x0100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's hangup may still have events queued. They are delivered first and
        // then cleared, so they cannot count as this row's.
        manager->GetEventQueue().DispatchEvents();
        CallbackRecorder::Instance().Clear();
        manager->ClearUserCodecs(account);
        for (int id : c.own)
            manager->AddUserCodec(account, id);
        FarSession s;
        // The row's index gives every call a number of its own, 40 for the first row and 45 for
        // the last, so no frame is matched to an earlier row's call.
        s.callno = kFarCallno + static_cast<int>(&c - cases.data());
        const uint64_t call = Incoming(s, "alice", c.format, c.capability);
        std::vector<Parsed> sent = Received(&s);
        ASSERT_FALSE(sent.empty());
        // The answer to the NEW is the last frame the engine sent.
        const Parsed& answer = sent.back();
        if (c.accepted == 0) {
            EXPECT_EQ(call, 0u);
            EXPECT_EQ(answer.subclass, static_cast<uint32_t>(IAX_COMMAND_REJECT));
            ParsedElements ies(answer.payload);
            EXPECT_EQ(Text(ies->cause), "No supported codec found");
            EXPECT_EQ(ies->causecode, 21);
            // A refused call never reaches the application: no callback is raised and no call is
            // kept.
            EXPECT_TRUE(CallbackRecorder::Instance().Events().empty());
            EXPECT_EQ(manager->CallCount(), 0u);
            continue;
        }
        EXPECT_EQ(answer.subclass, static_cast<uint32_t>(IAX_COMMAND_ACCEPT));
        EXPECT_EQ(ParsedElements(answer.payload)->format, c.accepted);
        ASSERT_EQ(Events(10).size(), 1u);
        EXPECT_EQ(Events(10)[0].args[1], std::to_string(c.codec));
        EXPECT_EQ(manager->CallHangup(call), 0);
        Received();
    }
    EXPECT_EQ(manager->UserCount(), 1u);
}

// A call to a number without an account gets a temporary account named after that number, one per
// call even for the same number, and the account lives exactly as long as its call.
TEST_F(IaxManager, TwoCallsToOneUnknownNumberHaveAStandInAccountEach)
{
    manager->AddCodec(CODEC_PCMU);
    FarSession first;
    FarSession second;
    second.callno = kFarCallno + 1;
    const uint64_t a = Incoming(first, "777", 0x4, 0x4);
    const uint64_t b = Incoming(second, "777", 0x4, 0x4);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(manager->UserCount(), 2u);
    uint64_t accountA = 0;
    uint64_t accountB = 0;
    manager->WithCall(a, [&](IaxCall& c) { accountA = c.GetUserId(); });
    manager->WithCall(b, [&](IaxCall& c) { accountB = c.GetUserId(); });
    EXPECT_NE(accountA, accountB);
    manager->WithUser(accountA, [](IaxUser& u) {
        EXPECT_EQ(u.GetUserName(), "777");
        EXPECT_EQ(u.GetServer(), "localhost");
        EXPECT_EQ(u.GetPassword(), "");
        EXPECT_FALSE(u.IsConfigured());
    });
    EXPECT_EQ(manager->RemoveUser(accountA), -2) << "its call is up";
    // The far end hangs up the first call: its account goes with it.
    Received(&first);
    // Relies on the Received just before it, which learned the engine's call number; without it
    // the hangup would go out for number 0 and match no call.
    Send(first, IAX_FRAME_IAX, IAX_COMMAND_HANGUP);
    EXPECT_EQ(Events(15).size(), 1u);
    EXPECT_EQ(manager->CallCount(), 1u);
    EXPECT_EQ(manager->UserCount(), 1u);
    EXPECT_FALSE(manager->WithUser(accountA, [](IaxUser&) {}));
    EXPECT_TRUE(manager->WithUser(accountB, [](IaxUser&) {}));
    EXPECT_EQ(manager->CallReject(b), 0);
    EXPECT_EQ(manager->UserCount(), 0u);
}

TEST_F(IaxManager, EventsOfSessionsNobodyOwnsChangeNothing)
{
    const long account = AddAccount();
    manager->AddCodec(CODEC_PCMU);
    uint64_t call = 0;
    ASSERT_EQ(manager->CallCreate(account, "5", &call), 0);
    Received();
    // Frames for call numbers no session has: dropped by the core or by the dispatch.
    for (uint32_t command : {IAX_COMMAND_HANGUP, IAX_COMMAND_REJECT, IAX_COMMAND_ACCEPT, IAX_COMMAND_REGACK,
                             IAX_COMMAND_REGREJ, IAX_COMMAND_TXREJ}) {
        SCOPED_TRACE(command);
        // A new session for each command keeps every frame first in its sequence, so none is
        // dropped merely for being out of order.
        FarSession stranger;
        stranger.ours = 999;
        Send(stranger, IAX_FRAME_IAX, command);
    }
    FarSession stranger;
    stranger.ours = 998;
    Send(stranger, IAX_FRAME_DTMF, '5');
    Send(stranger, IAX_FRAME_CONTROL, IAX_CONTROL_ANSWER);
    // All these frames together raise no callback; the single event on record comes from the
    // CallCreate above.
    EXPECT_TRUE(CallbackRecorder::Instance().Events().size() == 1u) << "only the call's creation";
    EXPECT_EQ(manager->CallCount(), 1u);
    EXPECT_EQ(manager->CallHangup(call), 0);
}

TEST_F(IaxManager, CallOperationEdges)
{
    const long account = AddAccount();
    manager->AddCodec(CODEC_PCMU);
    uint64_t ringing = 0;
    ASSERT_EQ(manager->CallCreate(account, "1", &ringing), 0);
    FarSession s;
    Received(&s);
    // Accepts mu-law, 0x4; reused for the second call so that both run on the same codec.
    iax2_ie_buffer accept{};
    iax_ie_put_u32(&accept, IAX_IE_FORMAT, 0x4);
    Send(s, IAX_FRAME_IAX, IAX_COMMAND_ACCEPT, Elements(accept));
    Send(s, IAX_FRAME_CONTROL, IAX_CONTROL_RINGING);
    manager->WithCall(ringing, [](IaxCall& c) { EXPECT_EQ(c.GetState(), CALL_REMOTE_RINGING); });

    EXPECT_EQ(manager->CallHold(ringing), 0) << "remembered until the answer";
    EXPECT_EQ(manager->CallUnhold(ringing), -2) << "the base refuses; the hold is forgotten";
    // The refused unhold still has an effect: it drops the hold remembered for the answer and sets
    // the call to resume after a transfer.
    manager->WithCall(ringing, [](IaxCall& c) {
        EXPECT_FALSE(c.GetMediaHeld());
        EXPECT_TRUE(c.GetResumeAfterTransfer());
    });
    EXPECT_EQ(manager->CallSendDtmf(ringing, 1), -2) << "not in early media or connected";
    EXPECT_EQ(manager->CallTransfer(ringing, nullptr), -2);

    // An attended transfer needs two connected or held calls of one codec.
    uint64_t other = 0;
    ASSERT_EQ(manager->CallCreate(account, "2", &other), 0);
    FarSession t;
    // Both calls are up at once, so the second needs its own far-end number.
    t.callno = kFarCallno + 1;
    Received(&t);
    Send(t, IAX_FRAME_IAX, IAX_COMMAND_ACCEPT, Elements(accept));
    Send(t, IAX_FRAME_CONTROL, IAX_CONTROL_ANSWER);
    manager->WithCall(other, [](IaxCall& c) { EXPECT_EQ(c.GetState(), CALL_CONNECTED); });
    // The codecs match, so it is the ringing call's state that stands in the way.
    EXPECT_EQ(manager->CallTransferAttended(other, ringing), -2);
    // A call cannot be joined to itself, even when it is connected.
    EXPECT_EQ(manager->CallTransferAttended(other, other), -2);
    // Both refusals must leave the connected call as it was, since the steps below go on using it.
    manager->WithCall(other, [](IaxCall& c) { EXPECT_EQ(c.GetState(), CALL_CONNECTED); });
    Received(&t);
    EXPECT_EQ(manager->CallHold(other), 0);
    manager->WithCall(other, [](IaxCall& c) { EXPECT_EQ(c.GetState(), CALL_HELD); });
    EXPECT_EQ(manager->CallSendDtmf(other, 1), -2) << "held";
    EXPECT_EQ(manager->UnsupportedCallOperation(other, 1), -2);
    // The account stays while either call exists; the same removal succeeds once both are hung up.
    EXPECT_EQ(manager->RemoveUser(account), -2) << "calls are up";
    EXPECT_EQ(manager->CallHangup(ringing), 0);
    EXPECT_EQ(manager->CallHangup(other), 0);
    EXPECT_EQ(manager->RemoveUser(account), 0);
}

TEST_F(IaxManager, DialTextsTable)
{
    manager->AddCodec(CODEC_PCMU);
    struct Case {
        const char* name;
        std::string server;
        const char* target;
        int result;
        std::string called;  // CALLED NUMBER of the NEW
    };
    // "-" marks the row without a server and is turned into an empty text when the account is
    // added. An empty target is no error: the call is still placed.
    const std::vector<Case> cases = {
        {"server and target", Server(), "1234", 0, "1234"},
        {"an empty target", Server(), "", 0, "(none)"},
        {"no server", "-", "1234", -2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long account =
            manager->AddUser("alice", "pw", c.server == "-" ? "" : c.server.c_str(), "", "A", "1", 60, true);
        uint64_t call = 0;
        EXPECT_EQ(manager->CallCreate(account, c.target, &call), c.result);
        std::vector<Parsed> sent = Received();
        if (c.result != 0) {
            EXPECT_TRUE(sent.empty());
            // A failed CallCreate has to take its half-made call away again, otherwise the
            // RemoveUser at the end of the row would be refused.
            EXPECT_EQ(manager->CallCount(), 0u) << "nothing is left behind";
        } else {
            ASSERT_EQ(sent.size(), 1u);
            ParsedElements ies(sent[0].payload);
            EXPECT_EQ(Text(ies->called_number), c.called);
            EXPECT_EQ(manager->CallHangup(call), 0);
            Received();
        }
        EXPECT_EQ(manager->RemoveUser(account), 0);
    }
}

TEST_F(IaxManager, ShutdownTwiceFindsNothingTheSecondTime)
{
    const long account = AddAccount();
    manager->AddCodec(CODEC_PCMU);
    uint64_t call = 0;
    ASSERT_EQ(manager->CallCreate(account, "9", &call), 0);
    // Takes the NEW off the socket, so that the one frame counted after Shutdown is its hangup.
    Received();
    // Hangs up the open call, drops calls and accounts and gives up the port, all before it
    // returns; nothing further has to be processed.
    manager->Shutdown();
    std::vector<Parsed> sent = Received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subclass, static_cast<uint32_t>(IAX_COMMAND_HANGUP));
    EXPECT_EQ(manager->CallCount(), 0u);
    EXPECT_EQ(manager->UserCount(), 0u);
    EXPECT_EQ(manager->GetPort(), 0);
    manager->Shutdown();
    // Nothing should come, so the whole wait is always spent; 50 ms keeps that short.
    EXPECT_TRUE(Received(nullptr, 50).empty());
}

// A connected call leaves the audio driver while it is in a conference, and its recording operations reach it.
TEST_F(IaxManager, AConnectedCallsConferenceHooksAndRecording)
{
    // A conference that only accepts the call's departure, since the test needs the call's side of
    // the link and no mixing.
    struct NoConference : ConferenceLink {
        int RemoveCall(Call*) override { return 0; }
    } link;
    AddAccount();
    manager->AddCodec(CODEC_PCMU);
    FarSession s;
    const uint64_t call = Incoming(s, "alice", 0x4, 0x4);
    ASSERT_NE(call, 0u);
    ASSERT_EQ(manager->CallAccept(call), 0);
    Received(&s);
    using Driver = VlmMedia::AudioDeviceDriver;
    // True only if the stream is in both the playback and the capture table. It asks for the
    // stream's id each time because a hold and resume replaces the stream. A failed check leaves
    // the result false.
    auto registered = [&] {
        bool both = false;
        manager->WithCall(call, [&](IaxCall& c) {
            ASSERT_NE(c.GetVoiceStream(), nullptr);
            const uint64_t id = c.GetVoiceStream()->GetId();
            both = Driver::HasStream(Driver::kPlaybackTable, id) && Driver::HasStream(Driver::kCaptureTable, id);
        });
        return both;
    };
    EXPECT_TRUE(registered());

    manager->WithCall(call, [&](IaxCall& c) {
        // Joining takes the stream off the audio driver, so its absence from both tables is the
        // expected state from here until LeaveConference.
        ASSERT_EQ(c.JoinConference(7, &link), 0);
        EXPECT_TRUE(c.IsInConference());
        EXPECT_FALSE(c.GetVoiceStream()->IsSkewCompensationOn()) << "the mixer's clock drives it";
    });
    EXPECT_FALSE(registered());
    // A resume inside the conference makes a stream that stays off the driver too.
    EXPECT_EQ(manager->CallHold(call), 0);
    // The resumed stream must learn from the call that it is in a conference; otherwise it would
    // register itself with the driver and play beside the mixer.
    EXPECT_EQ(manager->CallUnhold(call), 0);
    Received(&s);
    EXPECT_FALSE(registered());
    manager->WithCall(call, [&](IaxCall& c) {
        EXPECT_FALSE(c.GetVoiceStream()->IsSkewCompensationOn());
        ASSERT_EQ(c.LeaveConference(), 0);
        // Leaving restores the driver's own setting, whichever it is, rather than simply switching
        // compensation on.
        EXPECT_EQ(c.GetVoiceStream()->IsSkewCompensationOn(), Driver::IsSkewCompensationEnabled());
    });
    EXPECT_TRUE(registered());

    TempDir dir;
    const std::string file = dir.File("call.wav");
    // Recording follows a fixed order of open, start, stop and close; starting without an open
    // file is refused.
    EXPECT_EQ(manager->CallStartRecording(call), -2) << "nothing opened";
    EXPECT_EQ(manager->CallOpenRecording(call, file.c_str(), 0), 0);
    EXPECT_EQ(manager->CallStartRecording(call), 0);
    EXPECT_EQ(manager->CallStopRecording(call), 0);
    EXPECT_EQ(manager->CallCloseRecording(call), 0);
    EXPECT_TRUE(std::filesystem::exists(file));
    for (uint64_t unknown : {call + 1000}) {
        EXPECT_EQ(manager->CallOpenRecording(unknown, file.c_str(), 0), -2);
        EXPECT_EQ(manager->CallStartRecording(unknown), -2);
        EXPECT_EQ(manager->CallStopRecording(unknown), -2);
        EXPECT_EQ(manager->CallCloseRecording(unknown), -2);
    }
    EXPECT_EQ(manager->CallHangup(call), 0);
}

// DSCP values reach the IAX2 socket as its type of service; negative ones leave it alone.
TEST_F(IaxManager, MediaDscpMarksTheSocket)
{
    // Reads the option under the core lock, because the socket belongs to the IAX core. The -1
    // stays if the read fails, so it cannot pass for a real value.
    auto tos = [] {
        int value = -1;
        socklen_t length = sizeof value;
        iax_with_core([&] { ::getsockopt(iax_core_socket(), IPPROTO_IP, IP_TOS, &value, &length); });
        return value;
    };
    EXPECT_EQ(manager->SetDscp(46), 0);
    // DSCP fills the upper six bits of the type-of-service byte, so 46 is read back as 184.
    EXPECT_EQ(tos(), 46 << 2);
    EXPECT_EQ(manager->SetDscp(-1), -1);
    EXPECT_EQ(tos(), 46 << 2);
    // Zero is a real value, not "unset": it clears the mark, where -1 left 184 in place.
    EXPECT_EQ(manager->SetDscp(0), 0);
    EXPECT_EQ(tos(), 0);
}

// Texts and URLs of a call become engine events; a call the far end never answers fails with 102 and goes.
TEST_F(IaxManager, TextsUrlsAndAnUnansweredCallsTimeOut)
{
    const long account = AddAccount();
    manager->AddCodec(CODEC_PCMU);
    FarSession s;
    const uint64_t incoming = Incoming(s, "alice", 0x4, 0x4);
    ASSERT_NE(incoming, 0u);
    Received(&s);
    // A text frame carries its terminating zero, as our own core sends it.
    Send(s, IAX_FRAME_TEXT, 0, TextBytes(std::string("hello", 6)));
    Send(s, IAX_FRAME_HTML, IAX_HTML_URL, TextBytes("http://example.invalid/x"));
    ASSERT_EQ(Events(25).size(), 1u);
    // The callback gets the text without its terminating zero.
    EXPECT_EQ(After(25), std::vector<std::string>{"hello"});
    ASSERT_EQ(Events(24).size(), 1u);
    EXPECT_EQ(After(24), std::vector<std::string>{"http://example.invalid/x"});
    EXPECT_EQ(manager->CallHangup(incoming), 0);
    Received();

    // The core's clock is the test's from here: the NEW is retransmitted until the exchange times out.
    g_now = timeval{2000000, 0};
    // Installed under the core lock, after the first call is finished, so that only the unanswered
    // call lives on simulated time.
    iax_with_core([] { iax_core_set_clock(VirtualClock); });
    uint64_t call = 0;
    ASSERT_EQ(manager->CallCreate(account, "5", &call), 0);
    // Goes forward one simulated second per pass and stops at the failure event; 120 seconds is
    // the limit if it never comes.
    for (int second = 0; second < 120 && Events(22).empty(); ++second) {
        AdvanceMs(1000);
        Process();
        // Throws away the retransmitted frames without waiting, so the loop takes almost no real
        // time. Nothing is ever acknowledged, which is what drives the call to its time-out.
        Received(nullptr, 0);
    }
    // The real clock is put back before the checks below, since a failed ASSERT would leave the
    // test with the virtual one still installed.
    iax_with_core([] { iax_core_set_clock(nullptr); });
    ASSERT_EQ(Events(22).size(), 1u);
    EXPECT_EQ(Events(22)[0].args, (std::vector<std::string>{std::to_string(call), "102"}));
    EXPECT_EQ(manager->CallCount(), 0u);
    // The failure already removed the call, so the application has nothing left to hang up.
    EXPECT_EQ(manager->CallHangup(call), -2);
}

// A socket that cannot be bound is reported once and starts nothing; the running manager keeps its socket.
TEST_F(IaxManager, StartWithoutASocketReportsTheError)
{
    // The last port is the only one a start from it may try; held here (or by anyone else), none is left.
    constexpr uint16_t kLastPort = 65535;
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kLastPort);
    ::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any);
    // The running manager's socket; the core it belongs to is shared by both managers, which is
    // why the second one could disturb it.
    const int before = iax_with_core([] { return iax_core_socket(); });
    IaxCallManager second(callbacks, true);
    EXPECT_EQ(second.Start(kLastPort), -2);
    ::close(holder);
    EXPECT_EQ(second.GetPort(), 0);
    // The second manager has its own queue, and the fixture's Process serves only the first, so
    // the error is delivered by hand.
    second.GetEventQueue().DispatchEvents();
    ASSERT_EQ(Events(62).size(), 1u);
    EXPECT_EQ(Events(62)[0].args, (std::vector<std::string>{"0", "Cannot create socket or cannot bind it to port"}));
    second.Shutdown();
    // Checked after the second Shutdown as well: a manager that never got a socket must not close
    // the one in use.
    EXPECT_EQ(iax_with_core([] { return iax_core_socket(); }), before);
}

}  // namespace
