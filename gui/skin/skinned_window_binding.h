// The steps every skinned top-level window takes to show its tree. GUI thread.
#pragma once

#include <wx/string.h>

class CWindow;
class wxTopLevelWindow;
class wxWindow;

// Style bits every skinned top-level window is created with: children are
// clipped, the window can be minimised, and it can take a shape.
long SkinnedTopLevelStyle(long style);
// Gives the window its drag element (resizing edges when the root is sizeable),
// binds the tree to the window, shapes it, puts a non-empty title into the
// element "Window.Caption" and installs the tree's accelerators.
void BindSkinnedTopLevel(wxTopLevelWindow* window, CWindow* skin, const wxString& title);
// Keep-above from the phone model's option, when there is a phone model.
void ApplyAlwaysOnTop(wxTopLevelWindow* window);
// Unbinds the window from the skin manager and removes its drag element.
void UnbindSkinnedWindow(wxWindow* window);
