// Background jobs: work on a worker thread, completion on the GUI thread through the engine pump.
#pragma once

#include <wx/thread.h>
#include <wx/timer.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <chrono>
#include <cstdint>

// Stack of every worker thread, in bytes. Measured: a TLS handshake through
// libcurl and OpenSSL (name resolved) plus the parse of a large, deeply nested
// reply peak near 20 KiB; resolver and TLS back ends of other systems take
// more, so the margin is wide. Only the pages a job touches cost memory.
inline constexpr unsigned kWorkerStackSize = 256 * 1024;

// A job. Run() executes on its worker thread and may touch only the job's own
// members and thread-safe services; OnComplete() executes on the GUI thread.
// The job belongs to the job machinery from RunWorker/PostToGuiThread on.
class CWorkerThread {
public:
    virtual ~CWorkerThread() = default;
    // The work; its result becomes the thread's exit code. Default: nothing, 0.
    virtual int64_t Run() { return 0; }
    // The completion step. false: delete the job now (default); true: the job
    // is owned elsewhere now (or deleted or re-posted itself).
    virtual bool OnComplete() { return false; }
};

// A job that reports to a window: its completion step reaches the window only
// while the window exists, so a window closed in the meantime is never touched.
// Made on the GUI thread; its window reference is used and dropped there too.
class CWindowJob : public CWorkerThread {
public:
    explicit CWindowJob(wxWindow* window) : m_window(window) {}
    bool OnComplete() final
    {
        if (wxWindow* window = m_window.get())
            OnCompleteWithWindow(window);
        return false;
    }

protected:
    // GUI thread; `window` is alive for the whole call.
    virtual void OnCompleteWithWindow(wxWindow* window) = 0;

private:
    wxWeakRef<wxWindow> m_window;
};

// Starts `job` on a new detached thread; false (and the job deleted, its
// completion never run) when the thread cannot be made.
bool RunWorker(CWorkerThread* job, unsigned stackSize = kWorkerStackSize);
// Waits until no job started by RunWorker is still running, at most `limit`;
// false when some still run. Called before the toolkit and the libraries the
// jobs use are torn down, so a transfer cut short never runs on inside them.
bool WaitForRunningJobs(std::chrono::milliseconds limit);
// Creates and runs a detached toolkit thread; deletes it and gives false on failure.
bool CreateAndRunThread(wxThread* thread, unsigned stackSize);
// Queues the job's completion step for the next engine pump tick. Any thread.
// When the engine refuses the post the job is deleted at once, unrun.
void PostToGuiThread(CWorkerThread* job);
// Runs on the GUI thread from the pump: OnComplete, then delete unless kept.
long DispatchWorkerCompletion(void* job);

// A self-deleting timer on the GUI thread: periodic with a tick count, or one-shot.
class CWorkerTimer : public wxTimer {
public:
    // Ticks `count` times every `seconds`; count 0 never counts down to deletion.
    CWorkerTimer(int seconds, int64_t count);
    // Ticks once after `seconds`.
    explicit CWorkerTimer(int seconds);

    void Notify() override;

protected:
    virtual void OnTick() = 0;
    // Ticks left after the one running now (0 during the last).
    int64_t GetRemaining() const { return m_remaining; }

private:
    int64_t m_remaining;
};
