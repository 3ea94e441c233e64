// Background jobs against the real engine's custom-event entry: completion on the GUI thread
// after a pump, exactly once; windows that close before the completion; self-deleting timers.
#include <gtest/gtest.h>
#include <pthread.h>

#include <wx/frame.h>
#include <wx/thread.h>

#include <atomic>
#include <thread>

#include "bindings/engine_table.h"
#include "engine_fixture.h"
#include "foundation/worker_thread.h"
#include "gui_test_support.h"
#include "peer_process.h"

namespace {

struct Tally {
    std::atomic<int> runs{0};
    std::atomic<int> completions{0};
    std::atomic<int> deletions{0};
    std::atomic<bool> completedOnMain{false};
    std::atomic<bool> ranOffMain{false};
};

class CountingJob : public CWorkerThread {
public:
    CountingJob(Tally& tally, bool keep = false) : m_tally(tally), m_keep(keep) {}
    ~CountingJob() override { ++m_tally.deletions; }
    int64_t Run() override
    {
        m_tally.ranOffMain = !wxThread::IsMain();
        ++m_tally.runs;
        return 7;
    }
    bool OnComplete() override
    {
        m_tally.completedOnMain = wxThread::IsMain();
        ++m_tally.completions;
        return m_keep;
    }

private:
    Tally& m_tally;
    bool m_keep;
};

// Jobs go through the real engine: its fourth event queue carries them.
class Jobs : public EngineFixture {
protected:
    void SetUp() override
    {
        // Worker threads are toolkit threads: the toolkit must be up, as in the program.
        REQUIRE_GUI_TOOLKIT();
        EngineFixture::SetUp();
        ASSERT_EQ(Start(), 0);
        EngineApi() = api;
    }
    void TearDown() override
    {
        EngineApi() = CallManagerApi{};
        EngineFixture::TearDown();
    }
    // Pumps until `done` or a bound of about two seconds.
    bool PumpUntil(const std::function<bool()>& done)
    {
        return WaitFor(
            [&] {
                api.ProcessEvents();
                return done();
            },
            // Returns as soon as the jobs are done; worker threads start late on a loaded machine.
            std::chrono::seconds(30));
    }
};

TEST_F(Jobs, CompletionRunsOnTheGuiThreadAfterAPumpExactlyOnce)
{
    Tally tally;
    ASSERT_TRUE(RunWorker(new CountingJob(tally)));
    ASSERT_TRUE(PumpUntil([&] { return tally.completions.load() == 1; }));
    EXPECT_TRUE(tally.ranOffMain);
    EXPECT_TRUE(tally.completedOnMain);
    EXPECT_EQ(tally.runs.load(), 1);
    EXPECT_EQ(tally.deletions.load(), 1);
    for (int i = 0; i < 5; ++i)
        api.ProcessEvents();
    EXPECT_EQ(tally.completions.load(), 1);
    EXPECT_EQ(tally.deletions.load(), 1) << "deleted exactly once";
}

TEST_F(Jobs, PostFromTheGuiThreadDoesNotCompleteAtOnce)
{
    Tally tally;
    PostToGuiThread(new CountingJob(tally));
    EXPECT_EQ(tally.completions.load(), 0);
    api.ProcessEvents();
    EXPECT_EQ(tally.completions.load(), 1);
    EXPECT_EQ(tally.runs.load(), 0) << "a directly posted job has no work step";
    EXPECT_EQ(tally.deletions.load(), 1);
}

TEST_F(Jobs, KeptJobIsNotDeletedByTheDispatcher)
{
    Tally tally;
    auto* job = new CountingJob(tally, true);
    PostToGuiThread(job);
    api.ProcessEvents();
    EXPECT_EQ(tally.completions.load(), 1);
    EXPECT_EQ(tally.deletions.load(), 0);
    delete job;
}

TEST_F(Jobs, RefusedPostDeletesTheJobUnrun)
{
    ASSERT_EQ(api.ShutdownLibrary(), 0);
    Tally tally;
    PostToGuiThread(new CountingJob(tally));
    EXPECT_EQ(tally.deletions.load(), 1);
    EXPECT_EQ(tally.completions.load(), 0);
}

TEST_F(Jobs, ManyWorkersEachCompleteOnce)
{
    Tally tally;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(RunWorker(new CountingJob(tally)));
    ASSERT_TRUE(PumpUntil([&] { return tally.completions.load() == 20; }));
    EXPECT_EQ(tally.deletions.load(), 20);
}

// A job that reports into a window, if the window still exists when it
// completes, and counts itself out when the dispatcher deletes it.
class WindowJob : public CWindowJob {
public:
    WindowJob(wxWindow* window, std::atomic<int>& touched, std::atomic<int>& gone)
        : CWindowJob(window), m_touched(touched), m_gone(gone)
    {
    }
    ~WindowJob() override { ++m_gone; }
    void OnCompleteWithWindow(wxWindow* window) override
    {
        window->SetLabel("done");
        ++m_touched;
    }

private:
    std::atomic<int>& m_touched;
    std::atomic<int>& m_gone;
};

TEST_F(Jobs, JobWhoseWindowClosedNeverTouchesIt)
{
    REQUIRE_GUI_TOOLKIT();
    std::atomic<int> touched{0};
    std::atomic<int> gone{0};
    auto* open = new wxFrame(nullptr, wxID_ANY, "open");
    auto* closed = new wxFrame(nullptr, wxID_ANY, "closed");
    ASSERT_TRUE(RunWorker(new WindowJob(open, touched, gone)));
    ASSERT_TRUE(RunWorker(new WindowJob(closed, touched, gone)));
    delete closed;
    // Both completions have run once both jobs are deleted; a fixed number of
    // pumps missed the second one while a loaded machine held its thread back.
    ASSERT_TRUE(PumpUntil([&] { return gone.load() == 2; }));
    EXPECT_EQ(touched.load(), 1);
    EXPECT_EQ(open->GetLabel(), "done");
    delete open;
}

class CountingTimer : public CWorkerTimer {
public:
    CountingTimer(int& ticks, int& deleted, int64_t count) : CWorkerTimer(0, count), m_ticks(ticks), m_deleted(deleted) {}
    CountingTimer(int& ticks, int& deleted) : CWorkerTimer(0), m_ticks(ticks), m_deleted(deleted) {}
    ~CountingTimer() override { ++m_deleted; }

protected:
    void OnTick() override { ++m_ticks; }

private:
    int& m_ticks;
    int& m_deleted;
};

TEST(WorkerTimer, TicksItsCountThenDeletesItself)
{
    REQUIRE_GUI_TOOLKIT();
    for (int64_t count : {1, 3}) {
        int ticks = 0;
        int deleted = 0;
        new CountingTimer(ticks, deleted, count);
        ASSERT_TRUE(RunEventLoopUntil([&] { return deleted == 1; }, std::chrono::seconds(10))) << count;
        EXPECT_EQ(ticks, count);
    }
    int ticks = 0;
    int deleted = 0;
    new CountingTimer(ticks, deleted);
    ASSERT_TRUE(RunEventLoopUntil([&] { return deleted == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(ticks, 1) << "one-shot";
}

}  // namespace
