// The filtered contact list and the account error rows above it.
#include "app/contact_list.h"

#include "app/entry_account_error.h"
#include "foundation/accounts.h"
#include "foundation/contacts.h"
#include "foundation/contact_state.h"
#include "skin/skin.h"

// Shows the contacts that pass a text filter and an optional online filter, and puts failing
// accounts above a list as error rows. The constructor binds the list and the three panels by
// name; Fill then rebuilds the rows and picks the panel from the two counts.
CContactList::CContactList(CWindow* root, const wxString& listName, const wxString& scrollBarName)
    : TSkinList<CEntryContact>(root, listName, scrollBarName),
      m_panels{CElementRef(root, "Found"), CElementRef(root, "NotFound"), CElementRef(root, "NoContact")}
{
}

size_t CContactList::Fill(CContacts& contacts, const wxString& filter, const wxString& normalName,
                          const wxString& activeName)
{
    // Lowered once here, because Matches and the account comparison below both get the lower-case
    // text.
    const wxString wanted = filter.Lower();
    Clear();
    for (size_t i = 0; i < contacts.GetCount(); ++i) {
        CContact* contact = contacts.Item(i);
        if (!wanted.empty() && !contact->Matches(wanted))
            continue;
        // States order by value, so anything below online is left out.
        if (m_onlineOnly && contact->GetState() < kStateOnline)
            continue;
        AddEntry(contact, normalName, activeName);
    }
    // A filter may name an account rather than a person: then list its contacts, whatever their state.
    if (GetCount() == 0 && !wanted.empty()) {
        for (size_t i = 0; i < contacts.GetCount(); ++i) {
            CContact* contact = contacts.Item(i);
            if (contact->GetAccount().Lower().Contains(wanted))
                AddEntry(contact, normalName, activeName);
        }
    }
    // The first flag tells whether rows were found, the second whether there are contacts at all.
    m_panels.Show(GetCount() > 0, contacts.GetCount() > 0);
    return GetCount();
}

void CContactList::AddAccountErrors(CSelectRef& list, CAccount& serviceAccount, CAccounts& accounts,
                                    const wxString& normalName, const wxString& activeName)
{
    if (!CSkin::FindWindow(normalName))
        return;
    // Counts the rows inserted so far: if the service account and one other fail, they take
    // positions 0 and 1 and push the existing rows down.
    size_t index = 0;
    if (serviceAccount.GetRegistrationError() != 0)
        list.Insert(index++, new CEntryAccountError(&serviceAccount, normalName, activeName));
    for (size_t i = 0; i < accounts.GetCount(); ++i) {
        CAccount* account = accounts.Item(i);
        if (account->GetRegistrationError() != 0)
            list.Insert(index++, new CEntryAccountError(account, normalName, activeName));
    }
}
