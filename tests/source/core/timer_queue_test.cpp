// Timer queues: order of firing, due times, removal; and the clocks they use.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/time_utils.h"
#include "core/timer_queue.h"

namespace {

// Checks vlm::TimerQueue with timers whose Fire appends a name to g_fired, so the order of that
// vector is the order of firing. The fixture clears it before each test, since it is shared by the
// whole file. Process is given the time as a plain number, so the queue tests never wait. The last
// two tests measure TimeUtils against real sleeps instead.
std::vector<std::string> g_fired;

class NamedTimer : public vlm::Timer {
public:
    NamedTimer(double expiry, std::string name) : Timer(expiry), m_name(std::move(name)) {}
    void Fire(double) override { g_fired.push_back(m_name); }

private:
    std::string m_name;
};

// Re-arms itself once, the way retry timers do.
class RearmingTimer : public vlm::Timer {
public:
    RearmingTimer(vlm::TimerQueue& queue, double expiry, double next)
        : Timer(expiry), m_queue(queue), m_next(next)
    {
    }
    // Adds to the queue while Process is still running on it, so the queue has to accept an
    // insertion in the middle of firing.
    void Fire(double) override
    {
        g_fired.push_back("rearm");
        m_queue.Add(new NamedTimer(m_next, "retry"));
    }

private:
    // Held by reference, so the queue must still exist when this timer fires.
    vlm::TimerQueue& m_queue;
    double m_next;
};

class TimerQueueTest : public ::testing::Test {
protected:
    void SetUp() override { g_fired.clear(); }
    vlm::TimerQueue queue;
};

TEST_F(TimerQueueTest, EqualExpiryFiresInInsertionOrderAndEarlierFirst)
{
    queue.Add(new NamedTimer(100, "a"));
    queue.Add(new NamedTimer(100, "b"));
    queue.Add(new NamedTimer(50, "early"));
    queue.Add(new NamedTimer(100, "c"));
    // The limit is inclusive: a timer expiring at 100 is due when the time is exactly 100.
    EXPECT_EQ(queue.Process(100), 4u);
    EXPECT_EQ(g_fired, (std::vector<std::string>{"early", "a", "b", "c"}));
    EXPECT_TRUE(queue.Empty());
}

TEST_F(TimerQueueTest, NothingDueLeavesTheQueueAsItIs)
{
    queue.Add(new NamedTimer(100, "a"));
    EXPECT_EQ(queue.Process(99), 0u);
    EXPECT_EQ(queue.Size(), 1u);
    EXPECT_TRUE(g_fired.empty());
}

TEST_F(TimerQueueTest, ATimerAddedByFireRunsNowOnlyWhenAlreadyDue)
{
    // At 20 this fires and queues a retry for 500, which is not due yet, so one timer ran and one
    // remains.
    queue.Add(new RearmingTimer(queue, 10, 500));
    EXPECT_EQ(queue.Process(20), 1u);
    EXPECT_EQ(queue.Size(), 1u);
    // The retry is due at 15, before the current time of 40, so the same Process call fires it as
    // well and returns 2. The retry for 500 stays queued.
    queue.Add(new RearmingTimer(queue, 30, 15));
    EXPECT_EQ(queue.Process(40), 2u);
    EXPECT_EQ(g_fired, (std::vector<std::string>{"rearm", "rearm", "retry"}));
}

TEST_F(TimerQueueTest, RemoveDeletesOnlyThatTimer)
{
    auto* first = new NamedTimer(10, "first");
    auto* second = new NamedTimer(20, "second");
    queue.Add(first);
    queue.Add(second);
    queue.Remove(first);
    EXPECT_EQ(queue.Size(), 1u);
    // A timer that is not (or no longer) queued changes nothing.
    NamedTimer stranger(5, "stranger");
    // The timer lives on the stack, so Remove must not delete a pointer that it does not find in
    // the queue.
    queue.Remove(&stranger);
    queue.Remove(nullptr);
    EXPECT_EQ(queue.Process(100), 1u);
    EXPECT_EQ(g_fired, (std::vector<std::string>{"second"}));
}

TEST_F(TimerQueueTest, HandlerTimerReportsItsLateness)
{
    struct Handler : vlm::TimerHandler {
        double late = -1;
        void OnTimer(vlm::Timer&, double lateMs) override { late = lateMs; }
    } handler;
    queue.Add(new vlm::Timer(100, &handler));
    queue.Add(new vlm::Timer(100));  // no handler: firing does nothing
    // Both expire at 100 and the time is 130, so the handler is told 30. The starting value of -1
    // would show that it was never called.
    EXPECT_EQ(queue.Process(130), 2u);
    EXPECT_DOUBLE_EQ(handler.late, 30);
}

TEST(TimeUtils, TickCountFollowsTheWallClock)
{
    uint32_t first = TimeUtils::TickCount();
    double wallBefore = TimeUtils::CurrentTimeMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uint32_t second = TimeUtils::TickCount();
    double wallAfter = TimeUtils::CurrentTimeMs();
    EXPECT_LT(first, 0x80000000u);
    // Comparing differences cancels the different starting points of the two clocks. The 20 ms
    // cover delays between the paired readings.
    EXPECT_NEAR(static_cast<double>(second - first), wallAfter - wallBefore, 20.0);
}

TEST(TimeUtils, StopwatchMeasuresElapsedTime)
{
    TimeUtils watch;
    EXPECT_EQ(watch.ElapsedMs(), 0.0);
    watch.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watch.Stop();
    // One millisecond under the sleep allows for clock rounding, and the wide upper bound lets a
    // busy machine pass.
    EXPECT_GE(watch.ElapsedMs(), 49.0);
    EXPECT_LT(watch.ElapsedMs(), 5000.0);
}

}  // namespace
