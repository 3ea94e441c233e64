// The filtered call history, newest first, with its three state panels; shared by the history page and dialog.
#pragma once

#include "app/entry_history.h"
#include "app/skin_list.h"

class CHistories;

// GUI thread; as long as the skin tree it points into. Entries point at the
// records without owning them: refill after the history changes.
class CHistoryList : public TSkinList<CEntryHistory> {
public:
    // The list and its scroll bar, and the panels "Found", "NotFound" and
    // "NoHistory", all by name under `root`.
    CHistoryList(CWindow* root, const wxString& listName, const wxString& scrollBarName);

    // Lists the records whose caller text holds `filter` (any case), newest
    // first; when a filter finds nothing that way, the records whose account
    // name holds it. Shows the panel that says which case this is and selects
    // the newest row without activating it. Answers the number of rows.
    size_t Fill(CHistories& history, const wxString& filter);

private:
    ListStatePanels m_panels;
};
