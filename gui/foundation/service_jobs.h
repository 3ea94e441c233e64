// The makers of the account-service and contact-list jobs that the user's data starts.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "foundation/worker_thread.h"

class CContacts;
class CPerson;
class CPrivacyRules;
class CProfile;
class wxWindow;

// The web services register one maker per job; a launcher runs what its
// maker builds with RunWorker. A maker that is not set, or that builds no
// job, makes its launcher report false, as for a job that cannot start.
// Set and used on the GUI thread.
struct ServiceJobMakers {
    // Document URL, login and password of the server.
    using ListJob = std::function<CWorkerThread*(CContacts& contacts, const wxString& url, const wxString& login,
                                                 const wxString& password)>;
    using PersonJob = std::function<CWorkerThread*(CPerson& person, const wxString& url, const wxString& login,
                                                   const wxString& password)>;
    using RulesJob = std::function<CWorkerThread*(CPrivacyRules& rules, const wxString& url, const wxString& login,
                                                  const wxString& password)>;

    // Also given the list's load counter when the download starts.
    std::function<CWorkerThread*(CContacts& contacts, uint32_t loadCounter, const wxString& url,
                                 const wxString& login, const wxString& password)>
        downloadContacts;
    ListJob uploadContacts;
    PersonJob removeContact;
    PersonJob updateContact;
    RulesJob downloadPrivacyRules;
    RulesJob uploadPrivacyRules;
    // Request type "register" (sign-up) or "login" (sign-in).
    std::function<CWorkerThread*(wxWindow* owner, const wxString& login, const wxString& password,
                                 const wxString& requestType)>
        signUp;
    std::function<CWorkerThread*(CProfile& profile, const wxString& url, const wxString& login,
                                 const wxString& password)>
        uploadProfile;
};

void SetServiceJobMakers(ServiceJobMakers makers);
const ServiceJobMakers& GetServiceJobMakers();

// Runs the job `make` builds from `args` with RunWorker; false when there is
// no maker, it builds no job or the job cannot start.
template <typename Maker, typename... A>
bool StartServiceJob(const Maker& make, A&&... args)
{
    return RunWorker(make ? make(std::forward<A>(args)...) : nullptr);
}
