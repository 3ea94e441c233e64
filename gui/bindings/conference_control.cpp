// The command side of one local conference.
#include "bindings/conference_control.h"

#include "bindings/call_control.h"
#include "bindings/engine_table.h"
#include "bindings/wrapper_imp.h"

namespace {

uint64_t RegisteredCall(ICallControl* call)
{
    CWrapperImp* wrapper = CWrapperImp::Get();
    return wrapper ? wrapper->Calls().FindHandle(static_cast<CCallControl*>(call)) : 0;
}

}  // namespace

CConferenceControl::CConferenceControl(unsigned long handle, IConferenceHandler* handler)
    : TImpControl(handle, handler)
{
    if (m_handle == 0)
        return;
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        wrapper->Conferences().Add(m_handle, this);
    EngineApi().StartConference(m_handle);
}

CConferenceControl::~CConferenceControl()
{
    if (m_handle == 0)
        return;
    if (EngineApi().StopConference) {
        EngineApi().StopConference(m_handle);
        EngineApi().DeleteConference(m_handle);
    }
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        wrapper->Conferences().RemoveControl(m_handle, this);
}

long CConferenceControl::Hold()
{
    return EngineApi().HoldConference(m_handle);
}

long CConferenceControl::Unhold()
{
    return EngineApi().UnholdConference(m_handle);
}

long CConferenceControl::AddCall(ICallControl* call)
{
    return EngineApi().ConferenceAddCall(m_handle, RegisteredCall(call));
}

long CConferenceControl::RemoveCall(ICallControl* call)
{
    return EngineApi().ConferenceRemoveCall(m_handle, RegisteredCall(call));
}

long CConferenceControl::SetInputDevice(unsigned char device)
{
    return EngineApi().SetConferenceInputDevice(m_handle, device);
}

long CConferenceControl::SetOutputDevice(unsigned char device)
{
    return EngineApi().SetConferenceOutputDevice(m_handle, device);
}
