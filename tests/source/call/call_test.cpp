// The call state machine: every (state, transition) pair, the codec object's
// life, conference membership, recordings and the fields a new call starts with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/file_media_stream_source.h"
#include "call/call.h"
#include "call/conference_link.h"
#include "call/user.h"
#include "codecs/audio_codecs.h"
#include "read_file.h"
#include "test_ports.h"

namespace {

// Exposes the media switch so a test can start from either setting.
class TestCall : public Call {
public:
    using Call::Call;
    using Call::SetMedia;
};

// Records what the call asks of its conference.
class RecordingConference : public ConferenceLink {
public:
    // The result is fixed up front, so a test can check that Hangup hands on what its conference
    // answered, success or refusal.
    explicit RecordingConference(int result) : m_result(result) {}
    int RemoveCall(Call* call) override
    {
        // The handle is kept and not the pointer, because a test reads this list after the call
        // has been destroyed.
        removed.push_back(call->GetHandle());
        // The conference clears the membership itself. Without this line the call would still
        // count as a member after Hangup.
        call->LeaveConference();
        return m_result;
    }
    std::vector<uint64_t> removed;

private:
    int m_result;
};

// Bit s stands for state s, so States({0, 1, 3}) is 1 + 2 + 8 = 11. State numbers must stay below
// 32 to fit the mask.
uint32_t States(std::initializer_list<int> states)
{
    uint32_t mask = 0;
    for (int s : states)
        mask |= 1u << s;
    return mask;
}

// The low 22 bits are set, one for each state from 0 to 21, so this mask and kStateCount have to
// change together.
constexpr uint32_t kAnyState = 0x3FFFFF;
constexpr int kStateCount = 22;

// What a transition does to the receive and send flags. Off and On set both, while ReceiveOn
// raises receive and leaves send as it was.
enum class Media { Keep, Off, On, ReceiveOn };

// One row of expectations for a transition made outside a conference. The name is more than a
// label: the pair test compares it to find the special cases, so renaming a row there loses its
// exception.
struct Transition {
    const char* name;
    std::function<int(Call&)> run;
    // A mask from States. From a state outside it the transition must return -2 and change
    // nothing.
    uint32_t allowedFrom;
    int newState;
    Media media;
};

const std::vector<Transition>& Transitions()
{
    // The rows hold the plain rule only. EarlyMedia, RemoteRejected and Hangup get corrections in
    // the pair test, and Hangup lists every state because it ends the call even where it returns
    // -2.
    static const std::vector<Transition> table = {
        {"Incoming", [](Call& c) { return c.Incoming("alice"); }, States({0}), 1, Media::Keep},
        {"Outgoing", [](Call& c) { return c.Outgoing("bob"); }, States({0}), 2, Media::Keep},
        {"Alerting", [](Call& c) { return c.Alerting(); }, States({0, 1}), 3, Media::Keep},
        {"Reject", [](Call& c) { return c.Reject(); }, States({0, 1, 3}), 5, Media::Keep},
        {"RemoteRinging", [](Call& c) { return c.RemoteRinging(); }, States({0, 2}), 4, Media::Keep},
        {"IncomingAccept", [](Call& c) { return c.IncomingAccept(); }, States({0, 1, 3, 13, 14}), 8, Media::On},
        {"EarlyMedia", [](Call& c) { return c.EarlyMedia(); }, kAnyState, 7, Media::ReceiveOn},
        {"RemoteRejected", [](Call& c) { return c.RemoteRejected(); }, States({0, 2, 4, 7}), 6, Media::Keep},
        {"Answered", [](Call& c) { return c.Answered(); }, States({0, 2, 4, 7}), 8, Media::On},
        {"Hold", [](Call& c) { return c.Hold(); }, States({8}), 9, Media::Off},
        {"Unhold", [](Call& c) { return c.Unhold(); }, States({9, 10}), 8, Media::On},
        {"IncomingHold", [](Call& c) { return c.IncomingHold(); }, States({8}), 11, Media::Off},
        {"IncomingUnhold", [](Call& c) { return c.IncomingUnhold(); }, States({11, 12}), 8, Media::On},
        {"Transfer", [](Call& c) { return c.Transfer("sip:carol@example.org"); }, States({8, 9}), 10, Media::Keep},
        {"TransferAttended", [](Call& c) { return c.TransferAttended(); }, kAnyState, 10, Media::Off},
        {"TransferRequested", [](Call& c) { return c.TransferRequested(); }, States({8, 11}), 12, Media::Keep},
        {"Hangup", [](Call& c) { return c.Hangup(); }, kAnyState, 21, Media::Keep},
    };
    return table;
}

// Hang-up: refused (yet ended) from states that had no session to end, and
// stopping the media of states that had it running.
const uint32_t kHangupRefused = States({0, 5, 6, 13, 14, 21});
// No refused state is in this mask, so a refused hang-up leaves the flags alone. States 1 to 4, 15
// and 17 are in neither mask: the hang-up succeeds there and the flags still stay.
const uint32_t kHangupStopsMedia = States({7, 8, 9, 10, 11, 12, 16, 18, 19, 20});

class CallTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture, so a test that changes the account does not affect the
    // others.
    User account{42, "alice", "secret", "proxy.example.org", "example.org", "Alice", true};
};

