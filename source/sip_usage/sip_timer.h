// A one-shot timer on libre's loop that calls a function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace sipusage {

// SIP thread only: started, cancelled and fired there. Destroying it cancels it.
class SipTimer {
public:
    SipTimer();
    SipTimer(const SipTimer&) = delete;
    SipTimer& operator=(const SipTimer&) = delete;
    ~SipTimer();

    // Replaces a running timer.
    void Start(uint64_t milliseconds, std::function<void()> fire);
    void Cancel();
    bool Running() const;

private:
    static void OnFire(void* arg);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sipusage
