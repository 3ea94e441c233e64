// The answer to one incoming presence subscription.
#include "bindings/subs_control.h"

#include "bindings/engine_table.h"
#include "bindings/wrapper_imp.h"

CSubsControl::~CSubsControl()
{
    if (m_handle == 0)
        return;
    if (EngineApi().EndServerSubscription)
        EngineApi().EndServerSubscription(m_handle, 1, nullptr);
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        wrapper->Subscriptions().RemoveControl(m_handle, this);
}

long CSubsControl::Accept(int status, const char* note)
{
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        wrapper->Subscriptions().Add(m_handle, this);
    return EngineApi().SubscriptionAccept(m_handle, status, note);
}

long CSubsControl::Reject(int status, const char* note)
{
    long result = EngineApi().EndServerSubscription(m_handle, status, note);
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        wrapper->Subscriptions().RemoveControl(m_handle, this);
    m_handle = 0;
    return result;
}
