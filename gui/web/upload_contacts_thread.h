// The contact-list upload: the whole local list as the server's resource-lists document.
#pragma once

#include <cstdint>

#include "foundation/xml_document.h"
#include "web/remote_contact_thread.h"

class CContacts;

// The document is complete when the constructor (GUI thread) returns, so
// later edits of the list do not change what is sent; Run on its worker.
class CUploadContactsThread : public CRemoteContactThread {
public:
    static constexpr const char* kContentType = "application/resource-lists+xml";

    CUploadContactsThread(CContacts& contacts, const wxString& location, const wxString& login,
                          const wxString& password);

    int64_t Run() override;
    // A failure shows "error_upload_contact" while the main window shows its skin.
    bool OnComplete() override;

    // Replaces `document` with the resource-lists document of `contacts`, one entry each, in order.
    static void BuildDocument(const CContacts& contacts, CxmlDocument& document);

    const CxmlDocument& GetRequest() const { return m_document; }
    void SetStatus(int64_t status) { m_status = status; }

private:
    int64_t m_status = kXcapNoStatus;
    CxmlDocument m_document;
};
