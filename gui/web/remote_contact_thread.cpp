// The base of the XCAP jobs.
#include "web/remote_contact_thread.h"

#include <wx/uri.h>

#include "foundation/person.h"
#include "foundation/service_domain.h"
#include "web/up_down.h"

namespace {

// RFC 4825's node selector of one entry, its brackets escaped as RFC 3986
// requires of a path: "~~" then the path of the element inside the document.
constexpr const char* kEntrySelectorStart = "~~/resource-lists/list/entry%5B@uri='";
constexpr const char* kEntrySelectorEnd = "'%5D";

}  // namespace

CRemoteContactThread::CRemoteContactThread(const wxString& location, const wxString& login,
                                           const wxString& password)
    : m_url(location), m_login(login), m_httpUser(login + "@" + HostOf(location)), m_password(password)
{
}

CRemoteContactThread::CRemoteContactThread(const CPerson& person, const wxString& location, const wxString& login,
                                           const wxString& password)
    : m_url(EntryUrl(location, person)), m_httpUser(login + "@" + HostOf(location)), m_password(password)
{
}

wxString CRemoteContactThread::HostOf(const wxString& location)
{
    return wxURI(location).GetServer();
}

wxString CRemoteContactThread::EntryUrl(const wxString& location, const CPerson& person)
{
    wxString url = location;
    if (!url.EndsWith("/"))
        url += "/";
    return url + kEntrySelectorStart + person.GetIdentHex() + "@" + GetServiceDomain() + kEntrySelectorEnd;
}

void CRemoteContactThread::Prepare(CUpDown& client) const
{
    if (m_httpsOnly)
        client.RequireHttps();
}