// 17 transitions from 22 states with media off and on make 748 cases, each on a new call so that
// nothing carries over.
TEST_F(CallTest, EveryStateAndTransitionPair)
{
    for (const Transition& t : Transitions()) {
        for (int state = 0; state < kStateCount; ++state) {
            // Both settings are needed: switching off shows only when media was on, switching on
            // only when it was off.
            for (bool mediaBefore : {false, true}) {
                SCOPED_TRACE(std::string(t.name) + " from " + std::to_string(state) +
                             (mediaBefore ? " media on" : " media off"));
                TestCall call(&account, 1000, nullptr);
                // The codec is chosen first because IncomingAccept refuses without one, which
                // would hide whether the state allowed it.
                call.SetCodec(CODEC_PCMU);
                // SetState also records the state it leaves, here 0. That is why a refused
                // transition is expected to show 0 as the previous state.
                call.SetState(state);
                call.SetMedia(mediaBefore);

                // Hold allows state 8 alone, so its mask is 256: shifted right by 8 it gives 1,
                // shifted by 9 it gives 0. Hold from 8 thus expects 0, state 9 and previous 8;
                // from 9 it expects -2, state 9 and previous 0.
                const bool allowed = (t.allowedFrom >> state) & 1u;
                int expectedResult = allowed ? 0 : -2;
                int expectedState = allowed ? t.newState : state;
                int expectedPrevious = allowed ? state : 0;
                bool expectedReceive = mediaBefore, expectedSend = mediaBefore;
                Media media = allowed ? t.media : Media::Keep;

                // From 0 and 2 early media is entered directly. From 8, for instance, the call
                // goes 8, 4, 7, so the previous state is 4 and not 8.
                if (std::string(t.name) == "EarlyMedia" && state != 0 && state != 2)
                    expectedPrevious = 4;  // it passes through remote ringing first
                // Early media has switched receiving on, so a rejection from state 7 has to stop
                // it. From the other allowed states the flags are left as they were.
                if (std::string(t.name) == "RemoteRejected" && state == 7)
                    media = Media::Off;
                // The row already gives state 21 and the right previous state; only result and
                // media come from the masks. From state 5 the answer is -2, yet the call moves to
                // 21 with 5 as its previous state.
                if (std::string(t.name) == "Hangup") {
                    expectedResult = (kHangupRefused >> state) & 1u ? -2 : 0;
                    media = (kHangupStopsMedia >> state) & 1u ? Media::Off : Media::Keep;
                }
                switch (media) {
                case Media::Keep:
                    break;
                case Media::Off:
                    expectedReceive = expectedSend = false;
                    break;
                case Media::On:
                    expectedReceive = expectedSend = true;
                    break;
                // Send keeps its earlier value, so with media on beforehand both flags are
                // expected to be on.
                case Media::ReceiveOn:
                    expectedReceive = true;
                    break;
                }

                EXPECT_EQ(t.run(call), expectedResult);
                EXPECT_EQ(call.GetState(), expectedState);
                EXPECT_EQ(call.GetPreviousState(), expectedPrevious);
                EXPECT_EQ(call.GetReceiveOn(), expectedReceive);
                EXPECT_EQ(call.GetSendOn(), expectedSend);
            }
        }
    }
}

