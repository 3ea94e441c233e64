// Ends what ended calls leave behind (their RTP streams, then their ports)
// on a thread of its own, so that the SIP thread never waits for a stream's
// threads to finish.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Any thread may post; the jobs run in the order posted, one at a time, on
// the closer's thread, which is started by the first job and sleeps while
// there is none. A job must not wait for the thread that posted it.
class MediaCloser {
public:
    MediaCloser() = default;
    MediaCloser(const MediaCloser&) = delete;
    MediaCloser& operator=(const MediaCloser&) = delete;
    // Runs what is still queued, then ends the thread.
    ~MediaCloser();

    void Post(std::function<void()> job);
    // Runs what is queued, ends the thread; later posts run on the caller's
    // thread at once. The caller holds no lock a job takes.
    void Stop();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;  // a job, or the stop
    std::deque<std::function<void()>> m_jobs;
    bool m_stopped = false;
    std::thread m_thread;
};
