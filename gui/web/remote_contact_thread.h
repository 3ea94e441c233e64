// The base of the jobs that keep the contact list and the privacy rules on an XCAP server.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "foundation/worker_thread.h"

class CPerson;
class CUpDown;

// An XCAP exchange: the URL, the credentials and the whole request are made
// by the constructor on the GUI thread; Run (a subclass's) makes the one
// exchange on the worker, touching only the job's members. Basic
// authentication as "login@host" of the document's location.
class CRemoteContactThread : public CWorkerThread {
public:
    // The whole document at `location`; `login` is kept for the follow-up jobs.
    CRemoteContactThread(const wxString& location, const wxString& login, const wxString& password);
    // One entry of the contact list at `location`: the entry's node selector is appended.
    CRemoteContactThread(const CPerson& person, const wxString& location, const wxString& login,
                         const wxString& password);

    const wxString& GetRequestUrl() const { return m_url; }
    const wxString& GetLogin() const { return m_login; }
    const wxString& GetHttpUser() const { return m_httpUser; }
    const wxString& GetPassword() const { return m_password; }
    // Locations a server handed us (the service account's) are asked over https only.
    void RequireHttps() { m_httpsOnly = true; }
    bool IsHttpsOnly() const { return m_httpsOnly; }

    // The host of a location as a URI parser gives it (no port, no user); empty when none.
    static wxString HostOf(const wxString& location);
    // The location of the contact's entry in the document at `location`.
    static wxString EntryUrl(const wxString& location, const CPerson& person);

protected:
    // The client for this job's one exchange, bound to https when required.
    void Prepare(CUpDown& client) const;

private:
    wxString m_url;
    wxString m_login;
    wxString m_httpUser;
    wxString m_password;
    bool m_httpsOnly = false;
};

// The status of a job whose Run has not finished.
inline constexpr int64_t kXcapNoStatus = 0;
