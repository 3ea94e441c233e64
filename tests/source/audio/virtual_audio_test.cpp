// The virtual audio clock on a fake clock: callbacks per period, catching up, ending.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "audio/clock_follower.h"
#include "audio/clock_followers.h"
#include "audio/virtual_audio.h"
#include "source/audio/audio_test_helpers.h"

namespace {

using audio_test::WaitFor;
using VlmMedia::ClockFollower;
using VlmMedia::ClockFollowers;
using VlmMedia::VirtualAudio;

// Time moves only when the clock sleeps: by the sleep, plus any stall the test adds.
struct FakeTime {
    std::mutex mutex;
    double now = 1000.0;
    std::vector<double> stalls;  // extra milliseconds added to the next sleeps, one each
    int sleeps = 0;

    VirtualAudio::Clock Clock()
    {
        VirtualAudio::Clock clock;
        clock.nowMs = [this] {
            std::lock_guard<std::mutex> lock(mutex);
            return now;
        };
        clock.sleep = [this](int ms) {
            std::lock_guard<std::mutex> lock(mutex);
            now += ms;
            if (!stalls.empty()) {
                now += stalls.front();
                stalls.erase(stalls.begin());
            }
            ++sleeps;
        };
        return clock;
    }
};

struct Recorder {
    std::mutex mutex;
    std::vector<int> sleepsAtCall;  // the clock's sleep count at each callback
    std::vector<bool> silentInput;
    FakeTime* time = nullptr;
    int endAt = 0;  // the callback that returns paComplete (1-based); 0 = never

    static int Callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user)
    {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        const auto* in = static_cast<const int16_t*>(input);
        bool silent = true;
        for (unsigned long i = 0; i < frames; ++i)
            silent = silent && in[i] == 0;
        self->silentInput.push_back(silent);
        // What a callback writes goes nowhere; the next capture is silent again.
        static_cast<int16_t*>(output)[0] = 123;
        const_cast<int16_t*>(in)[0] = 5;
        {
            std::lock_guard<std::mutex> timeLock(self->time->mutex);
            self->sleepsAtCall.push_back(self->time->sleeps);
        }
        const int count = static_cast<int>(self->sleepsAtCall.size());
        return self->endAt != 0 && count >= self->endAt ? paComplete : paContinue;
    }

    size_t Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sleepsAtCall.size();
    }
};

TEST(VirtualAudio, PeriodFromRateAndFrames)
{
    FakeTime time;
    EXPECT_DOUBLE_EQ(VirtualAudio(true, true, 160, nullptr, nullptr, 8000, time.Clock()).PeriodMs(), 20.0);
    EXPECT_DOUBLE_EQ(VirtualAudio(true, true, 320, nullptr, nullptr, 16000, time.Clock()).PeriodMs(), 20.0);
    VirtualAudio none(true, true, 160, nullptr, nullptr, 0, time.Clock());
    EXPECT_DOUBLE_EQ(none.PeriodMs(), 0.0);
    none.Start();
    EXPECT_FALSE(none.IsRunning()) << "no period, no clock";
}

TEST(VirtualAudio, OneCallbackPerPeriodAndCatchesUpAfterAStall)
{
    FakeTime time;
    Recorder recorder;
    recorder.time = &time;
    // The 4th sleep stalls for 100 ms.
    time.stalls = {0, 0, 0, 100};
    VirtualAudio clock(true, true, 160, &Recorder::Callback, &recorder, 8000, time.Clock());
    clock.Start();
    ASSERT_TRUE(WaitFor([&] { return recorder.Calls() >= 8; }));
    clock.Stop();
    EXPECT_FALSE(clock.IsRunning());

    std::lock_guard<std::mutex> lock(recorder.mutex);
    // 10 ms polls: a callback after sleeps 2 and 4 (20 and 40 ms). Sleep 4 also
    // brought 100 ms of stall, so six periods were owed there: five back to back
    // beyond the regular one.
    const std::vector<int> expected = {2, 4, 4, 4, 4, 4, 4, 6};
    ASSERT_GE(recorder.sleepsAtCall.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(recorder.sleepsAtCall[i], expected[i]) << "callback " << i;
    for (bool silent : recorder.silentInput)
        EXPECT_TRUE(silent) << "capture buffers are always silence";
}

TEST(VirtualAudio, CompletedCallbackEndsTheThreadAndStartRunsItAgain)
{
    FakeTime time;
    Recorder recorder;
    recorder.time = &time;
    recorder.endAt = 3;
    VirtualAudio clock(true, true, 160, &Recorder::Callback, &recorder, 8000, time.Clock());
    clock.Start();
    ASSERT_TRUE(WaitFor([&] { return !clock.IsRunning(); }));
    EXPECT_EQ(recorder.Calls(), 3u);

    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.endAt = 0;
    }
    clock.Start();
    EXPECT_TRUE(WaitFor([&] { return recorder.Calls() >= 6; })) << "a start after the end must not find a dead clock";
    clock.Stop();
}

// The fake time, looked at only when a buffer is due; its 3rd sleep stalls for 100 ms.
VirtualAudio::Clock StallingThirdSleep(FakeTime& time)
{
    time.stalls = {0, 0, 100};
    VirtualAudio::Clock fake = time.Clock();
    fake.lookEveryMs = 0;
    return fake;
}

