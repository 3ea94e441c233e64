// The removal of one contact's entry from the server's resource-lists document.
#pragma once

#include <cstdint>

#include "web/remote_contact_thread.h"

// Made and completed on the GUI thread; Run on its worker.
class CRemoveContactThread : public CRemoteContactThread {
public:
    CRemoveContactThread(CPerson& person, const wxString& location, const wxString& login,
                         const wxString& password);

    int64_t Run() override;
    // A failure shows "error_remove_contact" over the main window.
    bool OnComplete() override;

    void SetStatus(int64_t status) { m_status = status; }

private:
    int64_t m_status = kXcapNoStatus;
};
