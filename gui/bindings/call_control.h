// The command side of one engine call.
#pragma once

#include <wx/string.h>

#include "bindings/handler_interfaces.h"
#include "bindings/imp_control.h"

// GUI thread. Registered in the call registry under its handle (or, for a fax
// whose document is still being converted, in the pending fax-call registry
// under the document id). Destroying it never hangs the call up.
class CCallControl : public TImpControl<ICallControl, ICallHandler> {
public:
    // Unregistered, default handler: a transfer request's control and the registries' null control.
    explicit CCallControl(unsigned long handle);
    // Registered under `handle` when it is not 0.
    CCallControl(unsigned long handle, const char* number, ICallHandler* handler);
    // A fax call waiting for its document: registered under the document id.
    CCallControl(unsigned long user, const char* number, unsigned long pendingId, ICallHandler* handler);
    ~CCallControl() override;

    long Hold() override;
    long Unhold() override;
    long MuteMicrophone() override;
    long MuteSpeaker() override;
    long UnmuteMicrophone() override;
    long UnmuteSpeaker() override;
    long Accept() override;
    long Reject() override;
    long Hangup() override;
    long Ring() override;
    long Record(const char* fileName, int mode) override;
    long SendDtmf(int key) override;
    long EnableVideo(bool on) override;
    long AcceptTransfer() override;
    long RejectTransfer(int code) override;
    long TransferTo(ICallControl* other) override;
    long Transfer(const char* target) override;

    // Places the fax call once the document is converted.
    long CreateEngineCall();
    // Re-keys the control to another engine call (a replaced call).
    void Rebind(unsigned long handle);

    const wxString& GetNumber() const { return m_number; }
    unsigned long GetPendingId() const { return m_pendingId; }

private:
    unsigned long m_user = 0;
    unsigned long m_pendingId = 0;
    wxString m_number;
};
