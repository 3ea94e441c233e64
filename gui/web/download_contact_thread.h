// The contact-list download: the document's entries merged into the local list, which is then written back.
#pragma once

#include <cstdint>

#include "foundation/xml_document.h"
#include "web/remote_contact_thread.h"

class CContacts;
class wxXmlNode;

// Made and completed on the GUI thread; Run on its worker. The list belongs
// to the phone model and outlives the job; a reload while the job runs makes
// the result worthless, which the load counter taken at the start shows.
class CDownloadContactThread : public CRemoteContactThread {
public:
    CDownloadContactThread(CContacts& contacts, uint32_t loadCounter, const wxString& location,
                           const wxString& login, const wxString& password);

    int64_t Run() override;
    // Merges a good reply into the list, writes the list back and refreshes the contacts.
    bool OnComplete() override;

    // The "list" element of a resource-lists document: the root named exactly
    // "resource-lists", its first child named "list" in any case; null otherwise.
    static wxXmlNode* FindList(CxmlDocument& document);
    // Each "entry" of `list`, in order, into `contacts`: the contact with the
    // entry's ident, else the one with its (non-empty) phone, is read from the
    // entry keeping its local display; an entry matching nobody is appended.
    static void MergeEntries(CContacts& contacts, wxXmlNode* list);

    // For tests and the fuzz target, which play the exchange.
    void SetStatus(int64_t status) { m_status = status; }
    CxmlDocument& GetReply() { return m_reply; }

private:
    uint32_t m_loadCounter;
    CContacts& m_contacts;
    int64_t m_status = kXcapNoStatus;
    CxmlDocument m_reply;
};
