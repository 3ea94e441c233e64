// Local conferences: the sums, the mixer's schedule, the blocks a participant
// reads and writes, and what the conference manager's entries do to member
// calls, on scripted streams of calls placed in a SIP manager's table.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "conference/conference_mixer.h"
#include "conference/conference_peer.h"
#include "conference/mixer_schedule.h"
#include "source/conference/conference_fixture.h"

using namespace conference_test;
using namespace std::chrono_literals;

namespace {

// --- the sums ---------------------------------------------------------------

struct MixCase {
    // Printed with a failing comparison, so each row of the table has to name its own rule.
    const char* name;
    std::vector<std::vector<int16_t>> inputs;  // per peer, one sample a position
    std::vector<std::vector<int16_t>> expected;
};

// For each position a peer gets the sum of s x |s| over the other peers, divided by the sum of
// their |s|, so its own sample never enters. With a single other peer the weight cancels out,
// which is why two peers receive exact copies, even of -32768. Where the others are all 0 the
// divisor is 0 too, and the result must be 0.
TEST(ConferenceMixer, EveryPeerHearsTheOthersWeightedByLoudness)
{
    // With only peer 3 at 5000, the other fifteen hear 25000000 / 5000 = 5000 at full level:
    // silent peers add nothing to the divisor, so a large conference does not make the speaker
    // quieter. Peer 3 itself hears 0.
    std::vector<int16_t> sixteen(16, 0);
    sixteen[3] = 5000;
    std::vector<std::vector<int16_t>> sixteenIn, sixteenOut;
    for (int k = 0; k < 16; ++k) {
        sixteenIn.push_back({sixteen[static_cast<size_t>(k)]});
        sixteenOut.push_back({static_cast<int16_t>(k == 3 ? 0 : 5000)});
    }
    const std::vector<MixCase> cases = {
        {"two peers get each other's samples exactly",
         {{1000, -32768, 32767, 1, -1, 0}, {-7, 12345, -32768, 0, 3, 0}},
         {{-7, 12345, -32768, 0, 3, 0}, {1000, -32768, 32767, 1, -1, 0}}},
        {"one peer hears silence", {{1000, -1000, 32767}}, {{0, 0, 0}}},
        // (-1000 x 1000 + 0) / 1000, (1000 x 1000 + 0) / 1000, (1000000 - 1000000) / 2000
        {"1000, -1000 and 0", {{1000}, {-1000}, {0}}, {{-1000}, {1000}, {0}}},
        {"the louder of two others weighs more, truncated towards zero",
         {{0}, {300}, {-100}},
         // (90000 - 10000) / 400 = 200; (0 - 10000) / 100 = -100; 90000 / 300 = 300
         {{200}, {-100}, {300}}},
        // -7 / 5 is -1.4: -1, not -2
        {"a quotient truncates towards zero", {{0}, {1}, {1}, {-3}}, {{-1}, {-2}, {-2}, {1}}},
        {"silence everywhere", {{0, 0}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}}},
        {"sixteen peers, one speaking", sixteenIn, sixteenOut},
    };
    for (const MixCase& c : cases) {
        const int peers = static_cast<int>(c.inputs.size());
        // The length is taken from the first input and used for all of them, so the rows of one
        // case must be equally long.
        const int positions = static_cast<int>(c.inputs[0].size());
        // The outputs start at 7777, a value no case expects, so a position that Mix leaves
        // unwritten shows up as a mismatch instead of passing as silence.
        std::vector<std::vector<int16_t>> outputs(c.inputs.size(), std::vector<int16_t>(c.inputs[0].size(), 7777));
        // Sixteen pointers cover the widest case. Only the first `peers` of them are set; the rest
        // stay uninitialised and must not be read.
        const int16_t* in[16];
        int16_t* out[16];
        for (int k = 0; k < peers; ++k) {
            in[k] = c.inputs[static_cast<size_t>(k)].data();
            out[k] = outputs[static_cast<size_t>(k)].data();
        }
        ConferenceMixer::Mix(in, out, peers, positions);
        EXPECT_EQ(outputs, c.expected) << c.name;
    }
}

// --- the schedule -----------------------------------------------------------

