// The four ways the GUI opens its skinned message box.
#pragma once

#include <wx/string.h>

class wxWindow;

// The id that ended the box (5100 OK, 5101 Cancel, 5103 Yes, 5104 No), or 0
// when the skin has no "Dialog.MessageBox". GUI thread.
int SkinMessageBox(const wxString& text, const wxString& caption, int style, wxWindow* parent);
int MessageBoxByKeys(wxWindow* parent, const wxString& textKey, const wxString& captionKey, int style);
int ShowErrorBox(wxWindow* parent, const wxString& textKey);
int MessageBoxTitled(wxWindow* parent, const wxString& textKey, int style);
// The skin panel shown for `style`; empty for a style outside 0..3.
wxString ButtonPanelName(int style);
