// Window-manager requests and focus shared by the GUI's top-level windows. GUI thread.
#pragma once

class wxFrame;
class wxHtmlWindow;
class wxWindow;

// Asks the window manager to keep a top-level window above the others, or to stop.
void SetKeepAbove(wxWindow* window, bool above);
void MaximizeFrame(wxFrame* frame);
// Asks the window manager for the user's attention at the informational level.
void RequestAttention(wxWindow* window);
// To the end of the vertical scroll range; the horizontal position stays.
void ScrollHtmlToEnd(wxHtmlWindow* window);
// The first child, in child order, that is shown and enabled gets the focus;
// when there is none, the window itself with `focusSelf`.
void FocusFirstChild(wxWindow* window, bool focusSelf);
