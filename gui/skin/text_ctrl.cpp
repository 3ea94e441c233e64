// Text fields inside skins.
#include "skin/text_ctrl.h"

// A text control whose event table answers the cursor request itself, so that the pointer is an
// arrow instead of the usual text beam.
wxBEGIN_EVENT_TABLE(CTextCtrl, wxTextCtrl)
    EVT_SET_CURSOR(CTextCtrl::OnSetCursor)
wxEND_EVENT_TABLE()

CTextCtrl::CTextCtrl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position,
                     const wxSize& size, long style, const wxString& name)
    : wxTextCtrl(parent, id, value, position, size, style, wxDefaultValidator, name)
{
}

void CTextCtrl::OnSetCursor(wxSetCursorEvent& event)
{
    event.SetCursor(wxCursor(wxCURSOR_ARROW));
}
