// KPML subscriptions on our calls' dialogs.
#include "presence/sip_kpml_handler.h"

#include "core/log.h"

void SipKpmlHandler::KeyPress(uint64_t call, char key)
{
    // No subscription is kept on any dialog yet, so no call is found.
    KQ_INFO("Key press failed (call not found): " << call << " " << key);
}

void SipKpmlHandler::OnTimer(double nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers.Process(nowMs);
}