TEST(MixerSchedule, KeepsAnAbsoluteTwentyMillisecondScheduleAndDropsLateCycles)
{
    using Clock = MixerSchedule::Clock;
    struct Step {
        const char* name;
        std::chrono::milliseconds endedAt;  // when the cycle ended, from the start
        std::chrono::milliseconds next;     // when the next one starts
    };
    // The steps share one schedule, so their order matters. The cycle ending at 95 ms has missed
    // the slot at 80 ms, so the next starts a full period after its end, at 95 + 20 = 115. The
    // slots then follow from 115: 135, and next would be 155. A cycle ending at exactly 155 counts
    // as late and moves the start to 175.
    const std::vector<Step> steps = {
        {"a quick cycle waits for its slot", 1ms, 20ms},
        {"a cycle that ended late in its slot keeps the schedule", 39ms, 40ms},
        {"on time", 41ms, 60ms},
        {"a cycle that missed the next slot drops the schedule", 95ms, 115ms},
        {"the new schedule holds from there", 116ms, 135ms},
        {"ending exactly at the next slot is late too", 155ms, 175ms},
    };
    // All times are offsets from this one point and are handed in, so the test neither sleeps nor
    // depends on how fast the machine is.
    const Clock::time_point start = Clock::now();
    MixerSchedule schedule;
    schedule.Start(start);
    for (const Step& s : steps)
        EXPECT_EQ(schedule.Next(start + s.endedAt) - start, s.next) << s.name;
}

// --- a participant's blocks ---------------------------------------------------

