// The dial-pad page.
#include "app/page_dial_pad.h"

#include <wx/event.h>

CPageDialPad::CPageDialPad(CWindow* skin, wxWindow* parent) : CPagePhone(skin, parent)
{
    // Nothing else: every click goes on to the main window, and menus are not re-posted here.
    Bind(wxEVT_SIZE, &CPageDialPad::OnSize, this);
    Bind(wxEVT_SET_CURSOR, &CPageDialPad::OnSetCursor, this);
}
