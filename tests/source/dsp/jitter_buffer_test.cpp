// Jitter buffer: clamped settings, timed playout, refusals, re-basing, the grow/shrink rules and a recorded trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/jitter_buffer.h"

namespace {

// The settings every RTP and IAX2 voice stream uses.
JitterBuffer MakeStreamBuffer()
{
    // The requested minimum of 40 is raised to 60, as the first row of SettingsAreClamped shows,
    // so these streams run between 60 and 200 ms and start at 60.
    return JitterBuffer(40, 200, 60, 500);
}

// Stores a number in the data pointer so that a test can recognise its frame. The tests never
// dereference or free it.
void* Tag(intptr_t n)
{
    return reinterpret_cast<void*>(n);
}

intptr_t TagOf(const JitterFrame& f)
{
    return reinterpret_cast<intptr_t>(f.data);
}

// Runs the playout side the way a voice stream does once per millisecond: ask while the next frame is due,
// play a due frame, conceal a missing one, ask again after a late one.
struct Playout {
    std::vector<intptr_t> played;
    int concealed = 0;
    int late = 0;
    // When the next slot is due. Zero makes the first Tick with a non-negative time ask at once.
    int64_t deadline = 0;

    void Tick(JitterBuffer& jb, int64_t now)
    {
        // Only a late frame repeats the loop, at the same `now`; any other result ends it, so one
        // Tick plays or conceals at most one slot.
        while (now >= deadline) {
            JitterFrame f;
            const int r = jb.Get(&f, now, 20);
            if (r == JitterBuffer::kFrameLate) {
                ++late;
                continue;
            }
            if (r == JitterBuffer::kFrameDue) played.push_back(TagOf(f));
            if (r == JitterBuffer::kFrameMissing) ++concealed;
            break;
        }
        // Read again on every Tick, even when nothing was due, because a Put or a change of delay
        // in between can move the next play time.
        deadline = jb.GetLength();
    }
};

}  // namespace

// The rows pin these rules: the minimum is at least 60; a maximum below the minimum becomes 500,
// or the minimum if that is larger; a start outside the range becomes 200 if that fits, otherwise
// the maximum; a tolerance of zero or less becomes 1000. For example, 250..400 with start 10
// starts at 400, because 200 lies below the minimum.
TEST(JitterBuffer, SettingsAreClamped)
{
    struct Row {
        const char* name;
        int64_t min, max, start, tolerance;
        int64_t wantMin, wantMax, wantStart, wantTolerance;
    } rows[] = {
        {"voice streams", 40, 200, 60, 500, 60, 200, 60, 500},
        {"all zero", 0, 0, 0, 0, 60, 500, 200, 1000},
        {"in range", 80, 300, 120, 700, 80, 300, 120, 700},
        {"max below min", 100, 50, 150, 100, 100, 500, 150, 100},
        {"max below min, min above 500", 700, 10, 0, 0, 700, 700, 700, 1000},
        {"start below min", 60, 400, 10, 500, 60, 400, 200, 500},
        {"start above max", 60, 400, 900, 500, 60, 400, 200, 500},
        {"start outside, 200 above max", 60, 150, 10, 500, 60, 150, 150, 500},
        {"start outside, min above 200", 250, 400, 10, 500, 250, 400, 400, 500},
        {"negative tolerance", 60, 200, 100, -5, 60, 200, 100, 1000},
        {"negative everything", -100, -100, -100, -100, 60, 500, 200, 1000},
    };
    for (const Row& r : rows) {
        JitterBuffer jb(r.min, r.max, r.start, r.tolerance);
        const JitterSettings s = jb.GetSettings();
        EXPECT_EQ(s.minimumDelay, r.wantMin) << r.name;
        EXPECT_EQ(s.maximumDelay, r.wantMax) << r.name;
        EXPECT_EQ(s.startingDelay, r.wantStart) << r.name;
        EXPECT_EQ(s.tolerance, r.wantTolerance) << r.name;
        EXPECT_EQ(s.growInterval, 4) << r.name;
        EXPECT_EQ(s.shrinkInterval, 20) << r.name;
        EXPECT_EQ(jb.GetDelay(), r.wantStart) << r.name;
        EXPECT_FALSE(jb.IsStarted()) << r.name;
    }
}

