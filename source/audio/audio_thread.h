// The thread that stops device streams on behalf of the device callbacks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace VlmMedia {

// A sound library stream must not be stopped from inside its own callback:
// the callback asks, this thread stops. Requests come from callback threads
// and take only m_mutex (never a driver lock); the handlers run on this
// thread. m_mutex guards the wake-up; the request flags are atomic.
class AudioThread {
public:
    using Handler = std::function<void()>;

    // The handlers re-check the request under the driver's own lock and clear it.
    AudioThread(Handler stopCaptureAndPlayback, Handler stopRinging);
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;
    ~AudioThread();

    void Run();
    // Clears both requests, ends the thread and joins it.
    void Shutdown();

    void RequestStopInOut();
    void RequestStopRinging();
    // A start clears the request left by the previous run, so it cannot stop fresh streams.
    void ClearStopInOut() { m_stopInOut = false; }
    void ClearStopRinging() { m_stopRinging = false; }
    bool IsStopInOutRequested() const { return m_stopInOut; }
    bool IsStopRingingRequested() const { return m_stopRinging; }

private:
    void Body();
    void Request(std::atomic<bool>& flag);

    Handler m_onStopInOut;
    Handler m_onStopRinging;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopInOut{false};
    std::atomic<bool> m_stopRinging{false};
    bool m_shutdown = false;  // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace VlmMedia