// Membership splits the transitions in two. Those that would start or end the member's media in
// answer to the signalling are refused, while hold, unhold and attended transfer change the state
// and leave both flags alone.
TEST_F(CallTest, ConferenceMembersKeepTheirMediaAndRefuseMediaStarts)
{
    // The result and the state are listed apart because they can disagree: EarlyMedia from 8
    // returns -2 but has already moved to 4, and that first step is not undone.
    struct Case {
        const char* name;
        int from;
        std::function<int(Call&)> run;
        int result;
        int state;
    };
    const Case cases[] = {
        {"IncomingAccept", 1, [](Call& c) { return c.IncomingAccept(); }, -2, 1},
        {"EarlyMedia passes through ringing", 8, [](Call& c) { return c.EarlyMedia(); }, -2, 4},
        {"EarlyMedia from outgoing", 2, [](Call& c) { return c.EarlyMedia(); }, -2, 2},
        {"RemoteRejected", 7, [](Call& c) { return c.RemoteRejected(); }, -2, 7},
        {"Answered", 7, [](Call& c) { return c.Answered(); }, -2, 7},
        {"Hold", 8, [](Call& c) { return c.Hold(); }, 0, 9},
        {"Unhold", 9, [](Call& c) { return c.Unhold(); }, 0, 8},
        {"IncomingHold", 8, [](Call& c) { return c.IncomingHold(); }, 0, 11},
        {"IncomingUnhold", 11, [](Call& c) { return c.IncomingUnhold(); }, 0, 8},
        {"TransferAttended", 8, [](Call& c) { return c.TransferAttended(); }, 0, 10},
    };
    for (const Case& c : cases) {
        for (bool mediaBefore : {false, true}) {
            SCOPED_TRACE(c.name);
            // Declared before the call, so it is destroyed after it. A call that is still a member
            // reaches for its conference while it is being destroyed.
            RecordingConference conference(0);
            TestCall call(&account, 1000, nullptr);
            // With a codec chosen, the refusals below come from the membership and not from a
            // missing codec.
            call.SetCodec(CODEC_PCMU);
            call.SetState(c.from);
            call.SetMedia(mediaBefore);
            ASSERT_EQ(call.JoinConference(77, &conference), 0);
            EXPECT_EQ(c.run(call), c.result);
            EXPECT_EQ(call.GetState(), c.state);
            EXPECT_EQ(call.GetReceiveOn(), mediaBefore);
            EXPECT_EQ(call.GetSendOn(), mediaBefore);
            EXPECT_TRUE(call.IsInConference());
            // Leaving here means that the call has no conference to notify when it goes out of
            // scope.
            call.LeaveConference();
        }
    }
}

// Hangup returns what RemoveCall returned, but the call ends and leaves either way, so a
// conference that answers -2 cannot keep it alive.
TEST_F(CallTest, HangupOfAConferenceMemberLeavesTheConference)
{
    for (int result : {0, -2}) {
        RecordingConference conference(result);
        TestCall call(&account, 1001, nullptr);
        call.SetState(CALL_CONNECTED);
        call.SetMedia(true);
        ASSERT_EQ(call.JoinConference(77, &conference), 0);
        EXPECT_EQ(call.Hangup(), result);
        EXPECT_EQ(call.GetState(), CALL_TERMINATED);
        EXPECT_EQ(call.GetPreviousState(), CALL_CONNECTED);
        EXPECT_FALSE(call.IsInConference());
        // Exactly one entry: the hang-up asks the conference once, under the call's own handle.
        EXPECT_EQ(conference.removed, std::vector<uint64_t>{1001});
        // The conference takes the media; hanging up a member leaves the flags alone.
        EXPECT_TRUE(call.GetReceiveOn());
    }
}

TEST_F(CallTest, AMemberCallDestroyedLeavesItsConference)
{
    // It stands outside the inner block so that the list can be read once the call is gone.
    // Destruction alone, with no hang-up, has to trigger the removal.
    RecordingConference conference(0);
    {
        TestCall call(&account, 1002, nullptr);
        ASSERT_EQ(call.JoinConference(77, &conference), 0);
    }
    EXPECT_EQ(conference.removed, std::vector<uint64_t>{1002});
}

