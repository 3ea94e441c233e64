// The main window's view of the contact list.
#include "app/page_contact.h"
#include "app/phone.h"
#include "app/phone_win.h"

// Applies one of the four contact view commands, the offline filter or a sort order, then refills
// the pages through RefreshContacts; without a contact page, or for another command, nothing
// changes.
void CPhoneWin::OnContactView(wxCommandEvent& event)
{
    if (!m_pageContact)
        return;
    CContacts& contacts = m_model->GetContacts();
    switch (event.GetId()) {
    case kCommandShowOffline:
        m_pageContact->SetOnlineOnly(false);
        break;
    case kCommandHideOffline:
        m_pageContact->SetOnlineOnly(true);
        break;
    case kCommandSortContactsByPresence:
        contacts.SortByStatus();
        break;
    case kCommandSortContactsByName:
        contacts.Sort();
        break;
    default:
        return;
    }
    RefreshContacts();
}
