// The section "profile".
#include "foundation/profile.h"

#include "foundation/property_exchange.h"
#include "foundation/service_jobs.h"

namespace {

bool StartSignUpJob(CProfile& profile, wxWindow* owner, const wxString& requestType)
{
    return StartServiceJob(GetServiceJobMakers().signUp, owner, profile.GetPhone(), profile.GetPassword(), requestType);
}

}  // namespace

void CProfile::Exchange(CPropertyBag& bag, bool save)
{
    CPerson::Exchange(bag, save);
    ExchangeEnum(state, bag, "state", save, kStateOnline);
    ExchangeBool(autoLogin, bag, "auto_login", save, true);
    ExchangeBool(savePassword, bag, "save_password", save, true);
    ExchangeBool(dontSignup, bag, "dont_signup", save, false);
    ExchangeEncryptedString(newPassword, bag, "new_password", save, "");
    if (savePassword)
        ExchangeEncryptedString(password, bag, "password", save, "");
}

bool StartServiceSignUp(CProfile& profile, wxWindow* owner)
{
    return StartSignUpJob(profile, owner, "register");
}

bool StartServiceLogin(CProfile& profile, wxWindow* owner)
{
    return StartSignUpJob(profile, owner, "login");
}

bool StartProfileUpload(CProfile& profile, const wxString& url, const wxString& login, const wxString& password)
{
    return StartServiceJob(GetServiceJobMakers().uploadProfile, profile, url, login, password);
}
