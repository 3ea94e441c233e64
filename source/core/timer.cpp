// A timer of the engine's timer queues.
#include "core/timer.h"

namespace vlm {

void Timer::Fire(double nowMs)
{
    if (m_handler)
        m_handler->OnTimer(*this, nowMs - m_expiryMs);
}

}  // namespace vlm
