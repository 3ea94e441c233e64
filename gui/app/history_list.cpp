// The filtered call history list.
#include "app/history_list.h"

#include "foundation/histories.h"

namespace {

// Fills the history list from the stored records, newest first, through an optional filter. Fill
// tries caller texts, falls back to account names, and then sets the state panels and the
// selection from the outcome.
constexpr const char* kRowNormal = "History.Normal";
constexpr const char* kRowActive = "History.Active";

}  // namespace

CHistoryList::CHistoryList(CWindow* root, const wxString& listName, const wxString& scrollBarName)
    : TSkinList<CEntryHistory>(root, listName, scrollBarName),
      m_panels{CElementRef(root, "Found"), CElementRef(root, "NotFound"), CElementRef(root, "NoHistory")}
{
}

size_t CHistoryList::Fill(CHistories& history, const wxString& filter)
{
    const wxString wanted = filter.Lower();
    // The old rows must go before the counts below are taken.
    Clear();
    // The file keeps the oldest first: walked from its end, the newest row comes first.
    for (size_t i = history.GetCount(); i-- > 0;) {
        CHistory* record = history.Item(i);
        if (wanted.empty() || record->GetCallerText().Lower().Contains(wanted))
            AddEntry(record, kRowNormal, kRowActive);
    }
    // The second pass runs only after the first found nothing, so no record is listed twice. An
    // empty filter has already matched every record.
    if (GetCount() == 0 && !wanted.empty()) {
        for (size_t i = history.GetCount(); i-- > 0;) {
            CHistory* record = history.Item(i);
            if (record->account.Lower().Contains(wanted))
                AddEntry(record, kRowNormal, kRowActive);
        }
    }
    m_panels.Show(GetCount() > 0, history.GetCount() > 0);
    Select(0, false);
    return GetCount();
}