TEST(ConferencePeer, BlocksAreWholeAndZeroFilledWhateverTheStreamGives)
{
    // The peer reaches its stream through the slot. That lets the test swap streams under one
    // peer, and finally take the stream away, without building the peer again.
    MediaStreamSlot slot;
    VlmMedia::ConferencePeer peer(nullptr, slot);
    struct Case {
        const char* name;
        std::vector<int16_t> says;
        bool silenced;
        std::vector<int16_t> expectedFirst;  // samples 0, 79, 80, 159 of the input
    };
    // 80 samples are 10 ms at 8 kHz, half of the 160 that make up a block. The input samples
    // checked at 79 and 80 lie on either side of the point where the stream ran out.
    std::vector<int16_t> half(80, 1234);
    const std::vector<Case> cases = {
        {"a whole block", Flat(-55), false, {-55, -55, -55, -55}},
        {"half a block is followed by silence", half, false, {1234, 1234, 0, 0}},
        {"nothing at all", {}, false, {0, 0, 0, 0}},
        {"silenced: read but not heard", Flat(999), true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The stream lives for one pass of the loop only, so the slot is set back to null at the
        // end of the pass, before the stream is destroyed.
        BlockStream stream(c.says);
        slot.Set(&stream);
        peer.SetSilenced(c.silenced);
        peer.ReadInput();
        // The flag says that a read took place, not that samples arrived: it is set even when the
        // stream had nothing to give.
        EXPECT_TRUE(peer.WasRead()) << c.name;
        EXPECT_EQ(stream.reads, 1) << c.name << ": the stream is read even while silenced";
        const int16_t* in = peer.Input();
        EXPECT_EQ((std::vector<int16_t>{in[0], in[79], in[80], in[159]}), c.expectedFirst) << c.name;

        // 160 samples are filled and written, yet all 640 of the output must be zero afterwards.
        // WriteOutput also resets the read flag, so each cycle has to begin with a new ReadInput.
        std::fill(peer.Output(), peer.Output() + 160, static_cast<int16_t>(321));
        peer.WriteOutput();
        EXPECT_EQ(stream.Heard(), c.silenced ? Flat(0) : Flat(321)) << c.name << ": 20 ms at 8 kHz";
        EXPECT_FALSE(peer.WasRead()) << c.name;
        EXPECT_EQ(std::vector<int16_t>(peer.Output(), peer.Output() + 640), std::vector<int16_t>(640, 0))
            << c.name << ": the output is cleared for the next cycle";
        slot.Set(nullptr);
    }
    // Without a stream: silence in, nothing out.
    std::fill(peer.Output(), peer.Output() + 640, static_cast<int16_t>(5));
    // The last case left the peer silenced. Without this line the zero input below could come from
    // silencing instead of from the missing stream.
    peer.SetSilenced(false);
    peer.ReadInput();
    EXPECT_EQ(std::vector<int16_t>(peer.Input(), peer.Input() + 640), std::vector<int16_t>(640, 0));
    peer.WriteOutput();
    EXPECT_EQ(std::vector<int16_t>(peer.Output(), peer.Output() + 640), std::vector<int16_t>(640, 0));
}

// --- conferences on calls ---------------------------------------------------

class ConferenceOnCalls : public ConferenceFixture {};

// The conference is built directly and never started, so a cycle runs only when the test calls
// MixOnce, and what each stream hears can be compared exactly.
TEST_F(ConferenceOnCalls, MembersHearEachOtherAndASilencedOneNeitherSpeaksNorHears)
{
    Conference conference(900, manager.get(), iax.get());
    BlockStream& a = PlaceCall(1, CALL_CONNECTED, Flat(1000));
    BlockStream& b = PlaceCall(2, CALL_CONNECTED, Flat(-1000));
    BlockStream& c = PlaceCall(3, CALL_EARLY_MEDIA, Flat(0));
    for (uint64_t call : {1, 2, 3})
        ASSERT_EQ(conference.AddCall(call), 0) << call;
    struct Step {
        const char* name;
        std::vector<uint64_t> silenced;
        std::vector<int16_t> a, b, c;  // what each hears
    };
    // A silenced member counts as 0 for the others and hears 0 itself. With nobody silenced, c
    // gets (1000 x 1000 - 1000 x 1000) / 2000 = 0. With b silenced, c gets (1000 x 1000 + 0) /
    // 1000 = 1000, while a is left with b's 0 and c's 0.
    const std::vector<Step> steps = {
        {"nobody silenced", {}, Flat(-1000), Flat(1000), Flat(0)},
        {"b silenced", {2}, Flat(0), Flat(0), Flat(1000)},
        {"a and b silenced", {1, 2}, Flat(0), Flat(0), Flat(0)},
        {"c silenced, who said nothing anyway", {3}, Flat(-1000), Flat(1000), Flat(0)},
    };
    // Silencing lasts from one cycle to the next, so every step first unmutes all three. Unmuting
    // a member that is not silenced succeeds as well.
    for (const Step& s : steps) {
        for (uint64_t call : {1, 2, 3})
            ASSERT_EQ(conference.UnmuteCall(call), 0);
        for (uint64_t call : s.silenced)
            ASSERT_EQ(conference.MuteCall(call), 0);
        conference.MixOnce();
        EXPECT_EQ(a.Heard(), s.a) << s.name;
        EXPECT_EQ(b.Heard(), s.b) << s.name;
        EXPECT_EQ(c.Heard(), s.c) << s.name;
    }
    // The last step leaves call 3 silenced, and it still counts: silencing does not end
    // membership.
    EXPECT_EQ(conference.GetCallCount(), 3);
    EXPECT_EQ(conference.HasCall(2), 1);
    EXPECT_EQ(conference.HasCall(4), 0);
    EXPECT_EQ(conference.MuteCall(4), -2);
}

// Every refusal is followed by a look at what could have changed: the call's state, its
// membership, the member count and the removal events. A return value alone would not show a call
// that was held or marked before the refusal.
TEST_F(ConferenceOnCalls, BadInputIsRefusedAndChangesNothing)
{
    const uint64_t id = conferences->CreateConference(3, 4);
    ASSERT_NE(id, ConferenceManager::kNoConference);
    const uint64_t unknown = id + 1000;
    PlaceCall(10, CALL_CONNECTED);
    ASSERT_EQ(conferences->AddCall(id, 10), 0);

    // Calls in every state but early media, connected and held stay out.
    for (int state = CALL_NEW; state <= CALL_TERMINATED; ++state) {
        if (state == CALL_EARLY_MEDIA || state == CALL_CONNECTED || state == CALL_HELD)
            continue;
        const uint64_t handle = 100 + static_cast<uint64_t>(state);
        PlaceCall(handle, state);
        EXPECT_EQ(conferences->AddCall(id, handle), -2) << "state " << state;
        EXPECT_EQ(State(handle), state) << "state " << state;
        EXPECT_FALSE(InConference(handle)) << "state " << state;
    }
    // 77 stands until a GetCallCount succeeds, so a refused one that wrote to the pointer would be
    // noticed.
    uint8_t count = 77;
    struct Case {
        const char* name;
        std::function<int()> entry;
        int expected;
    };
    // Two things are easily mixed up here. HasCall takes the call first and the conference second,
    // the reverse of AddCall and RemoveCall, and it answers -1 for an unknown conference because 0
    // already means no member. Unhold on a conference that is not held is a success, while Stop on
    // one that is not running is refused.
    const std::vector<Case> cases = {
        {"DeleteConference, unknown", [&] { return conferences->DeleteConference(unknown); }, -2},
        {"Start, unknown", [&] { return conferences->Start(unknown); }, -2},
        {"Stop, unknown", [&] { return conferences->Stop(unknown); }, -2},
        {"Stop, not running", [&] { return conferences->Stop(id); }, -2},
        {"Hold, unknown", [&] { return conferences->Hold(unknown); }, -2},
        {"Unhold, unknown", [&] { return conferences->Unhold(unknown); }, -2},
        {"Unhold, not held", [&] { return conferences->Unhold(id); }, 0},
        {"AddCall, unknown conference", [&] { return conferences->AddCall(unknown, 10); }, -2},
        {"AddCall, unknown call", [&] { return conferences->AddCall(id, 9999); }, -2},
        {"AddCall, a member already", [&] { return conferences->AddCall(id, 10); }, -2},
        {"RemoveCall, unknown conference", [&] { return conferences->RemoveCall(unknown, 10); }, -2},
        {"RemoveCall, no member", [&] { return conferences->RemoveCall(id, 104); }, -2},
        {"RemoveCall, unknown call", [&] { return conferences->RemoveCall(id, 9999); }, -2},
        {"MuteCall, unknown conference", [&] { return conferences->MuteCall(unknown, 10); }, -2},
        {"MuteCall, no member", [&] { return conferences->MuteCall(id, 104); }, -2},
        {"UnmuteCall, no member", [&] { return conferences->UnmuteCall(id, 104); }, -2},
        {"SetInputDevice, unknown", [&] { return conferences->SetInputDevice(unknown, 1); }, -2},
        {"SetOutputDevice, unknown", [&] { return conferences->SetOutputDevice(unknown, 1); }, -2},
        {"SetInputDevice", [&] { return conferences->SetInputDevice(id, 5); }, 0},
        {"HasCall, unknown conference", [&] { return conferences->HasCall(10, unknown); }, -1},
        {"HasCall, no member", [&] { return conferences->HasCall(104, id); }, 0},
        {"HasCall, a member", [&] { return conferences->HasCall(10, id); }, 1},
        {"GetCallCount, unknown", [&] { return conferences->GetCallCount(unknown, &count); }, -2},
        {"GetCallCount, null out-pointer", [&] { return conferences->GetCallCount(id, nullptr); }, -2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.entry(), c.expected) << c.name;
    EXPECT_EQ(count, 77) << "nothing written for an unknown conference";
    ASSERT_EQ(conferences->GetCallCount(id, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(State(10), CALL_CONNECTED);
    EXPECT_TRUE(InConference(10));
    EXPECT_TRUE(Events(kConferenceCallRemoved).empty());
}

TEST_F(ConferenceOnCalls, SixteenEntriesInAllAndTheSeventeenthIsRefused)
{
    struct Case {
        const char* name;
        bool startFirst;  // the local audio takes one entry
        int callsThatFit;
    };
    // The limit of 16 covers entries, not calls: 15 calls plus the local audio, or 16 calls
    // without it. In the second case Start finds no free entry and is refused, and the conference
    // stays stopped.
    for (const Case& c : std::vector<Case>{{"running", true, 15}, {"not started", false, 16}}) {
        const uint64_t id = conferences->CreateConference(255, 255);
        if (c.startFirst)
            ASSERT_EQ(conferences->Start(id), 0) << c.name;
        // The calls of the first case stay in the manager's table after their conference is
        // deleted, so the second case needs handles of its own.
        const uint64_t base = c.startFirst ? 1000 : 2000;
        for (int i = 0; i < c.callsThatFit; ++i) {
            PlaceCall(base + static_cast<uint64_t>(i), CALL_HELD);
            ASSERT_EQ(conferences->AddCall(id, base + static_cast<uint64_t>(i)), 0) << c.name << " " << i;
        }
        // A held call would be resumed on joining: refused, it stays held.
        PlaceCall(base + 99, CALL_HELD);
        EXPECT_EQ(conferences->AddCall(id, base + 99), -2) << c.name;
        EXPECT_EQ(State(base + 99), CALL_HELD) << c.name;
        EXPECT_FALSE(InConference(base + 99)) << c.name;
        if (!c.startFirst) {
            EXPECT_EQ(conferences->Start(id), -2) << "no room for the local audio";
            EXPECT_EQ(conferences->Stop(id), -2) << "so it is not running";
        }
        uint8_t count = 0;
        ASSERT_EQ(conferences->GetCallCount(id, &count), 0);
        // In the running case 16 entries are taken but 15 are reported, since the local audio is
        // left out of the count.
        EXPECT_EQ(count, c.callsThatFit) << c.name;
        // The first conference is deleted while still running: no Stop is needed beforehand, and
        // every member is released.
        ASSERT_EQ(conferences->DeleteConference(id), 0);
        for (int i = 0; i < c.callsThatFit; ++i)
            EXPECT_FALSE(InConference(base + static_cast<uint64_t>(i))) << c.name << " " << i;
    }
    EXPECT_TRUE(Events(kConferenceCallRemoved).empty()) << "deleting a conference removes nobody by event";
}

TEST_F(ConferenceOnCalls, HoldAndResumeTakeTheMemberCallsAlong)
{
    const uint64_t id = conferences->CreateConference(255, 255);
    PlaceCall(1, CALL_CONNECTED);
    PlaceCall(2, CALL_CONNECTED);
    ASSERT_EQ(conferences->AddCall(id, 1), 0);
    ASSERT_EQ(conferences->AddCall(id, 2), 0);
    uint8_t count = 0;
    ASSERT_EQ(conferences->GetCallCount(id, &count), 0);
    EXPECT_EQ(count, 2) << "stopped";
    ASSERT_EQ(conferences->Start(id), 0);
    ASSERT_EQ(conferences->GetCallCount(id, &count), 0);
    EXPECT_EQ(count, 2) << "running: the local audio does not count";
    EXPECT_EQ(conferences->Start(id), -2) << "running already";

    // Hold passes to every member. Until Unhold the conference is neither startable nor stoppable,
    // so both calls return -2.
    ASSERT_EQ(conferences->Hold(id), 0);
    EXPECT_EQ(State(1), CALL_HELD);
    EXPECT_EQ(State(2), CALL_HELD);
    EXPECT_EQ(conferences->Stop(id), -2) << "held";
    EXPECT_EQ(conferences->Start(id), -2) << "held";
    // A member resumed by hand meanwhile shows that a second hold does nothing.
    ASSERT_EQ(manager->CallUnhold(2), -2) << "no audio can start on a placed call, yet it is resumed";
    ASSERT_EQ(State(2), CALL_CONNECTED);
    EXPECT_EQ(conferences->Hold(id), 0);
    EXPECT_EQ(State(2), CALL_CONNECTED);

    // Joining a held conference holds a connected call.
    PlaceCall(3, CALL_CONNECTED);
    ASSERT_EQ(conferences->AddCall(id, 3), 0);
    EXPECT_EQ(State(3), CALL_HELD);

    // Unhold resumes calls 1 and 3, accepts call 2 although it is connected already, and puts the
    // conference back to running: the Stop at the end of the test succeeds without another Start.
    ASSERT_EQ(conferences->Unhold(id), 0);
    for (uint64_t call : {1, 2, 3})
        EXPECT_EQ(State(call), CALL_CONNECTED) << call;
    ASSERT_EQ(conferences->GetCallCount(id, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(conferences->Unhold(id), 0) << "not held";
    // Joining a running conference resumes a held call.
    PlaceCall(4, CALL_HELD);
    ASSERT_EQ(conferences->AddCall(id, 4), 0);
    EXPECT_EQ(State(4), CALL_CONNECTED);
    ASSERT_EQ(conferences->Stop(id), 0);
    EXPECT_EQ(conferences->Stop(id), -2);
}

TEST_F(ConferenceOnCalls, RemovalIsReportedAndTheMixerFallsSilentWhenItStops)
{
    const uint64_t id = conferences->CreateConference(255, 255);
    PlaceCall(1, CALL_CONNECTED);
    PlaceCall(2, CALL_CONNECTED);
    ASSERT_EQ(conferences->AddCall(id, 1), 0);
    ASSERT_EQ(conferences->AddCall(id, 2), 0);
    ASSERT_EQ(conferences->Start(id), 0);

    // Taken out through the table, and by its own end.
    ASSERT_EQ(conferences->RemoveCall(id, 1), 0);
    EXPECT_FALSE(InConference(1));
    EXPECT_EQ(State(1), CALL_CONNECTED);
    ASSERT_EQ(manager->CallHangup(2), 0);
    EXPECT_EQ(conferences->HasCall(2, id), 0);
    const std::vector<RecordedEvent> removed = Events(kConferenceCallRemoved);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].args, (std::vector<std::string>{std::to_string(id), "1"}));
    EXPECT_EQ(removed[1].args, (std::vector<std::string>{std::to_string(id), "2"}));

    EXPECT_TRUE(Events(kAudioLevels).empty());
    // Stop reports one last pair of levels, both -99, so that a display does not stay at the last
    // loudness. The recorder keeps arguments as text, hence the conversion back to double.
    ASSERT_EQ(conferences->Stop(id), 0);
    const std::vector<RecordedEvent> levels = Events(kAudioLevels);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].args[0], std::to_string(id));
    EXPECT_DOUBLE_EQ(std::stod(levels[0].args[1]), -99.0);
    EXPECT_DOUBLE_EQ(std::stod(levels[0].args[2]), -99.0);
    ASSERT_EQ(conferences->DeleteConference(id), 0);
    EXPECT_EQ(conferences->DeleteConference(id), -2);
}

}  // namespace
