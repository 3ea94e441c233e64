// Background jobs and self-deleting timers.
#include "foundation/worker_thread.h"

#include <wx/app.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "bindings/engine_table.h"

namespace {

// Jobs between the start of Run() and their last step on the worker thread.
// Left undestroyed on purpose: a job may end after static destructors ran.
struct RunningJobs {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
};

RunningJobs& Running()
{
    static RunningJobs* running = new RunningJobs;
    return *running;
}

void CountJobStarted()
{
    std::lock_guard<std::mutex> lock(Running().mutex);
    ++Running().count;
}

void CountJobEnded()
{
    std::lock_guard<std::mutex> lock(Running().mutex);
    if (--Running().count == 0)
        Running().done.notify_all();
}

// Carries one job on a detached toolkit thread; the toolkit deletes it after Entry.
class CExecuteThread : public wxThread {
public:
    explicit CExecuteThread(CWorkerThread* job) : wxThread(wxTHREAD_DETACHED), m_job(job) {}

    CWorkerThread* Job() const { return m_job; }

protected:
    ExitCode Entry() override
    {
        int64_t result = m_job->Run();
        // The last touch of the job on this thread: from here on it is the GUI thread's.
        PostToGuiThread(m_job);
        CountJobEnded();
        return reinterpret_cast<ExitCode>(static_cast<intptr_t>(result));
    }

private:
    CWorkerThread* m_job;
};

}  // namespace

bool CreateAndRunThread(wxThread* thread, unsigned stackSize)
{
    if (thread->Create(stackSize) != wxTHREAD_NO_ERROR) {
        delete thread;
        return false;
    }
    thread->Run();
    return true;
}

bool RunWorker(CWorkerThread* job, unsigned stackSize)
{
    if (!job)
        return false;
    CountJobStarted();
    if (!CreateAndRunThread(new CExecuteThread(job), stackSize)) {
        CountJobEnded();
        delete job;
        return false;
    }
    return true;
}

bool WaitForRunningJobs(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(Running().mutex);
    return Running().done.wait_for(lock, limit, [] { return Running().count == 0; });
}

void PostToGuiThread(CWorkerThread* job)
{
    if (!job)
        return;
    CallManagerApi& api = EngineApi();
    if (api.PostCustomEvent && api.PostCustomEvent(DispatchWorkerCompletion, job) == 0)
        return;
    // Refused (the engine is stopped): the completion never runs, and the job
    // is deleted on the GUI thread, where its window references live.
    if (wxThread::IsMain() || !wxTheApp)
        delete job;
    else
        wxTheApp->CallAfter([job] { delete job; });
}

long DispatchWorkerCompletion(void* data)
{
    auto* job = static_cast<CWorkerThread*>(data);
    if (job && !job->OnComplete())
        delete job;
    return 0;
}

CWorkerTimer::CWorkerTimer(int seconds, int64_t count) : m_remaining(count - 1)
{
    Start(seconds * 1000, wxTIMER_CONTINUOUS);
}

CWorkerTimer::CWorkerTimer(int seconds) : m_remaining(0)
{
    Start(seconds * 1000, wxTIMER_ONE_SHOT);
}

void CWorkerTimer::Notify()
{
    OnTick();
    if (m_remaining != 0) {
        --m_remaining;
        return;
    }
    Stop();
    delete this;
}
