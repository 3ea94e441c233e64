// A one-shot timer on libre's loop.
#include "sip_usage/sip_timer.h"

#include "sip_usage/libre.h"

namespace sipusage {

struct SipTimer::Impl {
    struct tmr timer;
    std::function<void()> fire;
};

SipTimer::SipTimer() : m_impl(std::make_unique<Impl>())
{
    tmr_init(&m_impl->timer);
}

SipTimer::~SipTimer()
{
    tmr_cancel(&m_impl->timer);
}

void SipTimer::Start(uint64_t milliseconds, std::function<void()> fire)
{
    m_impl->fire = std::move(fire);
    tmr_start(&m_impl->timer, milliseconds, &SipTimer::OnFire, m_impl.get());
}

void SipTimer::Cancel()
{
    tmr_cancel(&m_impl->timer);
    m_impl->fire = nullptr;
}

bool SipTimer::Running() const
{
    return tmr_isrunning(&m_impl->timer);
}

void SipTimer::OnFire(void* arg)
{
    auto* impl = static_cast<Impl*>(arg);
    // The function may destroy this timer's owner: run a copy.
    std::function<void()> fire = std::move(impl->fire);
    impl->fire = nullptr;
    if (fire)
        fire();
}

}  // namespace sipusage
