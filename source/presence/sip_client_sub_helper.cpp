// What the SIP manager's client-subscription handlers share.
#include "presence/sip_client_sub_helper.h"

SipClientSubHelper::SipClientSubHelper(ApplEventQueue& queue, std::string eventType, std::string acceptedBodyType)
    : m_queue(queue), m_eventType(std::move(eventType)), m_acceptedBodyType(std::move(acceptedBodyType))
{
}

SipClientSubHelper::~SipClientSubHelper() = default;

void SipClientSubHelper::OnTimer(double nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers.Process(nowMs);
}

void SipClientSubHelper::AddTimer(vlm::Timer* timer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers.Add(timer);
}
