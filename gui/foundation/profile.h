// The section "profile": the user's own person record, presence status and account-service sign-in choices.
#pragma once

#include "foundation/person.h"

class wxWindow;

// GUI thread; built, loaded and saved with the settings root. Its "phone" is
// the login at the account service, its "account" the preferred account.
class CProfile : public CPerson {
public:
    // The person keys, then the keys below; "password" only while save_password is set.
    void Exchange(CPropertyBag& bag, bool save) override;

    const wxString& GetPassword() const { return password; }

    // The user's own status is the person's presence state, stored as "state".
    TSetting<bool> autoLogin{false};
    TSetting<bool> savePassword{false};
    // The user declined the account service: no sign-in at start-up.
    TSetting<bool> dontSignup{false};
    // Chosen in the profile editor, carried to the service by the profile upload.
    TPasswordSetting newPassword;
    TPasswordSetting password;
    // The profile editor's second entry of the new password; never stored.
    wxString passwordRepetition;
};

// The account-service jobs that send the profile; false when the job cannot start.
// Sign-up and sign-in send the profile's "phone" as the login and its password.
bool StartServiceSignUp(CProfile& profile, wxWindow* owner);
bool StartServiceLogin(CProfile& profile, wxWindow* owner);
bool StartProfileUpload(CProfile& profile, const wxString& url, const wxString& login, const wxString& password);
