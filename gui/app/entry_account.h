// A row of the account wizard's provider list: a template's name and server.
#pragma once

#include "app/entry_skin.h"
#include "app/skin_list.h"

class CAccountInfo;
class CAccountsInfo;

// GUI thread; owned by its list. The template is not owned.
class CEntryAccount : public CEntrySkin {
public:
    CEntryAccount(CAccountInfo* info, const wxString& normalName, const wxString& activeName);

    void* GetData() const override { return m_info; }
    // "Account.Name", and "Account.Host": the host of an IAX2 template, the
    // context of a SIP one, nothing for a template of no protocol.
    void Draw(wxDC& dc, const wxRect& rect, const wxRect& clip) override;

private:
    CAccountInfo* m_info;
};

using CAccountTemplateList = TSkinList<CEntryAccount>;

// Clears the list, then lists the templates whose names hold `filter` (any
// case) in their order; nothing when the skin lacks the row's dialog. GUI thread.
void FillAccountTemplates(CAccountTemplateList& list, CAccountsInfo& templates, const wxString& filter,
                          const wxString& normalName, const wxString& activeName);