// A call belongs to at most one conference. A second join is refused and the first id, 77, stays
// in place.
TEST_F(CallTest, ConferenceMembership)
{
    RecordingConference conference(0);
    TestCall call(&account, 1003, nullptr);
    EXPECT_EQ(call.LeaveConference(), -2);
    EXPECT_EQ(call.JoinConference(77, nullptr), -2);
    EXPECT_FALSE(call.IsInConference());
    EXPECT_EQ(call.JoinConference(77, &conference), 0);
    EXPECT_EQ(call.GetConferenceId(), 77u);
    EXPECT_EQ(call.GetConference(), &conference);
    EXPECT_EQ(call.JoinConference(78, &conference), -2);
    EXPECT_EQ(call.GetConferenceId(), 77u);
    EXPECT_EQ(call.LeaveConference(), 0);
    EXPECT_EQ(call.LeaveConference(), -2);
    // LeaveConference does not call back into the conference. RemoveCall relies on this, since it
    // calls LeaveConference itself and the two would otherwise go round in a circle.
    EXPECT_TRUE(conference.removed.empty());
}

// The loop includes 0, 1, 3, 13 and 14, the states that accept when a codec is chosen, so the
// missing codec alone is enough to refuse, and neither state nor codec object changes.
TEST_F(CallTest, IncomingAcceptNeedsAChosenCodecInEveryState)
{
    for (int state = 0; state < kStateCount; ++state) {
        TestCall call(&account, 1004, nullptr);
        call.SetState(state);
        EXPECT_EQ(call.IncomingAccept(), -2) << state;
        EXPECT_EQ(call.GetState(), state);
        EXPECT_EQ(call.GetCodecObject(), nullptr);
    }
}

// An object made for PCMA already exists when the call is accepted. Accepting has to replace it,
// or the call would run on the old format.
TEST_F(CallTest, IncomingAcceptMakesANewCodecObject)
{
    TestCall call(&account, 1005, nullptr);
    call.SetCodec(CODEC_PCMA);
    call.UpdateCodec();
    const AudioCodec* before = call.GetCodecObject();
    ASSERT_NE(before, nullptr);
    call.SetCodec(CODEC_G726_32);
    ASSERT_EQ(call.Incoming("alice"), 0);
    ASSERT_EQ(call.IncomingAccept(), 0);
    ASSERT_NE(call.GetCodecObject(), nullptr);
    // The id is compared and not the pointer, because a new object may be given the address of a
    // freed one.
    EXPECT_EQ(call.GetCodecObject()->GetCodecId(), CODEC_G726_32);
}

// The codec id does not change between early media and the answer, so the same object has to carry
// on. The equal pointer shows that it was not rebuilt in the middle of the audio.
TEST_F(CallTest, AnsweredAfterEarlyMediaKeepsAServingCodecObject)
{
    TestCall call(&account, 1006, nullptr);
    call.SetCodec(CODEC_PCMU);
    ASSERT_EQ(call.Outgoing("bob"), 0);
    ASSERT_EQ(call.EarlyMedia(), 0);
    EXPECT_EQ(call.GetPreviousState(), CALL_OUTGOING);
    EXPECT_TRUE(call.GetReceiveOn());
    EXPECT_FALSE(call.GetSendOn());
    const AudioCodec* early = call.GetCodecObject();
    ASSERT_NE(early, nullptr);
    ASSERT_EQ(call.Answered(), 0);
    EXPECT_EQ(call.GetCodecObject(), early);
    EXPECT_TRUE(call.GetSendOn());
}

// Here the id changes after early media has made its object, so Answered compares the two and
// makes a GSM object in place of the PCMU one.
TEST_F(CallTest, AnsweredAfterEarlyMediaRemakesTheCodecForANewId)
{
    TestCall call(&account, 1007, nullptr);
    call.SetCodec(CODEC_PCMU);
    ASSERT_EQ(call.Outgoing("bob"), 0);
    ASSERT_EQ(call.EarlyMedia(), 0);
    call.SetCodec(CODEC_GSM);
    ASSERT_EQ(call.Answered(), 0);
    ASSERT_NE(call.GetCodecObject(), nullptr);
    EXPECT_EQ(call.GetCodecObject()->GetCodecId(), CODEC_GSM);
}

