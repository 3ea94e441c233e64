// The invite wizard's service list.
#include "web/get_service_list_thread.h"

#include "foundation/property_bag.h"

// Fetches the services an invite wizard can offer and shows them, or a failure panel. The request
// gets nothing beyond what the base constructor is given, and OnComplete touches the wizard only
// after the window reference has proved it alive.
CGetServiceListThread::CGetServiceListThread(IInviteWizard& owner, const wxString& url, const wxString& login,
                                             const wxString& password)
    : CRequestThread(url, login, password, kRequestServiceTypes), m_owner(owner), m_window(owner.GetWindow())
{
}

bool CGetServiceListThread::OnComplete()
{
    if (m_window.Get())
        OnReply(m_owner);
    return false;
}

void CGetServiceListThread::OnReply(IInviteWizard& owner)
{
    // A failed exchange leaves the request in the document, whose status reads empty.
    SetFailureTags(GetStatus());
    if (ReadReplyStatus(GetDocument()) == kReplySuccess) {
        owner.ShowPanel(kPanelSelectService, false);
        // The lists are looked up directly under the reply's root, so the root itself is the bag.
        CPropertyNode reply(GetReplyRoot());
        owner.FillServiceSections(reply);
        return;
    }
    owner.ShowPanel(kPanelInviteFail, false);
    owner.SetElementVisible(kElementServiceNext, false);
    owner.SetElementVisible(kElementButtonClose, true);
}
