// A row of the history lists: one call history record, what happened, when, with whom and for how long.
#pragma once

#include <wx/bitmap.h>
#include <wx/datetime.h>

#include "app/entry_skin.h"

class CHistory;

// The fixed English texts of a record's event (they are not language keys).
wxString GetHistoryEventText(long event, long direction);
// The skin visual of a record's picture; empty for an unknown kind.
wxString GetHistoryEventVisual(long event, long kind, long direction);

// GUI thread; owned by its list. The record is not owned: the lists are
// refilled whenever the history changes.
class CEntryHistory : public CEntrySkin {
public:
    CEntryHistory(CHistory* record, const wxString& normalName, const wxString& activeName);

    void* GetData() const override { return m_record; }
    // Looks the record's contact up at every draw, so a number saved as a
    // contact shows as one at the next repaint.
    void Draw(wxDC& dc, const wxRect& rect, const wxRect& clip) override;

    // Tests draw as of a fixed day; an invalid time means now.
    static void SetToday(const wxDateTime& now);

private:
    CHistory* m_record;
    wxBitmap m_avatar;
};