// A failed answer must be all or nothing: state, previous state and codec object stay as they
// were, including the object that early media already made.
TEST_F(CallTest, AnsweredWithoutAPossibleCodecChangesNothing)
{
    struct Case {
        const char* name;
        bool early;
    };
    for (const Case& c : {Case{"from early media", true}, Case{"from ringing", false}}) {
        SCOPED_TRACE(c.name);
        TestCall call(&account, 1008, nullptr);
        call.SetCodec(CODEC_PCMU);
        ASSERT_EQ(call.Outgoing("bob"), 0);
        if (c.early)
            ASSERT_EQ(call.EarlyMedia(), 0);
        else
            ASSERT_EQ(call.RemoteRinging(), 0);
        const AudioCodec* before = call.GetCodecObject();
        const int state = call.GetState(), previous = call.GetPreviousState();
        call.SetCodec(CODEC_G723);  // a format without a codec object
        EXPECT_EQ(call.Answered(), -2);
        EXPECT_EQ(call.GetState(), state);
        EXPECT_EQ(call.GetPreviousState(), previous);
        EXPECT_EQ(call.GetCodecObject(), before);
        // Only send is checked, since early media has rightly switched receive on in the first
        // case.
        EXPECT_FALSE(call.GetSendOn());
    }
}

// Unlike the route through early media, an answer straight from outgoing does not compare ids: the
// object made for PCMU stays although the id now says PCMA.
TEST_F(CallTest, AnsweredBeforeEarlyMediaKeepsAnyExistingCodecObject)
{
    TestCall call(&account, 1009, nullptr);
    call.SetCodec(CODEC_PCMU);
    call.UpdateCodec();
    const AudioCodec* before = call.GetCodecObject();
    call.SetCodec(CODEC_PCMA);
    ASSERT_EQ(call.Outgoing("bob"), 0);
    ASSERT_EQ(call.Answered(), 0);
    EXPECT_EQ(call.GetCodecObject(), before);
}

// The path is 8, 4, 7, so the connected state no longer shows as the previous one.
TEST_F(CallTest, EarlyMediaFromConnectedPassesThroughRinging)
{
    TestCall call(&account, 1010, nullptr);
    call.SetCodec(CODEC_PCMU);
    call.SetState(CALL_CONNECTED);
    ASSERT_EQ(call.EarlyMedia(), 0);
    EXPECT_EQ(call.GetState(), CALL_EARLY_MEDIA);
    EXPECT_EQ(call.GetPreviousState(), CALL_REMOTE_RINGING);
}

// Null text is refused before the state moves. The later Incoming depends on that, because it is
// allowed from the new state alone.
TEST_F(CallTest, TextArgumentsMustBeThere)
{
    TestCall call(&account, 1011, nullptr);
    EXPECT_EQ(call.Incoming(nullptr), -2);
    EXPECT_EQ(call.Outgoing(nullptr), -2);
    EXPECT_EQ(call.GetState(), CALL_NEW);
    ASSERT_EQ(call.Incoming("Alice <sip:alice@example.org>"), 0);
    EXPECT_EQ(call.GetRemoteParty(), "Alice <sip:alice@example.org>");
    // Transfer is allowed from connected, so the -2 that follows can only come from the null
    // target.
    call.SetState(CALL_CONNECTED);
    EXPECT_EQ(call.Transfer(nullptr), -2);
    EXPECT_EQ(call.GetState(), CALL_CONNECTED);
}

TEST_F(CallTest, HangupEndsEvenWhenRefused)
{
    TestCall call(&account, 1012, nullptr);
    EXPECT_EQ(call.Hangup(), -2);
    EXPECT_EQ(call.GetState(), CALL_TERMINATED);
    EXPECT_EQ(call.GetPreviousState(), CALL_NEW);
    // The second hang-up is refused like the first but still goes through the state change, from
    // terminated to terminated, which overwrites the previous state.
    EXPECT_EQ(call.Hangup(), -2);
    EXPECT_EQ(call.GetPreviousState(), CALL_TERMINATED);
}