TEST(JitterBuffer, FirstFrameSetsTheTimeBase)
{
    JitterBuffer jb = MakeStreamBuffer();
    JitterFrame f;
    EXPECT_EQ(jb.Get(&f, 5000, 20), JitterBuffer::kNothingDue) << "not started";
    ASSERT_EQ(jb.Put(Tag(1), 20, 1000, 5000), JitterBuffer::kQueued);
    EXPECT_TRUE(jb.IsStarted());
    // Arrival at 5000 plus the starting delay of 60: time stamp 1000 is now tied to play time
    // 5060, whatever the sender's clock reads.
    EXPECT_EQ(jb.GetLength(), 5060);
    EXPECT_EQ(jb.Get(&f, 5059, 20), JitterBuffer::kNothingDue);
    ASSERT_EQ(jb.Get(&f, 5060, 20), JitterBuffer::kFrameDue);
    EXPECT_EQ(TagOf(f), 1);
    EXPECT_EQ(f.timestamp, 1000);
    EXPECT_EQ(f.duration, 20);
    EXPECT_EQ(f.playTime, 5060);
    // Playing the frame moves the next slot on by its 20 ms.
    EXPECT_EQ(jb.GetLength(), 5080);
    // Time 6000 is well past the slot at 5080, so it is the null frame pointer that gives this
    // result.
    EXPECT_EQ(jb.Get(nullptr, 6000, 20), JitterBuffer::kNothingDue);
}

TEST(JitterBuffer, EmptyBufferAsksForConcealmentAndMovesOn)
{
    JitterBuffer jb = MakeStreamBuffer();
    JitterFrame f;
    ASSERT_EQ(jb.Put(Tag(1), 20, 0, 0), JitterBuffer::kQueued);
    ASSERT_EQ(jb.Get(&f, 60, 20), JitterBuffer::kFrameDue);
    EXPECT_EQ(jb.GetLength(), 80);
    EXPECT_EQ(jb.Get(&f, 80, 20), JitterBuffer::kFrameMissing);
    // A missing frame uses up its slot as a played one does, so the next request is due at 100 and
    // concealment keeps pace with the clock.
    EXPECT_EQ(jb.GetLength(), 100);
    // GetAny takes only queued frames; on an empty buffer it does not ask for concealment.
    EXPECT_EQ(jb.GetAny(&f), JitterBuffer::kNothingDue);
}

TEST(JitterBuffer, InOrderStreamPlaysEveryFrameInOrder)
{
    // Frames arrive every 20 ms with a constant transit time: each plays once, in order, on time.
    JitterBuffer jb = MakeStreamBuffer();
    Playout playout;
    int next = 0;
    for (int64_t now = 10000; now < 10000 + 2000; ++now) {
        // Put comes before Tick within the same millisecond, so a frame arriving at `now` can
        // already count in that Tick. The time stamps start at 70000 and the clock at 10000; only
        // the constant difference matters.
        if ((now - 10000) % 20 == 0) {
            ASSERT_EQ(jb.Put(Tag(next), 20, 70000 + next * 20, now), JitterBuffer::kQueued) << next;
            ++next;
        }
        playout.Tick(jb, now);
        ASSERT_TRUE(jb.IsConsistent());
    }
    // The first frame plays at 10060 and the loop stops before 12000, which leaves 97 slots; the
    // bound allows some slack.
    ASSERT_GE(playout.played.size(), 90u);
    // Tag i at position i rules out a lost, repeated or swapped frame in one check.
    for (size_t i = 0; i < playout.played.size(); ++i) ASSERT_EQ(playout.played[i], static_cast<intptr_t>(i));
    EXPECT_EQ(playout.late, 0);
    EXPECT_EQ(jb.GetDelay(), 60);
}

