// The list of the active-calls page: the current, ringing, held and fax calls under their headings.
#pragma once

#include "app/entry_active.h"
#include "app/skin_list.h"

class CCallList;
class CPhone;
class wxWindow;

// GUI thread; as long as the page's skin tree.
class CActiveList : public TSkinList<CEntryActive> {
public:
    using TSkinList<CEntryActive>::TSkinList;

    // Rebuilds the rows from the model: "Anchor.Call" and the current call,
    // then the ringing, the held and the fax calls, each group under its
    // heading; "Anchor.None" alone when there is no call. The selection
    // survives by its index. Answers the number of rows before "Anchor.None".
    size_t Fill(CPhone& phone, wxWindow* host);

private:
    // Nothing for an empty list; the heading when the skin has it, then the
    // calls when the skin has their row.
    void AddCalls(const CCallList& calls, const wxString& anchor, const wxString& normal, const wxString& active);
};