TEST_F(CallTest, HoldClearsTheMediaHeldFlag)
{
    TestCall call(&account, 1013, nullptr);
    call.SetState(CALL_CONNECTED);
    // The flag is raised by hand, so the test shows that Hold itself clears it.
    call.SetMediaHeld(true);
    ASSERT_EQ(call.Hold(), 0);
    EXPECT_FALSE(call.GetMediaHeld());
}

TEST_F(CallTest, ANewCallStartsFromItsAccount)
{
    // The test only compares this pointer, so a made-up address will do. Nothing here may make the
    // call use the queue.
    ApplEventQueue* queue = reinterpret_cast<ApplEventQueue*>(0x1000);
    account.SetDtmfMode(User::kDtmfSipInfo);
    TestCall call(&account, 1014, queue);
    EXPECT_EQ(call.GetHandle(), 1014u);
    EXPECT_EQ(call.GetUserId(), 42u);
    EXPECT_EQ(call.GetUser(), &account);
    EXPECT_EQ(call.GetLocalUser(), "alice");
    EXPECT_EQ(call.GetEventQueue(), queue);
    EXPECT_EQ(call.GetState(), CALL_NEW);
    EXPECT_EQ(call.GetPreviousState(), CALL_NEW);
    EXPECT_EQ(call.GetCodec(), kNoCodec);
    EXPECT_EQ(call.GetCodecObject(), nullptr);
    EXPECT_EQ(call.GetProtocol(), Call::kProtocolUnset);
    EXPECT_EQ(call.GetRecordingMode(), Call::kRecordingModeUnset);
    // Having no conference is stored as -1 in an unsigned 64-bit field, that is, with every bit
    // set.
    EXPECT_EQ(call.GetConferenceId(), static_cast<uint64_t>(-1));
    EXPECT_EQ(call.GetDtmfMode(), 1);  // the call's own default, whatever the account says
    EXPECT_EQ(call.GetMediaDscp(), -1);
    EXPECT_EQ(call.GetSignalDscp(), -1);
    // The flags are joined in one check, so a failure says that one of them was set but not which.
    EXPECT_FALSE(call.GetReceiveOn() || call.GetSendOn() || call.GetMediaHeld() || call.GetVideoOffered() ||
                 call.GetTransferTargetFlag() || call.IsInConference());
    EXPECT_TRUE(call.GetRemoteParty().empty() && call.GetRemoteUser().empty() && call.GetRemoteUri().empty() &&
                call.GetCalledUser().empty());
}

TEST_F(CallTest, SettersAndSetState)
{
    TestCall call(&account, 1015, nullptr);
    // SetState returns the state it leaves and keeps it as the previous one. It does not check the
    // step: new to fax offered to terminated goes through without a transition.
    EXPECT_EQ(call.SetState(CALL_FAX_OFFERED), CALL_NEW);
    EXPECT_EQ(call.SetState(CALL_TERMINATED), CALL_FAX_OFFERED);
    EXPECT_EQ(call.GetPreviousState(), CALL_FAX_OFFERED);
    // Null is stored here as an empty string, whereas Incoming, Outgoing and Transfer refuse it.
    call.SetRemoteUser(static_cast<const char*>(nullptr));
    EXPECT_EQ(call.GetRemoteUser(), "");
    call.SetRemoteUser("bob");
    call.SetCalledUser(std::string("100"));
    call.SetRemoteUri("sip:bob@example.org");
    EXPECT_EQ(call.GetRemoteUser(), "bob");
    EXPECT_EQ(call.GetCalledUser(), "100");
    EXPECT_EQ(call.GetRemoteUri(), "sip:bob@example.org");
    // The getter returns a reference, so this assignment writes the call's own flag.
    call.GetTransferTargetFlag() = true;
    EXPECT_TRUE(call.GetTransferTargetFlag());
}

