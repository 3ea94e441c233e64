// The filtered contact list with its three state panels, shared by the contacts page and the contact dialogs.
#pragma once

#include "app/entry_contact.h"
#include "app/skin_list.h"

class CAccount;
class CAccounts;
class CContacts;

// GUI thread; as long as the skin tree it points into. Entries point at the
// contacts without owning them: refill after the contacts change.
class CContactList : public TSkinList<CEntryContact> {
public:
    // The list and its scroll bar, and the panels "Found", "NotFound" and
    // "NoContact", all by name under `root`.
    CContactList(CWindow* root, const wxString& listName, const wxString& scrollBarName);

    // Lists the contacts whose names or numbers hold `filter` (any case), in
    // the address book's order, only those online or better while only-online
    // is set. When a filter finds nothing that way, every contact whose account
    // name holds it is listed, online or not. Then shows the panel that says
    // which case this is. Answers the number of rows.
    size_t Fill(CContacts& contacts, const wxString& filter, const wxString& normalName, const wxString& activeName);

    void SetOnlineOnly(bool onlineOnly) { m_onlineOnly = onlineOnly; }
    bool IsOnlineOnly() const { return m_onlineOnly; }

    // Puts one error row per failing account above everything in `list`: the
    // service account's first, then the configured accounts in order. Nothing
    // when the skin lacks the row's dialog.
    static void AddAccountErrors(CSelectRef& list, CAccount& serviceAccount, CAccounts& accounts,
                                 const wxString& normalName, const wxString& activeName);

private:
    ListStatePanels m_panels;
    bool m_onlineOnly = false;
};
