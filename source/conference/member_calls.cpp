// Member calls on either side of the engine.
#include "conference/member_calls.h"

#include <mutex>

#include "iax/iax_call_manager.h"
#include "sip/sip_call_manager.h"

// Finds which manager owns a call handle, then runs work on the call or passes hold and resume on
// to that manager. Hold and Unhold call With with empty work, purely to learn the owning side.
MemberCalls::Side MemberCalls::With(uint64_t handle, const std::function<void(Call&)>& work)
{
    if (m_sip) {
        std::lock_guard<std::recursive_mutex> calls(m_sip->CallsMutex());
        if (Call* call = m_sip->FindCall(handle)) {
            work(*call);
            return Side::kSip;
        }
    }
    if (m_iax && m_iax->WithMemberCall(handle, work))
        return Side::kIax;
    return Side::kNone;
}

long MemberCalls::Hold(uint64_t handle)
{
    // With has released its lock by the time CallHold runs, so the handle is passed on and no Call
    // pointer outlives the lock.
    switch (With(handle, [](Call&) {})) {
    case Side::kSip: return m_sip ? m_sip->CallHold(handle) : -2;
    case Side::kIax: return m_iax ? m_iax->CallHold(handle) : -2;
    default: return -2;
    }
}

long MemberCalls::Unhold(uint64_t handle)
{
    switch (With(handle, [](Call&) {})) {
    case Side::kSip: return m_sip ? m_sip->CallUnhold(handle) : -2;
    case Side::kIax: return m_iax ? m_iax->CallUnhold(handle) : -2;
    default: return -2;
    }
}

ApplEventQueue* MemberCalls::Events() const
{
    return m_sip ? &m_sip->GetEventQueue() : nullptr;
}
