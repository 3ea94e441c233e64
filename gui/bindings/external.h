// The plug-in bridge: the handler a loaded plug-in would call to dial or hang up as if the user pressed the buttons.
#pragma once

#include <wx/string.h>

#include "bindings/handler_interfaces.h"
#include "foundation/control_ptr.h"

// The main window's dial and hang-up commands.
inline constexpr long kPluginDialCommand = 1069;
inline constexpr long kPluginHangupCommand = 1071;

// GUI thread. Owns the plug-in's control; this build loads no plug-in, so
// the bridge exists with nobody holding it.
class CExternal : public IExternalHandler {
public:
    // Asks the loader for the plug-in at `path`; a failed load leaves no control.
    explicit CExternal(const wxString& path);
    CExternal(const CExternal&) = delete;
    CExternal& operator=(const CExternal&) = delete;

    IControl* GetPluginControl() const { return m_plugin.Get(); }

    // The plug-in's dial and hang-up, posted to the main window as its buttons would.
    void OnExternal2() override;
    void OnExternal3() override;
    void OnExternal4() override;
    void OnExternal5() override;
    void OnExternalPointer(void* data) override;

private:
    TControlPtr<IControl> m_plugin;
};
