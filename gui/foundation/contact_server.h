// The one contact-list server: an XCAP server holding the user's contact list as a resource-lists document.
#pragma once

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

class CContacts;
class CPerson;

// GUI thread. A disabled server makes every operation a no-op with no message.
class CContactServer : public CPersistent {
public:
    // The keys only; the base is not called (the section has no apply step).
    void Exchange(CPropertyBag& bag, bool save) override;

    // Each starts its job with the server's address and credentials; false
    // when the server is off or the job cannot start.
    bool DownloadContacts(CContacts& contacts);
    bool UploadContacts(CContacts& contacts);
    bool RemoveContact(CPerson& person);
    bool UpdateContact(CPerson& person);

    TSetting<bool> enable{false};
    // The URL of the resource-lists document.
    TSetting<wxString> server;
    TSetting<wxString> login;
    TPasswordSetting password;
};

// The contact-list jobs, for this server and for the account service's own
// list alike. False when the job cannot start; from then on the job belongs
// to the job machinery, which reports its failures.
// The download is given the list's load counter at this moment, so a result
// that arrives after a reload changes nothing.
bool StartContactListDownload(CContacts& contacts, const wxString& url, const wxString& login,
                              const wxString& password);
bool StartContactListUpload(CContacts& contacts, const wxString& url, const wxString& login,
                            const wxString& password);
bool StartContactRemoval(CPerson& person, const wxString& url, const wxString& login, const wxString& password);
bool StartContactUpdate(CPerson& person, const wxString& url, const wxString& login, const wxString& password);