TEST(JitterBuffer, OutOfOrderFramesPlayInTimestampOrder)
{
    JitterBuffer jb = MakeStreamBuffer();
    JitterFrame f;
    ASSERT_EQ(jb.Put(Tag(0), 20, 0, 1000), JitterBuffer::kQueued);
    ASSERT_EQ(jb.Put(Tag(2), 20, 40, 1001), JitterBuffer::kQueued);
    // Arrives last but belongs between the two queued frames, so it has to be inserted in the
    // middle of the list.
    ASSERT_EQ(jb.Put(Tag(1), 20, 20, 1002), JitterBuffer::kQueued);
    ASSERT_TRUE(jb.IsConsistent());
    for (intptr_t expected = 0; expected < 3; ++expected) {
        ASSERT_EQ(jb.GetAny(&f), JitterBuffer::kFrameDue);
        EXPECT_EQ(TagOf(f), expected);
    }
}

TEST(JitterBuffer, DuplicatesOverlapsAndLateFramesAreRefused)
{
    struct Row {
        const char* name;
        int64_t duration, timestamp, now;
    } rows[] = {
        {"duplicate", 20, 1020, 5020},
        {"overlaps the queued frame", 20, 1030, 5030},
        {"overlaps the next frame", 20, 1050, 5050},
        {"already played", 20, 980, 5100},
        {"zero duration", 0, 1100, 5100},
        {"negative duration", -20, 1100, 5100},
        {"time stamp beyond any clock", 20, int64_t{1} << 62, 5100},
        {"now beyond any clock", 20, 1100, -(int64_t{1} << 62)},
    };
    for (const Row& r : rows) {
        JitterBuffer jb = MakeStreamBuffer();
        JitterFrame f;
        // The queued frames cover media times 1000..1020, 1020..1040 and 1060..1080, with a gap at
        // 1040..1060. A frame at 1030 runs into the second one, and a frame at 1050 would fit the
        // gap at its start but ends at 1070, inside the third.
        ASSERT_EQ(jb.Put(Tag(1), 20, 1000, 5000), JitterBuffer::kQueued);
        ASSERT_EQ(jb.Put(Tag(2), 20, 1020, 5020), JitterBuffer::kQueued);
        ASSERT_EQ(jb.Put(Tag(4), 20, 1060, 5040), JitterBuffer::kQueued);
        // Only this row needs playout to have begun: 980 maps to play time 5040, before the slot
        // at 5060 that has just been played.
        if (r.timestamp == 980) {
            ASSERT_EQ(jb.Get(&f, 5060, 20), JitterBuffer::kFrameDue);  // the first frame has played
        }
        EXPECT_EQ(jb.Put(Tag(9), r.duration, r.timestamp, r.now), JitterBuffer::kRefused) << r.name;
        EXPECT_TRUE(jb.IsConsistent()) << r.name;
        // Draining also shows that the refused frame did not slip into the list despite the result
        // code.
        while (jb.GetAny(&f) == JitterBuffer::kFrameDue) {
            EXPECT_NE(TagOf(f), 9) << r.name;
        }
    }
}

TEST(JitterBuffer, TimestampJumpOfTenSecondsMovesTheTimeBase)
{
    JitterBuffer jb = MakeStreamBuffer();
    Playout playout;
    // One second of frames, then the sender's clock jumps 10 s ahead and carries on from there.
    int next = 0;
    for (int64_t now = 0; now < 2000; ++now) {
        if (now % 20 == 0) {
            // Frame 50 carries 11000 where 1000 was expected, a jump far beyond the tolerance of
            // 500.
            const int64_t timestamp = next * 20 + (next >= 50 ? 10000 : 0);
            ASSERT_EQ(jb.Put(Tag(next), 20, timestamp, now), JitterBuffer::kQueued) << next;
            ++next;
        }
        playout.Tick(jb, now);
    }
    ASSERT_GE(playout.played.size(), 90u);
    for (size_t i = 0; i < playout.played.size(); ++i) ASSERT_EQ(playout.played[i], static_cast<intptr_t>(i));
    // Playback did not stall: the frames after the jump followed the ones before it without a gap.
    EXPECT_LE(playout.concealed, 1);
}

