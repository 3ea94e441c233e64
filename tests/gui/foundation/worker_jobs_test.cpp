// Running jobs are counted until they leave their worker thread, so the process's exit can wait for them.
#include <gtest/gtest.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "bindings/engine_table.h"
#include "foundation/worker_thread.h"

namespace {

using namespace std::chrono_literals;

// The threads of this process, as the kernel lists them.
size_t ThreadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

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
    const size_t threadsBefore = ThreadCount();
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
    // A job counts as done once it has left its work; its detached thread may still be on its way out.
    // The test ends only when both are gone, so the leak check at exit never meets a thread still exiting.
    auto until = std::chrono::steady_clock::now() + 30s;
    while (ThreadCount() > threadsBefore && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_LE(ThreadCount(), threadsBefore);
    EngineApi() = CallManagerApi{};
}

}  // namespace
