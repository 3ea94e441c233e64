// The online-service account: filled from the account service's sign-in reply, never stored in Config.xml.
#pragma once

#include "foundation/account.h"

class CContacts;
class CPerson;
class CPrivacyRules;
class CProfile;

// GUI thread; held by the settings root. The gate of every job on the
// user's data at the service: each operation does nothing (false) until
// sign-in named the account, and again once sign-out cleared the name.
class CSpecialAcc : public CAccount {
public:
    // The account keys; a load also reads the three keys below, a save writes none of them.
    void Exchange(CPropertyBag& bag, bool save) override;
    bool IsServiceAccount() const override { return true; }
    // Configured once sign-in named it.
    bool IsConfigured() const { return !name.Get().empty(); }

    // The contact-list jobs on the service's document (xcap_contact); the
    // starter's result. Credentials: the account's username and password.
    bool DownloadContacts(CContacts& contacts);
    bool UploadContacts(CContacts& contacts);
    bool UpdateContact(CPerson& person);
    bool RemoveContact(CPerson& person);
    // The privacy-rule jobs on the service's presence rules (xcap_presence).
    bool DownloadPrivacyRules(CPrivacyRules& rules);
    bool UploadPrivacyRules(CPrivacyRules& rules);
    // The profile to the account service's request location.
    bool UploadProfile(CProfile& profile);
    bool PublishStatus(long status);
    bool Unregister();
    // Makes the engine account anew with the program's handler and always
    // starts registering (hides CAccount::Register, which only registers).
    bool Register();

    TSetting<wxString> country;
    TSetting<wxString> xcapContact;
    TSetting<wxString> xcapPresence;
};
