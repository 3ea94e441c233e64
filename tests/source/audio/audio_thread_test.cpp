// The thread that stops device streams when a callback asks for it.
#include <gtest/gtest.h>

#include <atomic>

#include "audio/audio_thread.h"
#include "source/audio/audio_test_helpers.h"

namespace {

using audio_test::WaitFor;
using VlmMedia::AudioThread;

TEST(AudioThread, RunsTheHandlerOfEachRequest)
{
    std::atomic<int> inOut{0}, ringing{0};
    AudioThread* self = nullptr;
    AudioThread thread(
        [&] {
            ++inOut;
            self->ClearStopInOut();
        },
        [&] {
            ++ringing;
            self->ClearStopRinging();
        });
    self = &thread;
    thread.Run();

    thread.RequestStopInOut();
    ASSERT_TRUE(WaitFor([&] { return inOut == 1; }));
    thread.RequestStopRinging();
    ASSERT_TRUE(WaitFor([&] { return ringing == 1; }));
    EXPECT_EQ(inOut, 1);
    thread.Shutdown();
}

TEST(AudioThread, ARequestSetWhileTheThreadWasBusyIsNotLost)
{
    std::atomic<int> calls{0};
    AudioThread* self = nullptr;
    AudioThread thread(
        [&] {
            self->ClearStopInOut();
            // Another callback asks again while this one is being handled.
            if (++calls == 1)
                self->RequestStopInOut();
        },
        nullptr);
    self = &thread;
    thread.Run();
    thread.RequestStopInOut();
    EXPECT_TRUE(WaitFor([&] { return calls == 2; }));
    thread.Shutdown();
}

TEST(AudioThread, ClearedRequestIsNotHandledAndShutdownClearsBoth)
{
    std::atomic<int> calls{0};
    AudioThread thread([&] { ++calls; }, [&] { ++calls; });
    // Not running yet: the request waits, and a start clears it again.
    thread.RequestStopInOut();
    EXPECT_TRUE(thread.IsStopInOutRequested());
    thread.ClearStopInOut();
    EXPECT_FALSE(thread.IsStopInOutRequested());
    thread.RequestStopRinging();
    thread.Shutdown();
    EXPECT_FALSE(thread.IsStopRingingRequested());
    EXPECT_EQ(calls, 0);
}

}  // namespace
