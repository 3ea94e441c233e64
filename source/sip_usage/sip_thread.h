// The SIP thread: one thread running libre's loop, and the queue through
// which other threads hand it work.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

struct mqueue;

namespace sipusage {

// Start and Stop run on the owner's thread; Post and RunSync on any thread.
// Everything libre owns is touched only inside jobs on the SIP thread.
// m_mutex guards m_queue and m_accepting against Stop racing a Post.
class SipThread {
public:
    SipThread() = default;
    SipThread(const SipThread&) = delete;
    SipThread& operator=(const SipThread&) = delete;
    ~SipThread();

    // Starts the thread and runs `setup` on it before the loop; returns what
    // setup returned. When setup fails the thread ends and false is returned.
    bool Start(const std::function<bool()>& setup);
    // Runs `teardown` on the SIP thread, ends the loop and joins the thread.
    // Jobs posted afterwards are dropped. Safe to call twice.
    void Stop(const std::function<void()>& teardown);

    // Queues `job` for the SIP thread; false (and the job dropped) when the
    // thread is not running.
    bool Post(std::function<void()> job);
    // Runs `job` on the SIP thread and waits for it; runs it at once when
    // called on the SIP thread. False when the thread is not running. Never
    // call it while holding a lock that a SIP-thread handler takes.
    bool RunSync(const std::function<void()>& job);

    bool IsSipThread() const { return std::this_thread::get_id() == m_threadId.load(); }
    bool Running() const { return m_accepting.load(); }

private:
    void Loop(const std::function<bool()>& setup, std::promise<bool>& ready);
    static void OnQueue(int id, void* data, void* arg);

    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    std::mutex m_mutex;
    struct ::mqueue* m_queue = nullptr;
    std::atomic<bool> m_accepting{false};
};

}  // namespace sipusage
