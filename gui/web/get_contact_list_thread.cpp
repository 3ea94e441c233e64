// The contacts of one contact service.
#include "web/get_contact_list_thread.h"

#include "foundation/property_bag.h"
#include "foundation/service.h"

// Asks one contact service for the user's contacts and shows them in an invite dialog. The
// constructor writes the service into the request; once the exchange is over, OnComplete hands the
// reply to OnReply, which either fills the dialog or switches it to the failure panel. The dialog
// is held as a plain reference, so the window reference has to be tested before each use.
CGetContactListThread::CGetContactListThread(IInviteDialog& owner, CService& service, const wxString& url,
                                             const wxString& login, const wxString& password)
    : CRequestThread(url, login, password, kRequestContacts), m_owner(owner), m_window(owner.GetWindow())
{
    WriteService(GetRequestRoot(), service);
}

bool CGetContactListThread::OnComplete()
{
    if (m_window.Get())
        OnReply(m_owner);
    return false;
}

void CGetContactListThread::OnReply(IInviteDialog& owner)
{
    SetFailureTags(GetStatus());
    if (ReadReplyStatus(GetDocument()) != kReplySuccess) {
        ShowFailure(owner);
        return;
    }
    owner.ShowPanel(kPanelInviteAll, false);
    // Absent, it empties the list.
    CPropertyNode contacts(GetReplyRoot(), "contacts", false);
    // Loading comes first: CheckAll selects the entries the list holds at that moment.
    owner.LoadContacts(contacts);
    owner.CheckAll(wxString());
}

void CGetContactListThread::ShowFailure(IInviteDialog& owner)
{
    bool next = owner.HasNextService();
    owner.ShowPanel(kPanelInviteFail, false);
    owner.SetElementVisible(kElementServiceNext, next);
    owner.SetElementVisible(kElementButtonClose, !next);
}

void CGetContactListThread::WriteService(wxXmlNode* root, CService& service)
{
    CPropertyNode element(root, "service", true);
    service.ExchangeRequest(element, true);
}