TEST(JitterBuffer, FrameAfterAJumpLandsRightAfterTheTail)
{
    JitterBuffer jb = MakeStreamBuffer();
    JitterFrame f;
    ASSERT_EQ(jb.Put(Tag(1), 20, 1000, 5000), JitterBuffer::kQueued);
    // On the old time base, 11020 would play at 15080, ten seconds late. The buffer re-bases it to
    // 5080, directly after the tail at 5060, and the next frame follows on the new base at 5100.
    ASSERT_EQ(jb.Put(Tag(2), 20, 11020, 5010), JitterBuffer::kQueued);
    ASSERT_EQ(jb.Put(Tag(3), 20, 11040, 5030), JitterBuffer::kQueued);
    ASSERT_EQ(jb.GetAny(&f), JitterBuffer::kFrameDue);
    EXPECT_EQ(f.playTime, 5060);
    ASSERT_EQ(jb.GetAny(&f), JitterBuffer::kFrameDue);
    EXPECT_EQ(TagOf(f), 2);
    EXPECT_EQ(f.playTime, 5080);
    ASSERT_EQ(jb.GetAny(&f), JitterBuffer::kFrameDue);
    EXPECT_EQ(f.playTime, 5100);
}

TEST(JitterBuffer, LateHeadFrameIsHandedBackForFreeing)
{
    JitterBuffer jb = MakeStreamBuffer();
    JitterFrame f;
    ASSERT_EQ(jb.Put(Tag(1), 20, 0, 0), JitterBuffer::kQueued);
    ASSERT_EQ(jb.Put(Tag(2), 20, 20, 20), JitterBuffer::kQueued);
    // The playout side wakes up late: the first frame's slot (60..80) has passed.
    ASSERT_EQ(jb.Get(&f, 81, 20), JitterBuffer::kFrameLate);
    EXPECT_EQ(TagOf(f), 1);
    // Asked again at the same time: the second frame's slot, 80..100, still covers 81, so one late
    // frame does not make the next one late.
    ASSERT_EQ(jb.Get(&f, 81, 20), JitterBuffer::kFrameDue);
    EXPECT_EQ(TagOf(f), 2);
}

TEST(JitterBuffer, DelayGrowsOneFramePerFourGetsWhenFramesRunOut)
{
    JitterBuffer jb = MakeStreamBuffer();
    JitterFrame f;
    ASSERT_EQ(jb.Put(Tag(1), 20, 0, 0), JitterBuffer::kQueued);
    ASSERT_EQ(jb.Get(&f, 60, 20), JitterBuffer::kFrameDue);
    // Nothing more arrives: every slot is missing and the delay climbs to the maximum, never past it.
    std::vector<int64_t> delays;
    // Sixty requests are ample: from 60 to 200 ms is seven steps of 20, or about 28 requests at
    // one step per four.
    for (int64_t now = 80; now < 80 + 60 * 20; now += 20) {
        ASSERT_EQ(jb.Get(&f, now, 20), JitterBuffer::kFrameMissing);
        delays.push_back(jb.GetDelay());
    }
    EXPECT_EQ(delays.back(), 200);
    for (size_t i = 1; i < delays.size(); ++i) {
        ASSERT_LE(delays[i] - delays[i - 1], 20);
        ASSERT_GE(delays[i], delays[i - 1]);
    }
    // Compares each delay with the one four requests earlier, so two growth steps closer together
    // than the interval would show up as 40.
    for (size_t i = 4; i < delays.size(); ++i) ASSERT_LE(delays[i] - delays[i - 4], 20) << "at most a frame per 4 gets";
}

