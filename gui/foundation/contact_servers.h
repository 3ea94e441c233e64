// The section "contact_servers": where the contact list is kept besides, or instead of, Contacts.xml.
#pragma once

#include "foundation/contact_server.h"
#include "foundation/property_array.h"

// GUI thread; a member of the settings root. The one server it uses is a
// member; the inherited list stays empty.
class CContactServers : public TPropertyArray<CContactServer> {
public:
    // "persist_local", "persist_kavrin", then the child "server"; the base is not called.
    void Exchange(CPropertyBag& bag, bool save) override;

    // Forwarded to the server; only the download reports its result.
    bool DownloadContacts(CContacts& contacts) { return server.DownloadContacts(contacts); }
    void UploadContacts(CContacts& contacts) { server.UploadContacts(contacts); }
    void RemoveContact(CPerson& person) { server.RemoveContact(person); }
    void UpdateContact(CPerson& person) { server.UpdateContact(person); }

    // Keep the list in Contacts.xml: when false it is neither read nor written there.
    TSetting<bool> persistLocal{false};
    // Keep contact changes also on the account service's list.
    TSetting<bool> persistKavrin{false};
    CContactServer server;
};
