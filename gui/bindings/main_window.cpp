// The main window as the engine bindings see it.
#include "bindings/main_window.h"

#include <wx/window.h>
// After the window: the reference checks its type derives from the trackable base.
#include <wx/weakref.h>

namespace {

wxWeakRef<wxWindow>& MainWindow()
{
    static wxWeakRef<wxWindow> window;
    return window;
}

}  // namespace

wxWindow* GetMainWindow()
{
    return MainWindow().get();
}

void SetMainWindow(wxWindow* window)
{
    MainWindow() = window;
}
