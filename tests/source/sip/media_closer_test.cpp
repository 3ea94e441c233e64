// The closer of ended calls' streams: jobs run in order on a thread other
// than the poster's, the poster never waits for them, and Stop runs what is
// left before it returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sip/media_closer.h"

using namespace std::chrono_literals;

namespace {

TEST(MediaCloser, JobsRunInOrderOffThePostersThreadWhichNeverWaits)
{
    MediaCloser closer;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    // The first job blocks until the poster lets it go: every later post
    // returns all the same.
    closer.Post([released] { released.wait(); });
    for (int i = 0; i < 50; ++i)
        closer.Post([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(order.empty());
    }
    release.set_value();
    closer.Stop();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    for (const std::thread::id& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front()) << "one thread for all";
    }
}

TEST(MediaCloser, AfterStopAJobRunsAtOnceOnThePostersThread)
{
    MediaCloser closer;
    closer.Stop();
    std::thread::id ranOn;
    closer.Post([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MediaCloser, WhatIsLeftRunsWhenTheCloserGoesAndAThrowingJobStopsNothing)
{
    std::atomic<int> ran{0};
    {
        MediaCloser closer;
        closer.Post([] { throw std::runtime_error("a stream that would not stop"); });
        for (int i = 0; i < 10; ++i)
            closer.Post([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 10);
}

}  // namespace
