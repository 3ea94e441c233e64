// The command side of one watched contact.
#include "bindings/peer_control.h"

#include <cstring>

#include "bindings/engine_table.h"
#include "bindings/wrapper_imp.h"

CPeerControl::CPeerControl(unsigned long handle, IPeerHandler* handler) : TImpControl(handle, handler)
{
    if (m_handle != 0)
        if (CWrapperImp* wrapper = CWrapperImp::Get())
            wrapper->Peers().Add(m_handle, this);
}

CPeerControl::~CPeerControl()
{
    if (m_handle == 0)
        return;
    if (EngineApi().RemoveContact)
        EngineApi().RemoveContact(m_handle);
    if (CWrapperImp* wrapper = CWrapperImp::Get())
        wrapper->Peers().RemoveControl(m_handle, this);
}

long CPeerControl::Refresh()
{
    return EngineApi().RefreshContact(m_handle);
}

long CPeerControl::SetComposing(bool composing)
{
    return EngineApi().SetMessageComposingState(m_handle, composing ? 1 : 0);
}

long CPeerControl::SendMessage(const char* text)
{
    EngineHandle message = 0;
    return EngineApi().SendPagerMessage(m_handle, text ? static_cast<int>(std::strlen(text)) : 0, text, &message);
}
