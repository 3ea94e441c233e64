// The upload of one contact: its entry put in place in the server's resource-lists document.
#pragma once

#include <cstdint>
#include <string>

#include "web/remote_contact_thread.h"

// The body is made by the constructor on the GUI thread; Run on its worker.
class CUpdateContactThread : public CRemoteContactThread {
public:
    static constexpr const char* kContentType = "application/xcap-el+xml";

    CUpdateContactThread(CPerson& person, const wxString& location, const wxString& login,
                         const wxString& password);

    int64_t Run() override;
    // A failure shows "error_upload_contact" while the main window shows its skin.
    bool OnComplete() override;

    // The person's "entry" element as XCAP's element form: the serialised
    // document from after its declaration on (no namespace is declared).
    static wxString BuildBody(CPerson& person);

    const wxString& GetBody() const { return m_body; }
    void SetStatus(int64_t status) { m_status = status; }

private:
    int64_t m_status = kXcapNoStatus;
    wxString m_body;
};
