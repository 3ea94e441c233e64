// Running jobs are counted until they leave their worker thread, so the process's exit can wait for them.
#include <gtest/gtest.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bindings/engine_table.h"
#include "foundation/worker_thread.h"

namespace {

using namespace std::chrono_literals;

class HeldJob : public CWorkerThread {
public:
    HeldJob(std::atomic<bool>& release, std::atomic<bool>& ran) : m_release(release), m_ran(ran) {}
    int64_t Run() override
    {
        while (!m_release.load())
            std::this_thread::sleep_for(1ms);
        m_ran = true;
        return 0;
    }

private:
    std::atomic<bool>& m_release;
    std::atomic<bool>& m_ran;
};

TEST(WorkerJobs, TheWaitLastsUntilEveryRunningJobHasLeftItsThread)
{
    // The completion step runs where the engine would have queued it; it deletes the job.
    CallManagerApi api{};
    api.PostCustomEvent = [](CallManagerCustomEventFn fn, void* data) -> long { return fn(data); };
    EngineApi() = api;
    wxInitializer toolkit;
    ASSERT_TRUE(toolkit.IsOk());
    ASSERT_TRUE(WaitForRunningJobs(0ms));
    std::atomic<bool> release{false};
    std::atomic<bool> firstRan{false};
    std::atomic<bool> secondRan{false};
    ASSERT_TRUE(RunWorker(new HeldJob(release, firstRan)));
    ASSERT_TRUE(RunWorker(new HeldJob(release, secondRan)));
    EXPECT_FALSE(WaitForRunningJobs(50ms)) << "both jobs are held";
    release = true;
    EXPECT_TRUE(WaitForRunningJobs(30s));
    EXPECT_TRUE(firstRan.load());
    EXPECT_TRUE(secondRan.load());
    EngineApi() = CallManagerApi{};
}

}  // namespace
