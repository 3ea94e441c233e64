// The main window as the engine bindings see it: where commands of the plug-in bridge go.
#pragma once

class wxWindow;

// GUI thread. Set by the main window once it is built; a destroyed window reads as none.
wxWindow* GetMainWindow();
void SetMainWindow(wxWindow* window);
