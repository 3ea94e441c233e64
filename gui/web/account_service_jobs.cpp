// The account-service jobs behind the user's data's launchers.
#include "web/account_service_jobs.h"

#include "foundation/service_jobs.h"
#include "web/sign_up_thread.h"
#include "web/upload_profile_thread.h"

void RegisterAccountServiceJobs()
{
    // Starts from the makers already set and writes the whole set back at the end; starting from
    // an empty one would drop the others.
    ServiceJobMakers makers = GetServiceJobMakers();
    makers.signUp = [](wxWindow* owner, const wxString& login, const wxString& password,
                       const wxString& requestType) -> CWorkerThread* {
        return new CSignUpThread(owner, login, password, requestType);
    };
    // The profile is passed on by reference, unlike the strings' temporaries, so the job is made
    // for the caller's own object.
    makers.uploadProfile = [](CProfile& profile, const wxString& url, const wxString& login,
                              const wxString& password) -> CWorkerThread* {
        return new CUploadProfileThread(profile, url, login, password);
    };
    SetServiceJobMakers(std::move(makers));
}
