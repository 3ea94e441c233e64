// The virtual audio clock on a fake clock: callbacks per period, catching up, ending.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "audio/virtual_audio.h"
#include "source/audio/audio_test_helpers.h"

namespace {

using audio_test::WaitFor;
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

TEST(VirtualAudio, WithoutLooksBetweenBuffersItSleepsFromOneBufferToTheNext)
{
    FakeTime time;
    Recorder recorder;
    recorder.time = &time;
    // The 3rd sleep stalls for 100 ms.
    time.stalls = {0, 0, 100};
    VirtualAudio::Clock fake = time.Clock();
    fake.lookEveryMs = 0;
    VirtualAudio clock(true, true, 160, &Recorder::Callback, &recorder, 8000, fake);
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

}  // namespace
