// Presence subscriptions to contacts and instant messages.
#include "presence/sip_contact_handler.h"

void SipContactHandler::OnTimer(double nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers.Process(nowMs);
}
