// A timer of the engine's timer queues: an expiry time and what firing does.
#pragma once

namespace vlm {

class Timer;

// Receives the timers whose owners use a handler instead of a subclass.
class TimerHandler {
public:
    virtual ~TimerHandler() = default;
    virtual void OnTimer(Timer& timer, double lateMs) = 0;
};

// Lives in one TimerQueue, which owns and deletes it; no lock of its own.
class Timer {
public:
    Timer(double expiryMs, TimerHandler* handler = nullptr) : m_handler(handler), m_expiryMs(expiryMs) {}
    virtual ~Timer() = default;

    // Default: tells the handler, if any, how late the timer fired.
    virtual void Fire(double nowMs);

    double ExpiryMs() const { return m_expiryMs; }
    TimerHandler* Handler() const { return m_handler; }

private:
    TimerHandler* m_handler;  // not owned
    double m_expiryMs;
};

}  // namespace vlm
