// The page base.
#include "app/page_phone.h"

#include <wx/cursor.h>

#include "skin/command_events.h"
#include "skin/window.h"

CPagePhone::CPagePhone(CWindow* skin, wxWindow* parent) : CSkinnedPnl(skin, parent, wxID_ANY, skin->GetText(), 0)
{
    Hide();
}

void CPagePhone::OnSize(wxSizeEvent& event)
{
    if (CWindow* root = GetSkin())
    {
        root->SetSize(wxRect(wxPoint(0, 0), event.GetSize()));
        Refresh(false);
    }
}

void CPagePhone::OnSetCursor(wxSetCursorEvent& event)
{
    event.SetCursor(*wxSTANDARD_CURSOR);
}

void CPagePhone::OnMenu(wxCommandEvent& event)
{
    // Posting drops ids of 0 and below.
    PostCommandEvent(this, event.GetId(), 0, nullptr, wxString());
}