// Three rules in turn: without an id there is no object, an unchanged id keeps the same object,
// and an id that has no codec drops the old one. Repeated calls therefore do not reset a running
// codec.
TEST_F(CallTest, UpdateCodecFollowsTheCodecId)
{
    TestCall call(&account, 1016, nullptr);
    call.UpdateCodec();
    EXPECT_EQ(call.GetCodecObject(), nullptr);
    call.SetCodec(CODEC_PCMU);
    call.UpdateCodec();
    const AudioCodec* first = call.GetCodecObject();
    ASSERT_NE(first, nullptr);
    call.UpdateCodec();
    EXPECT_EQ(call.GetCodecObject(), first);
    call.SetCodec(CODEC_TELEPHONE_EVENT);
    call.UpdateCodec();
    EXPECT_EQ(call.GetCodecObject(), nullptr);
}

// The frame sizes are in samples at the codec's own rate: 20 ms is 160 at 8000 Hz, 320 at 16000
// and 640 at 32000. The 30 ms iLBC frame has 240.
TEST(CallCreateCodecTest, EachIdGetsItsCodec)
{
    struct Case {
        int id;
        const char* name;
        int samplesPerFrame;
    };
    const Case made[] = {
        {CODEC_PCMU, "PCMU", 160},      {CODEC_GSM, "GSM", 160},          {CODEC_PCMA, "PCMA", 160},
        {CODEC_G729, "G729", 160},      {CODEC_SPEEX_NB, "speex", 160},   {CODEC_SPEEX_WB, "speex", 320},
        {CODEC_SPEEX_UWB, "speex", 640}, {CODEC_G726_32, "G726-32", 160}, {CODEC_ILBC_30, "iLBC", 240},
        {CODEC_ILBC_20, "iLBC", 160},
    };
    for (const Case& c : made) {
        std::unique_ptr<AudioCodec> codec = Call::CreateCodec(c.id);
        ASSERT_NE(codec, nullptr) << c.id;
        EXPECT_EQ(codec->GetCodecId(), c.id);
        EXPECT_STREQ(codec->GetName(), c.name);
        EXPECT_EQ(codec->GetSamplesPerFrame(), c.samplesPerFrame);
    }
    // An id without a codec gives null and no error, so callers have to check the pointer. The
    // recording test uses 32 from this list as its unsupported codec.
    for (int id : {-1, 2, 3, 7, 11, 23, 30, 31, 32, 255})
        EXPECT_EQ(Call::CreateCodec(id), nullptr) << id;
}

class CallRecordingTest : public CallTest {
protected:
    // The fixture outlives the calls local to a test, so their recordings are closed before this
    // folder object is destroyed.
    TempDir dir;
};

// Each refusal has to come before anything is set up: no source, no mode and no file on disk. An
// id without a codec object, 32, is refused just like no id at all.
TEST_F(CallRecordingTest, OpenNeedsAFileAndAChosenCodec)
{
    TestCall call(&account, 1020, nullptr);
    const std::string file = dir.File("call.wav");
    EXPECT_EQ(call.OpenRecording(file.c_str(), 1), -2);  // no codec chosen yet
    call.SetCodec(32);
    EXPECT_EQ(call.OpenRecording(file.c_str(), 1), -2);
    call.SetCodec(CODEC_PCMU);
    EXPECT_EQ(call.OpenRecording(nullptr, 1), -2);
    EXPECT_EQ(call.GetRecordingSource(), nullptr);
    EXPECT_EQ(call.GetRecordingMode(), Call::kRecordingModeUnset);
    EXPECT_FALSE(std::filesystem::exists(file));

    EXPECT_EQ(call.OpenRecording(file.c_str(), 2), 0);
    EXPECT_EQ(call.GetRecordingMode(), 2);
    // A second open is refused while the first recording exists, and the mode stays 2 instead of
    // becoming 3.
    EXPECT_EQ(call.OpenRecording(file.c_str(), 3), -2);
    EXPECT_EQ(call.GetRecordingMode(), 2);
    EXPECT_TRUE(std::filesystem::exists(file));
}

