// The base of the main window's pages: a skinned panel that starts hidden and
// shares the size, cursor and menu handling of every page.
#pragma once

#include "skin/skinned_pnl.h"

class CSelectRef;
class CWindow;
class wxCommandEvent;
class wxSetCursorEvent;
class wxSizeEvent;

// GUI thread. Owns its skin tree (through the panel); a child of the main window.
class CPagePhone : public CSkinnedPnl {
public:
    // Takes the tree (a fresh copy of the page's skin dialog); the panel is labelled with its text.
    CPagePhone(CWindow* skin, wxWindow* parent);

protected:
    // The page's tree follows the panel, so percentage and anchored coordinates track it.
    void OnSize(wxSizeEvent& event);
    // The arrow, whatever element lies under the pointer.
    void OnSetCursor(wxSetCursorEvent& event);
    // A menu choice becomes a click on a button with the same command, one
    // event-loop turn later, so it reaches the same handler as the button.
    void OnMenu(wxCommandEvent& event);
    // The events of a page that shows a list: menu choices, size (the list
    // resyncs first), cursor, and the list's own commands and keys.
    void BindListPageEvents(CSelectRef* list);
    // Pops up the menu under `button` at its bottom-left corner.
    void PopupMenuBelow(CWindow* button);
};
