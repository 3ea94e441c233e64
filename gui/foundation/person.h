// The stored record of one person: identity, numbers, names, address, account and services.
#pragma once

#include <wx/string.h>

#include "foundation/contact_state.h"
#include "foundation/persistent.h"
#include "foundation/service_domain.h"
#include "foundation/services.h"
#include "foundation/settings_holders.h"

// GUI thread; the web-service jobs read and write persons only from their
// completion steps, or their own copies on the worker.
class CPerson : public CPersistent {
public:
    // Every key in the file's order; ends with the base (a load sets changed).
    void Exchange(CPropertyBag& bag, bool save) override;
    // The person as an "entry" of a resource-lists document: the "uri"
    // attribute and "display-name" on save, then every key inside
    // "kavrin:contact", service secrets in plain text as those peers expect.
    void ExchangeXcapEntry(CPropertyBag& bag, bool save);

    // The ident printed "%08X": it names the chat history file and the entry.
    wxString GetIdentHex() const;
    // First, middle and last name joined by single blanks, empty parts left out.
    wxString GetFullName() const;
    // "display", else the full name, else "phone".
    wxString GetDisplayName() const;
    // The stored "display" with the phone in parentheses (display alone without a phone).
    wxString GetDisplayWithPhone() const;
    // Whether the lower-cased filter occurs in the display name or one of the
    // numbers; an empty filter matches everybody.
    bool Matches(const wxString& filter) const;
    // The chat history file: the settings folder's "History", the ident printed "%08X.khf".
    wxString GetHistoryFile() const;

    const wxString& GetPhone() const { return phone; }
    const wxString& GetDisplay() const { return display; }
    const wxString& GetAccount() const { return account; }
    const wxString& GetHomePhone() const { return homePhone; }
    const wxString& GetWorkPhone() const { return workPhone; }
    const wxString& GetCellPhone() const { return cellPhone; }
    const wxString& GetFaxNumber() const { return faxNumber; }
    ContactState GetState() const { return state.GetEnum(); }
    void SetPresence(ContactState presence) { state = presence; }

    TIdent ident;
    TSetting<wxString> phone;
    TSetting<wxString> display;
    TSetting<wxString> avatar;
    TSetting<wxString> firstName;
    TSetting<wxString> lastName;
    TSetting<wxString> middleName;
    TSetting<wxString> country;
    TSetting<wxString> city;
    TSetting<wxString> account;
    TSetting<wxString> homePhone;
    TSetting<wxString> workPhone;
    TSetting<wxString> cellPhone;
    TSetting<wxString> faxNumber;
    CServices mails;
    CServices socialNetworks;
    CServices instantMessengers;

protected:
    // Presence: from presence events for contacts, stored as "state" by the profile.
    TEnumSetting<ContactState> state{kStateOffline};

private:
    void ExchangePerson(CPropertyBag& bag, bool save, bool plainSecrets);
};
