// The GUI's object of one local conference.
#include "bindings/conference.h"

bool CConference::Hold()
{
    m_state.Set(kHeld);
    return m_control && m_control->Hold() == 0;
}

bool CConference::Unhold()
{
    m_state.Modify(0, kHeld);
    return m_control && m_control->Unhold() == 0;
}

bool CConference::AddCall(ICallControl* call)
{
    return m_control && m_control->AddCall(call) == 0;
}

bool CConference::RemoveCall(ICallControl* call)
{
    return m_control && m_control->RemoveCall(call) == 0;
}
