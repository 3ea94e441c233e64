// KPML subscriptions on our calls' dialogs.
#include "presence/sip_kpml_handler.h"

void SipKpmlHandler::OnTimer(double nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers.Process(nowMs);
}
