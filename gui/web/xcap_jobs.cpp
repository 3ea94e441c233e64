// The XCAP jobs behind the user's data's launchers.
#include "web/xcap_jobs.h"

#include "foundation/account_context.h"
#include "foundation/options.h"
#include "foundation/service_jobs.h"
#include "web/download_contact_thread.h"
#include "web/download_privacy_rule_thread.h"
#include "web/remove_contact_thread.h"
#include "web/update_contact_thread.h"
#include "web/upload_contacts_thread.h"
#include "web/upload_privacy_rule_thread.h"

namespace {

// Supplies the job launchers with functions that each construct one XCAP job and return it as a
// CWorkerThread. RegisterXcapJobs installs them once; a launcher then calls a maker for each job.
// On the way out the job passes through Bound, which restricts it to https when asked. For contact
// jobs IsServiceLocation decides that from the URL, while privacy rule jobs are restricted in
// every case.
template <typename Job>
CWorkerThread* Bound(Job* job, bool httpsOnly)
{
    if (httpsOnly)
        job->RequireHttps();
    return job;
}

}  // namespace

bool IsServiceLocation(const wxString& location)
{
    // The options are looked up at each call, so a changed service location counts from the next
    // job on.
    IAccountContext* context = GetAccountContext();
    COptions* options = context ? context->GetAccountOptions() : nullptr;
    // Without an account context or its options no service location is known, so the answer is
    // false.
    if (!options)
        return false;
    const CSpecialAcc& service = options->specialAccount;
    // The whole string must match: a URL that merely begins with a service location is not one.
    return location == service.xcapContact.Get() || location == service.xcapPresence.Get();
}

void RegisterXcapJobs()
{
    // Starts from the makers already set and writes the whole set back at the end; starting from
    // an empty set would wipe the makers that other code installed.
    ServiceJobMakers makers = GetServiceJobMakers();
    makers.downloadContacts = [](CContacts& contacts, uint32_t loadCounter, const wxString& url,
                                 const wxString& login, const wxString& password) -> CWorkerThread* {
        // The test runs when the job is made, not at registration, when the service locations may
        // not be known yet.
        return Bound(new CDownloadContactThread(contacts, loadCounter, url, login, password), IsServiceLocation(url));
    };
    makers.uploadContacts = [](CContacts& contacts, const wxString& url, const wxString& login,
                               const wxString& password) -> CWorkerThread* {
        return Bound(new CUploadContactsThread(contacts, url, login, password), IsServiceLocation(url));
    };
    makers.updateContact = [](CPerson& person, const wxString& url, const wxString& login,
                              const wxString& password) -> CWorkerThread* {
        return Bound(new CUpdateContactThread(person, url, login, password), IsServiceLocation(url));
    };
    makers.removeContact = [](CPerson& person, const wxString& url, const wxString& login,
                              const wxString& password) -> CWorkerThread* {
        return Bound(new CRemoveContactThread(person, url, login, password), IsServiceLocation(url));
    };
    // Only the service account keeps privacy rules on a server.
    makers.downloadPrivacyRules = [](CPrivacyRules& rules, const wxString& url, const wxString& login,
                                     const wxString& password) -> CWorkerThread* {
        return Bound(new CDownloadPrivacyRuleThread(rules, url, login, password), true);
    };
    makers.uploadPrivacyRules = [](CPrivacyRules& rules, const wxString& url, const wxString& login,
                                   const wxString& password) -> CWorkerThread* {
        return Bound(new CUploadPrivacyRuleThread(rules, url, login, password), true);
    };
    SetServiceJobMakers(std::move(makers));
}
