// The plug-in bridge.
#include "bindings/external.h"

#include "bindings/main_window.h"
#include "bindings/wrapper_imp.h"
#include "foundation/string_buffer.h"
#include "skin/command_events.h"

CExternal::CExternal(const wxString& path)
{
    // Whatever the loader says: without a control there is simply no plug-in.
    LoadPlugin(CStringBuffer(path).GetData(), m_plugin.Receive(), this);
}

void CExternal::OnExternal2()
{
    PostCommandData(GetMainWindow(), kPluginDialCommand, nullptr);
}

void CExternal::OnExternal3()
{
    PostCommandData(GetMainWindow(), kPluginHangupCommand, nullptr);
}

void CExternal::OnExternal4()
{
    PostCommandData(GetMainWindow(), kPluginDialCommand, nullptr);
}

void CExternal::OnExternal5()
{
    PostCommandData(GetMainWindow(), kPluginHangupCommand, nullptr);
}

void CExternal::OnExternalPointer(void* /*data*/) {}
