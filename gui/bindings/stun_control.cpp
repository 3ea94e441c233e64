// The command side of one engine STUN server.
#include "bindings/stun_control.h"

#include "bindings/engine_table.h"
#include "bindings/wrapper_imp.h"
#include "foundation/debug_log.h"

CSTUNControl::CSTUNControl(unsigned long handle, ISTUNHandler* handler) : TImpControl(handle, handler)
{
    if (m_handle == 0)
        return;
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        wrapper->Stuns().Add(m_handle, this);
    LogFormat(kLogDetail, "STUN created. Handler = %d", static_cast<int>(m_handle));
}

CSTUNControl::~CSTUNControl()
{
    if (m_handle == 0)
        return;
    if (EngineApi().StopUsingStun)
        EngineApi().StopUsingStun(m_handle);
    LogFormat(kLogDetail, "STUN destroyed. Handler = %d", static_cast<int>(m_handle));
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        wrapper->Stuns().RemoveControl(m_handle, this);
}

long CSTUNControl::Resolve()
{
    return EngineApi().ResolveStunServer(m_handle);
}

long CSTUNControl::StopUsing()
{
    return EngineApi().StopUsingStun(m_handle);
}

long CSTUNControl::GetMappedAddress()
{
    return EngineApi().GetStunMappedAddress(m_handle);
}

long CSTUNControl::GetMappedPort()
{
    return EngineApi().GetStunMappedPort(m_handle);
}

long CSTUNControl::GetNatType()
{
    return EngineApi().GetStunNatType(m_handle);
}

long CSTUNControl::IsActive()
{
    return EngineApi().IsStunActive(m_handle) != 0;
}

long CSTUNControl::IsMappedValid()
{
    return EngineApi().GetStunMappedValid(m_handle) != 0;
}
