// The removal of one contact's entry.
#include "web/remove_contact_thread.h"

#include "web/up_down.h"
#include "web/xcap_failure.h"

// The base constructor makes the entry's URL, Run sends one DELETE there, and OnComplete reads the
// status it kept.
CRemoveContactThread::CRemoveContactThread(CPerson& person, const wxString& location, const wxString& login,
                                           const wxString& password)
    : CRemoteContactThread(person, location, login, password)
{
}

int64_t CRemoveContactThread::Run()
{
    CUpDown client;
    Prepare(client);
    m_status = client.Delete(GetRequestUrl(), GetHttpUser(), GetPassword(), kHttpAuthBasic);
    return m_status;
}

bool CRemoveContactThread::OnComplete()
{
    // Any 2xx reply arrives here as 200, so a 204 shows no failure.
    if (m_status != 200)
        ShowXcapFailure("error_remove_contact", m_status, false);
    return false;
}
