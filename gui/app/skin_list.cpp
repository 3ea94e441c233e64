// The events every owner of a skinned list wires to it.
#include "app/skin_list.h"

#include <wx/event.h>
#include <wx/window.h>

// Connects a list to its owner through handlers that capture both pointers, so neither object is
// copied or kept alive by them. Both command handlers skip the event even when the list was not
// its source, which lets further lists on the same owner see it.
void BindSkinListEvents(wxWindow* owner, CSelectRef* list)
{
    owner->Bind(
        wxEVT_BUTTON,
        [owner, list](wxCommandEvent& event) {
            list->RefreshIfSource(owner, static_cast<const CWindow*>(event.GetClientData()), false);
            event.Skip();
        },
        kCommandList);
    owner->Bind(
        wxEVT_BUTTON,
        [owner, list](wxCommandEvent& event) {
            list->OnScrollIfSource(owner, static_cast<const CWindow*>(event.GetClientData()), false);
            event.Skip();
        },
        kCommandListScroll);
    // One handler serves key down and key up, so the list sees both halves of a key press.
    auto key = [owner, list](wxKeyEvent& event) {
        if (!list->OnKey(event, owner))
            event.Skip();
    };
    owner->Bind(wxEVT_KEY_DOWN, key);
    owner->Bind(wxEVT_KEY_UP, key);
    owner->Bind(wxEVT_SIZE, [owner, list](wxSizeEvent& event) {
        list->Refresh(owner, false);
        event.Skip();
    });
}
