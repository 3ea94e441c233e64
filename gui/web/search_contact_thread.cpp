// A search of the directory of users.
#include "web/search_contact_thread.h"

#include "foundation/contacts.h"
#include "foundation/property_bag.h"
#include "web/web_deployment.h"

// Asks the directory for a text and hands the persons in the reply to the dialog; the base class
// builds and posts the request.
CSearchContactThread::CSearchContactThread(ISearchContactDialog& owner, const wxString& text)
    : CRequestThread(CWebDeployment::SearchUrl(), wxString(), wxString(), kRequestSearch),
      m_owner(owner),
      m_window(owner.GetWindow())
{
    CPropertyNode(GetRequestRoot()).Write("key", text);
}

bool CSearchContactThread::OnComplete()
{
    // The weak reference is asked first, because m_owner itself cannot tell whether the dialog
    // still exists.
    if (m_window.Get())
        OnReply(m_owner);
    return false;
}

void CSearchContactThread::OnReply(ISearchContactDialog& owner)
{
    if (GetStatus() == 200 && ReadReplyStatus(GetDocument()) == kReplySuccess) {
        CPropertyNode reply(GetReplyRoot());
        owner.GetResults().Load(reply, "contacts");
    }
    // Runs after a failed search too, with nothing loaded.
    owner.RefreshResults();
}
