// The history page: the call history newest first, filtered by the main window's dial field, and the
// buttons and menu of each record's row.
#pragma once

#include "app/history_list.h"
#include "app/page_phone.h"

class CHistories;
class CHistory;
class wxCommandEvent;

// GUI thread; a child of the main window. The history is the model's and
// outlives the page. Commands the page does not answer travel on to the main window.
class CPageHistory : public CPagePhone {
public:
    // Takes the tree (a fresh copy of "Dialog.History") and lists every record.
    CPageHistory(CWindow* skin, wxWindow* parent, CHistories* history);

    // Lists the records matching `filter` (any case), newest first and
    // selected, resyncs the scroll bar and repaints.
    void Fill(CHistories& history, const wxString& filter);

    // The record of the selected row, or none.
    CHistory* GetSelectedRecord() const;
    CHistoryList& GetList() { return m_list; }

private:
    void OnRowMenu(wxCommandEvent& event);
    void OnCall(wxCommandEvent& event);
    void OnFax(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);
    // After the user's Yes.
    void OnDelete(wxCommandEvent& event);

    CHistoryList m_list;
};