TEST(JitterBuffer, ExcessDelayShrinksOneFramePerTwentyGets)
{
    // Starting at 200 ms while frames arrive steadily: the delay melts back to the minimum, slowly.
    JitterBuffer jb(40, 200, 200, 500);
    Playout playout;
    std::vector<int64_t> delays;
    int next = 0;
    for (int64_t now = 0; now < 10000; ++now) {
        if (now % 20 == 0) {
            ASSERT_EQ(jb.Put(Tag(next), 20, next * 20, now), JitterBuffer::kQueued);
            ++next;
        }
        // Records the delay only when a slot was played or concealed. Late frames are left out, so
        // the entries count slots and not milliseconds, which the window of 20 below relies on.
        const size_t before = playout.played.size() + playout.concealed;
        playout.Tick(jb, now);
        if (playout.played.size() + playout.concealed != before) delays.push_back(jb.GetDelay());
    }
    EXPECT_LT(delays.back(), 200);
    EXPECT_GE(delays.back(), 60);
    for (size_t i = 20; i < delays.size(); ++i) ASSERT_GE(delays[i], delays[i - 20] - 20) << "at most a frame per 20 gets";
    // Shrinking must not cost a frame either: the played tags still run without a gap.
    for (size_t i = 0; i < playout.played.size(); ++i) ASSERT_EQ(playout.played[i], static_cast<intptr_t>(i));
}

TEST(JitterBuffer, RecordedTraceWithFortyMillisecondsOfJitterStaysWithinBounds)
{
    struct Arrival {
        int64_t at, timestamp;
    };
    std::vector<Arrival> trace;
    std::ifstream file(std::string(KQ_TEST_DATA_DIR) + "/jitter/trace_60s_40ms.txt");
    ASSERT_TRUE(file) << "missing trace";
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Arrival a;
        fields >> a.at >> a.timestamp;
        trace.push_back(a);
    }
    // Pins the length of the trace, so a truncated or altered file fails here and does not quietly
    // weaken the checks below.
    ASSERT_EQ(trace.size(), 2974u);

    JitterBuffer jb = MakeStreamBuffer();
    Playout playout;
    int refused = 0;
    int64_t lowest = 1 << 30, highest = 0;
    size_t next = 0;
    // Runs 500 ms past the last arrival, longer than the maximum delay of 200, so that the queued
    // frames can still play.
    const int64_t end = trace.back().at + 500;
    for (int64_t now = trace.front().at; now < end; ++now) {
        // Delivers every frame that arrives in this millisecond. The trace must be sorted by
        // arrival: an entry earlier than `now` would never match and would hold back all those
        // after it.
        for (; next < trace.size() && trace[next].at == now; ++next)
            if (jb.Put(Tag(static_cast<intptr_t>(trace[next].timestamp)), 20, trace[next].timestamp, now) != 0) ++refused;
        playout.Tick(jb, now);
        lowest = std::min(lowest, jb.GetDelay());
        highest = std::max(highest, jb.GetDelay());
        ASSERT_TRUE(jb.IsConsistent()) << now;
    }
    EXPECT_GE(lowest, 60);
    EXPECT_LE(highest, 200);
    // Played frames come out in media order, and nearly all of the received ones play.
    for (size_t i = 1; i < playout.played.size(); ++i) ASSERT_LT(playout.played[i - 1], playout.played[i]);
    // With 2974 frames in the trace this asks for at least 2825 played.
    EXPECT_GE(playout.played.size(), trace.size() * 95 / 100);
    std::cout << "played " << playout.played.size() << " of " << trace.size() << ", concealed " << playout.concealed
              << ", late " << playout.late << ", refused " << refused << ", delay " << lowest << ".." << highest << "\n";
}

TEST(JitterBuffer, ClearDropsFramesAndWaitsForANewFirstFrame)
{
    JitterBuffer jb = MakeStreamBuffer();
    JitterFrame f;
    ASSERT_EQ(jb.Put(Tag(1), 20, 1000, 5000), JitterBuffer::kQueued);
    jb.Clear();
    EXPECT_FALSE(jb.IsStarted());
    EXPECT_EQ(jb.GetAny(&f), JitterBuffer::kNothingDue);
    EXPECT_EQ(jb.Get(&f, 9000, 20), JitterBuffer::kNothingDue);
    // Time stamp 500 lies before the cleared frame's 1000, yet it is accepted, because Clear also
    // forgot the old time base.
    ASSERT_EQ(jb.Put(Tag(2), 20, 500, 9000), JitterBuffer::kQueued);
    // Takes the delay from the buffer, so the test does not fix which delay applies after a Clear.
    EXPECT_EQ(jb.GetLength(), 9000 + jb.GetDelay());
}
