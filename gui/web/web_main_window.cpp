// The process-wide pointer to the main window's web-service side.
#include "web/web_main_window.h"

namespace {

IWebMainWindow* g_mainWindow = nullptr;

}  // namespace

IWebMainWindow* GetWebMainWindow()
{
    return g_mainWindow;
}

void SetWebMainWindow(IWebMainWindow* window)
{
    g_mainWindow = window;
}

wxWindow* GetWebMainWindowOrNone()
{
    return g_mainWindow ? g_mainWindow->GetWindow() : nullptr;
}
