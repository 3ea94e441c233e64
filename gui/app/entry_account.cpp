// Provider template rows.
#include "app/entry_account.h"

#include "foundation/accounts_info.h"
#include "skin/skin.h"

// Shows provider templates as rows of a skin list and fills that list through a name filter.
// FillAccountTemplates creates the rows, each holding only a pointer, and Draw reads the template
// again at every paint, so the templates must outlive the rows.
CEntryAccount::CEntryAccount(CAccountInfo* info, const wxString& normalName, const wxString& activeName)
    : CEntrySkin(normalName, activeName), m_info(info)
{
}

void CEntryAccount::Draw(wxDC& dc, const wxRect& rect, const wxRect& clip)
{
    SetText("Account.Name", m_info->GetName());
    wxString server;
    if (m_info->GetTech() == kTechIax)
        server = m_info->GetHost();
    else if (m_info->GetTech() == kTechSip)
        server = m_info->GetContext();
    SetText("Account.Host", server);
    CEntrySkin::Draw(dc, rect, clip);
}

void FillAccountTemplates(CAccountTemplateList& list, CAccountsInfo& templates, const wxString& filter,
                          const wxString& normalName, const wxString& activeName)
{
    // Clearing comes before the dialog check, so a skin without the row leaves an empty list, not
    // stale rows.
    list.Clear();
    if (!CSkin::FindWindow(normalName))
        return;
    const wxString wanted = filter.Lower();
    for (size_t i = 0; i < templates.GetCount(); ++i) {
        if (templates.Item(i)->MatchesFilter(wanted))
            list.AddEntry(templates.Item(i), normalName, activeName);
    }
}