TEST(VirtualAudio, WithoutLooksBetweenBuffersItSleepsFromOneBufferToTheNext)
{
    FakeTime time;
    Recorder recorder;
    recorder.time = &time;
    VirtualAudio clock(true, true, 160, &Recorder::Callback, &recorder, 8000, StallingThirdSleep(time));
    clock.Start();
    ASSERT_TRUE(WaitFor([&] { return recorder.Calls() >= 9; }));
    clock.Stop();

    std::lock_guard<std::mutex> lock(recorder.mutex);
    // One sleep of 20 ms per buffer; the stalled third brought six periods.
    const std::vector<int> expected = {1, 2, 3, 3, 3, 3, 3, 3, 4};
    ASSERT_GE(recorder.sleepsAtCall.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(recorder.sleepsAtCall[i], expected[i]) << "callback " << i;
}

// What a follower saw: at each tick, how many callbacks had run.
struct Follower : ClockFollower {
    Recorder* recorder = nullptr;
    std::mutex mutex;
    std::vector<size_t> callsAtTick;
    int stopNotices = 0;

    void OnClockTick() override
    {
        const size_t calls = recorder->Calls();
        std::lock_guard<std::mutex> lock(mutex);
        callsAtTick.push_back(calls);
    }
    void OnClockStopped() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++stopNotices;
    }
    size_t Ticks()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return callsAtTick.size();
    }
};

TEST(VirtualAudio, FollowersTickAfterEachBufferAtTheirFrameLengthAndHearOfTheStop)
{
    FakeTime time;
    Recorder recorder;
    recorder.time = &time;
    ClockFollowers followers;
    // After the stalled sleep the buffers come back to back, a tick after each.
    VirtualAudio clock(true, true, 160, &Recorder::Callback, &recorder, 8000, StallingThirdSleep(time));
    clock.SetFollowers(&followers);
    Follower follower;
    follower.recorder = &recorder;
    Follower other;
    other.recorder = &recorder;

    EXPECT_FALSE(followers.Follow(&follower, 20)) << "no clock ticks yet";
    clock.Start();
    EXPECT_FALSE(followers.Follow(&other, 10)) << "10 ms frames do not keep a 20 ms beat";
    EXPECT_FALSE(followers.Follow(&other, 30));
    EXPECT_FALSE(followers.Follow(nullptr, 20));
    ASSERT_TRUE(followers.Follow(&follower, 20));
    ASSERT_TRUE(WaitFor([&] { return follower.Ticks() >= 12; }));
    followers.Unfollow(&follower);
    const size_t ticks = follower.Ticks();
    ASSERT_TRUE(WaitFor([&] { return recorder.Calls() >= follower.callsAtTick.back() + 5; }));
    EXPECT_EQ(follower.Ticks(), ticks) << "no tick after Unfollow";

    ASSERT_TRUE(followers.Follow(&follower, 20));
    ASSERT_TRUE(followers.Follow(&follower, 20)) << "following twice is following once";
    ASSERT_TRUE(WaitFor([&] { return follower.Ticks() >= ticks + 3; }));
    clock.Stop();
    EXPECT_EQ(follower.stopNotices, 1);
    EXPECT_EQ(other.stopNotices, 0);
    EXPECT_FALSE(followers.IsTicking());
    EXPECT_FALSE(followers.Follow(&follower, 20)) << "a stopped clock takes no followers";

    std::lock_guard<std::mutex> lock(follower.mutex);
    // Each tick comes after its buffer's callback, one tick per buffer.
    for (size_t i = 1; i < ticks; ++i)
        EXPECT_EQ(follower.callsAtTick[i], follower.callsAtTick[i - 1] + 1) << "tick " << i;
    for (size_t i = ticks + 1; i < follower.callsAtTick.size(); ++i)
        EXPECT_EQ(follower.callsAtTick[i], follower.callsAtTick[i - 1] + 1) << "tick " << i;
}

TEST(VirtualAudio, AClockThatEndsByItselfTellsItsFollowers)
{
    FakeTime time;
    Recorder recorder;
    recorder.time = &time;
    ClockFollowers followers;
    VirtualAudio clock(true, true, 160, &Recorder::Callback, &recorder, 8000, time.Clock());
    clock.SetFollowers(&followers);
    Follower follower;
    follower.recorder = &recorder;
    clock.Start();
    ASSERT_TRUE(followers.Follow(&follower, 20));
    ASSERT_TRUE(WaitFor([&] { return follower.Ticks() >= 3; }));
    size_t endAt = 0;
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        endAt = recorder.sleepsAtCall.size() + 2;
        recorder.endAt = static_cast<int>(endAt);
    }
    ASSERT_TRUE(WaitFor([&] { return !clock.IsRunning(); }));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(follower.mutex);
        return follower.stopNotices == 1;
    }));
    EXPECT_FALSE(followers.IsTicking());
    // The buffer that ended the clock is not followed by a tick.
    EXPECT_EQ(recorder.Calls(), endAt);
    {
        std::lock_guard<std::mutex> lock(follower.mutex);
        EXPECT_EQ(follower.callsAtTick.back(), endAt - 1);
    }
    {
        // The callback would end the new run at once, before the test looks.
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.endAt = 0;
    }
    clock.Start();
    EXPECT_TRUE(followers.IsTicking()) << "a new start ticks again";
    clock.Stop();
}

}  // namespace
