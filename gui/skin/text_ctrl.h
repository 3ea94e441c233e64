// The text field a Native element of class "wxTextCtrl" places over itself.
#pragma once

#include <wx/textctrl.h>

// GUI thread. A child of the skinned host, destroyed with it.
class CTextCtrl : public wxTextCtrl {
public:
    CTextCtrl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position, const wxSize& size,
              long style, const wxString& name);

private:
    // The skin's pointer stays an arrow over the field.
    void OnSetCursor(wxSetCursorEvent& event);

    wxDECLARE_EVENT_TABLE();
};
