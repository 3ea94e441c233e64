// The request that has the account service restore a forgotten password, and its answer to the user.
#pragma once

#include <wx/string.h>
// The window first: the weak reference needs the complete class.
#include <wx/window.h>
#include <wx/weakref.h>

#include <cstdint>

#include "foundation/worker_thread.h"
#include "foundation/xml_document.h"

// Made and completed on the GUI thread; Run on its worker touches only the
// address, the status and the reply.
class CLostPasswordThread : public CWorkerThread {
public:
    // `window` is the main window the answer is shown over; `email` is sent
    // exactly as typed (the main window has checked that it is an address).
    CLostPasswordThread(wxWindow* window, const wxString& email);

    int64_t Run() override;
    // Tells the user the answer while the main window lives.
    bool OnComplete() override;
    // The answer's box over `parent`: "lost_password_ok", or "error_lost_password" for every failure. GUI thread.
    void OnReply(wxWindow* parent);

    // Sends a request of `requestType` for `login` without a password to the
    // account service; the reply goes into `reply`. Returns the status.
    static int64_t SendRequest(const wxString& login, const wxString& requestType, CxmlDocument& reply);

    int64_t GetStatus() const { return m_status; }
    CxmlDocument& GetReply() { return m_reply; }
    // Sets the outcome as Run would, for a caller that filled the reply itself.
    void SetStatus(int64_t status) { m_status = status; }

private:
    wxWeakRef<wxWindow> m_window;
    wxString m_email;
    int64_t m_status = 0;
    CxmlDocument m_reply;
};
