// Invitations to contacts of one contact service.
#include "web/invite_contact_thread.h"

#include "foundation/invites.h"
#include "foundation/property_bag.h"
#include "web/get_contact_list_thread.h"

// Sends invitations through one contact service and shows the outcome in the invite dialog. The
// constructor builds the whole request, service first and then the contacts, so the worker needs
// neither the service nor the invitation list. OnReply shares its failure panel with the
// contact-list job.
CInviteContactThread::CInviteContactThread(IInviteDialog& owner, CService& service, CInvites& invites, bool all,
                                           const wxString& url, const wxString& login, const wxString& password)
    : CRequestThread(url, login, password, kRequestInvite), m_owner(owner), m_window(owner.GetWindow())
{
    CGetContactListThread::WriteService(GetRequestRoot(), service);
    CPropertyNode contacts(GetRequestRoot(), "contacts", true);
    invites.WriteInvitation(contacts, all);
}

bool CInviteContactThread::OnComplete()
{
    if (m_window.Get())
        OnReply(m_owner);
    return false;
}

void CInviteContactThread::OnReply(IInviteDialog& owner)
{
    SetFailureTags(GetStatus());
    if (ReadReplyStatus(GetDocument()) != kReplySuccess) {
        CGetContactListThread::ShowFailure(owner);
        return;
    }
    // The result is read from the reply's own "contacts" element, not from the invitations sent.
    CPropertyNode contacts(GetReplyRoot(), "contacts", false);
    owner.ShowResult(contacts);
}
