// A stand-in for the sound devices: runs the device callback at the pace of a
// real device, with silent capture buffers, when no device can be opened.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <portaudio.h>

namespace VlmMedia {

class ClockFollowers;

// Start and Stop come from the driver under its device lock and are
// serialised by m_mutex; the callback runs on this object's own thread.
class VirtualAudio {
public:
    // Where the clock reads the time and how it waits; tests pass a fake one.
    struct Clock {
        std::function<double()> nowMs;  // a monotonic time in milliseconds
        // Null: the clock waits on its own, and a stop ends the wait at once.
        std::function<void(int milliseconds)> sleep;
        // How often the clock looks at the time; 0: only when the next buffer is due.
        int lookEveryMs = 10;
    };
    // The steady clock; the thread sleeps from one buffer to the next.
    static Clock SystemClock();

    VirtualAudio(bool hasInput, bool hasOutput, int framesPerBuffer, PaStreamCallback* callback, void* userData,
                 double sampleRate, Clock clock = SystemClock());
    VirtualAudio(const VirtualAudio&) = delete;
    VirtualAudio& operator=(const VirtualAudio&) = delete;
    ~VirtualAudio();

    // Nothing when the period is 0; restarts a thread that ended by itself
    // (its callback returned non-zero).
    void Start();
    // Ends the thread and joins it.
    void Stop();

    // Who runs after each buffer's callback (on this object's thread) and is
    // told when the thread ends; set before Start, null: nobody.
    void SetFollowers(ClockFollowers* followers) { m_followers = followers; }

    bool IsRunning() const;
    double PeriodMs() const { return m_periodMs; }
    int FramesPerBuffer() const { return m_framesPerBuffer; }

private:
    void Body();
    // Sleeps `milliseconds` or until Stop.
    void Wait(int milliseconds);

    bool m_hasInput;
    bool m_hasOutput;
    double m_sampleRate;
    int m_framesPerBuffer;
    double m_periodMs;
    PaStreamCallback* m_callback;
    std::vector<int16_t> m_output;
    std::vector<int16_t> m_input;  // always silence
    void* m_userData;
    Clock m_clock;
    ClockFollowers* m_followers = nullptr;

    mutable std::recursive_mutex m_mutex;  // guards m_running and m_thread
    bool m_running = false;
    std::atomic<bool> m_shutdown{false};
    // Written by Stop: ends the thread's wait at once. A poll on it is one
    // system call a buffer, where a timed condition variable wait costs two.
    int m_wakeFd = -1;
    std::atomic<bool> m_finished{false};  // the thread ended by itself
    std::thread m_thread;
};

}  // namespace VlmMedia
