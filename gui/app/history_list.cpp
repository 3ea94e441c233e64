// The filtered call history list.
#include "app/history_list.h"

#include "foundation/histories.h"

namespace {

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
    Clear();
    // The file keeps the oldest first; each row goes on top, so the newest ends up first.
    for (size_t i = 0; i < history.GetCount(); ++i) {
        CHistory* record = history.Item(i);
        if (wanted.empty() || record->GetCallerText().Lower().Contains(wanted))
            Insert(0, new CEntryHistory(record, kRowNormal, kRowActive));
    }
    if (GetCount() == 0 && !wanted.empty()) {
        for (size_t i = 0; i < history.GetCount(); ++i) {
            CHistory* record = history.Item(i);
            if (record->account.Lower().Contains(wanted))
                Insert(0, new CEntryHistory(record, kRowNormal, kRowActive));
        }
    }
    m_panels.Show(GetCount() > 0, history.GetCount() > 0);
    Select(0, false);
    return GetCount();
}
