// The page base.
#include "app/page_phone.h"

#include <wx/cursor.h>

#include "app/skin_list.h"
#include "skin/command_events.h"
#include "skin/element_functions.h"
#include "skin/window.h"

// Gives pages their shared event handlers, but binds none of them here: a derived page binds those
// it wants, or calls BindListPageEvents for the full set. The skin must not be null, since its
// text is read before the panel exists.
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

void CPagePhone::BindListPageEvents(CSelectRef* list)
{
    Bind(wxEVT_MENU, &CPagePhone::OnMenu, this);
    Bind(wxEVT_SIZE, &CPagePhone::OnSize, this);
    Bind(wxEVT_SET_CURSOR, &CPagePhone::OnSetCursor, this);
    // Bound after the page's own size handler, so the list resyncs first.
    BindSkinListEvents(this, list);
}

void CPagePhone::PopupMenuBelow(CWindow* button)
{
    wxRect rect = button->GetAbsoluteRect();
    // The top edge plus the height less one is the button's last pixel row: top 10 and height 20
    // give 29.
    PopupSkinMenu(this, button, wxPoint(rect.GetLeft(), rect.GetTop() + rect.GetHeight() - 1));
}