// Start and close need an open recording and stop needs a running one. Each step is tried too
// early or twice as well, and must then return -2.
TEST_F(CallRecordingTest, StartStopAndCloseInOrder)
{
    TestCall call(&account, 1021, nullptr);
    const std::string file = dir.File("call.wav");
    EXPECT_EQ(call.StartRecording(), -2);
    EXPECT_EQ(call.StopRecording(), -2);
    EXPECT_EQ(call.CloseRecording(), -2);
    call.SetCodec(CODEC_PCMU);
    ASSERT_EQ(call.OpenRecording(file.c_str(), 1), 0);
    EXPECT_EQ(call.StopRecording(), -2);
    EXPECT_EQ(call.StartRecording(), 0);
    EXPECT_TRUE(call.GetRecordingRunning());
    EXPECT_EQ(call.StartRecording(), -2);
    // Four samples are 8 bytes, so the file is 44 + 8 = 52 bytes long. The negative values show
    // sign and byte order in the data.
    const int16_t samples[4] = {1, -1, 2, -2};
    EXPECT_EQ(call.GetRecordingSource()->Write(samples, sizeof samples), 0);
    EXPECT_EQ(call.StopRecording(), 0);
    EXPECT_EQ(call.StopRecording(), -2);
    EXPECT_EQ(call.CloseRecording(), 0);
    EXPECT_EQ(call.CloseRecording(), -2);
    EXPECT_EQ(std::filesystem::file_size(file), 44u + sizeof samples);
    // A WAV header for 8000 Hz 16-bit mono that counts the samples written.
    const std::vector<uint8_t> wav = ReadFileBytes(file);
    ASSERT_EQ(wav.size(), 52u);
    // Reads four bytes, lowest first: 40 1F 00 00 in hex gives 8000. The top byte is made unsigned
    // before the shift, since 128 or more shifted by 24 would not fit a signed int.
    auto u32 = [&wav](size_t at) { return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | uint32_t(wav[at + 3]) << 24; };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 52 - 8 = 44.
    EXPECT_EQ(u32(4), 44u);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(24), 8000u);
    EXPECT_EQ(wav[22], 1);   // mono
    EXPECT_EQ(wav[34], 16);  // bits per sample
    // The length of the sample data alone, in bytes, which has to grow with what was written.
    EXPECT_EQ(u32(40), 8u);
    EXPECT_EQ(wav[44], 1);
    // The second sample, -1, begins at 44 + 2 and has FF in both of its bytes.
    EXPECT_EQ(wav[46], 0xFF);

    // Closed while running, a recording can be opened and started again.
    ASSERT_EQ(call.OpenRecording(file.c_str(), 1), 0);
    ASSERT_EQ(call.StartRecording(), 0);
    // Closing has to clear the running flag as well. If it stayed set, the start after the next
    // open would be refused as a second start.
    EXPECT_EQ(call.CloseRecording(), 0);
    ASSERT_EQ(call.OpenRecording(file.c_str(), 1), 0);
    EXPECT_EQ(call.StartRecording(), 0);
}

// The inner block ends with neither stop nor close, so destroying the call has to finish the file:
// 160 samples are 320 bytes after the 44 of the header.
TEST_F(CallRecordingTest, ACallEndedWhileRecordingLeavesAFinishedFile)
{
    const std::string file = dir.File("ended.wav");
    {
        TestCall call(&account, 1022, nullptr);
        call.SetCodec(CODEC_PCMU);
        ASSERT_EQ(call.OpenRecording(file.c_str(), 1), 0);
        ASSERT_EQ(call.StartRecording(), 0);
        const int16_t samples[160] = {};
        ASSERT_EQ(call.GetRecordingSource()->Write(samples, sizeof samples), 0);
    }
    EXPECT_EQ(std::filesystem::file_size(file), 44u + 320u);
}

TEST_F(CallRecordingTest, AFileThatCannotBeCreatedIsReported)
{
    TestCall call(&account, 1023, nullptr);
    call.SetCodec(CODEC_PCMU);
    // The folder in this path does not exist, so the codec check passes and it is the creation of
    // the file that fails.
    const std::string file = dir.File("missing-folder/call.wav");
    EXPECT_EQ(call.OpenRecording(file.c_str(), 1), -2);
    // The failed writer stays until it is closed, as the recording slots expect.
    EXPECT_EQ(call.OpenRecording(file.c_str(), 1), -2);
    // Close reports -2 for the failed writer but still removes it, which is what lets the next
    // open succeed with a good path.
    EXPECT_EQ(call.CloseRecording(), -2);
    EXPECT_EQ(call.OpenRecording(dir.File("call.wav").c_str(), 1), 0);
}

}  // namespace
