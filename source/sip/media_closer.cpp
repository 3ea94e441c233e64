// Ends what ended calls leave behind on a thread of its own.
#include "sip/media_closer.h"

#include "core/log.h"

// Passes jobs through a queue guarded by m_mutex to a single worker. Post fills the queue and
// wakes Run, which takes one job at a time. Stop raises m_stopped and joins.
MediaCloser::~MediaCloser()
{
    Stop();
}

void MediaCloser::Post(std::function<void()> job)
{
    if (!job)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stopped) {
            m_jobs.push_back(std::move(job));
            if (!m_thread.joinable())
                m_thread = std::thread([this] { Run(); });
            m_wake.notify_one();
            return;
        }
    }
    // Reached only after Stop, with the lock released, so the job may itself call Post.
    job();
}

void MediaCloser::Stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_wake.notify_one();
        // Joining must happen unlocked, as Run needs the mutex to finish; a repeated Stop finds
        // nothing joinable.
        thread = std::move(m_thread);
    }
    if (thread.joinable())
        thread.join();
}

void MediaCloser::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_stopped; });
        // An empty queue here means stopped, so queued jobs run before the thread ends.
        if (m_jobs.empty())
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            KQ_ERR("MediaCloser: a job threw: " << e.what());
        }
        // Whatever the job held goes outside the lock.
        job = nullptr;
        lock.lock();
    }
}
