// The GUI's model of one call, incoming or outgoing, voice or fax.
#pragma once

#include <wx/datetime.h>
#include <wx/arrstr.h>
#include <wx/string.h>

#include "bindings/handler_interfaces.h"
#include "foundation/control_ptr.h"
#include "foundation/flags.h"

class CAccount;
class CPerson;
class wxDialog;

// Bits of the call's flag word.
inline constexpr uint64_t kCallStateMask = 0xF;
inline constexpr uint64_t kCallKindMask = 0x700;
inline constexpr uint64_t kCallFax = 0x100;
inline constexpr uint64_t kCallVideo = 0x200;
inline constexpr uint64_t kCallArrived = 0x400;
inline constexpr uint64_t kCallRemoteHold = 0x1000;
inline constexpr uint64_t kCallLocalHold = 0x2000;
inline constexpr uint64_t kCallOutgoing = 0x4000;
inline constexpr uint64_t kCallIncoming = 0x8000;

// States (the low four bits).
enum CallState : uint64_t {
    kCallDisconnected = 0,
    kCallDialing = 1,
    kCallRinging = 2,
    kCallEarlyMedia = 3,
    kCallRejected = 4,
    kCallEstablished = 5,
    kCallTransferring = 6,
};

// End causes the user does not hear of.
inline constexpr int kCauseLocalEnd = 200;
inline constexpr int kCauseNormalClearing = 16;
// No codec chosen yet.
inline constexpr int kNoCodec = 255;

// GUI thread. Owns its call control and is that control's handler; the phone
// model owns the call. Each call has a serial number that names it without
// its address (timers look it up instead of keeping a pointer).
class CCall : public ICallHandler {
public:
    // An incoming call (or one built for a transfer request); takes `control` over.
    CCall(CAccount* account, CPerson* contact, ICallControl* control, const wxString& number,
          const wxString& party, const wxString& uri, const wxString& calledUser);
    // An outgoing call: places the engine call (a fax when `faxFile` is not
    // empty). Without a control afterwards the account is cleared.
    CCall(CAccount* account, CPerson* contact, const wxString& number, const wxString& faxFile);
    ~CCall() override;
    CCall(const CCall&) = delete;
    CCall& operator=(const CCall&) = delete;

    // Commands: true when the control exists and the engine accepted.
    bool Accept();
    bool Reject();
    bool Ring();
    bool MuteMicrophone();
    bool UnmuteMicrophone();
    bool MuteSpeaker();
    bool UnmuteSpeaker();
    bool Hold();
    bool Unhold();
    bool Transfer(const wxString& target);
    bool TransferTo(ICallControl* other);
    bool AcceptTransfer();
    // IAX2 calls are answered first and transferred once established.
    bool TransferOrQueue(const wxString& target);
    bool SendDtmf(int key);
    // Hangs up from this side (cause 200); always true.
    bool Terminate();
    // -1 when the call was destroyed while the dialog ran, whatever ended it: touch nothing then.
    int RunDialog(wxDialog* dialog);
    void Tick() {}

    uint64_t GetSerial() const { return m_serial; }
    const CFlags& GetFlags() const { return m_flags; }
    long GetState() const { return static_cast<long>(m_flags.Get() & kCallStateMask); }
    int GetCause() const { return m_cause; }
    int GetCodec() const { return m_codec; }
    const wxString& GetNumber() const { return m_number; }
    const wxString& GetParty() const { return m_party; }
    const wxString& GetUri() const { return m_uri; }
    const wxString& GetCalledUser() const { return m_calledUser; }
    const wxString& GetFaxFile() const { return m_faxFile; }
    const wxString& GetFaxStatus() const { return m_faxStatus; }
    const wxDateTime& GetStartTime() const { return m_start; }
    CAccount* GetAccount() const { return m_account; }
    CPerson* GetContact() const { return m_contact; }
    ICallControl* GetControl() const { return m_control.Get(); }
    bool IsOutgoing() const { return m_flags.TestAll(kCallOutgoing); }
    bool IsIncoming() const { return m_flags.TestAll(kCallIncoming); }
    bool IsLocalHold() const { return m_flags.TestAll(kCallLocalHold); }
    bool IsEstablished() const { return GetState() == kCallEstablished; }
    bool IsFax() const { return (m_flags.Get() & kCallKindMask) == kCallFax; }
    wxString GetName() const;
    wxString GetAccountName() const;
    wxString GetDuration() const;
    wxString GetCodecName() const;
    wxString GetCauseText() const;
    wxString GetStateText() const;
    // The keys waiting to be sent, each as the character '0' + key.
    const wxString& GetDtmfQueue() const { return m_dtmfQueue; }

    // Engine events.
    void OnRemoteHold() override;
    void OnRemoteResume() override;
    void OnRinging() override;
    void OnEarlyMedia(int codec) override;
    void OnCodecChanged(int codec) override;
    void OnEstablished(int flag) override;
    void OnTerminated(int cause) override;
    void OnRejected(int code) override;
    void OnFailed(int code) override;
    void OnDtmfSent(long result) override;
    void OnUrlReceived(const char* url) override;
    void OnTransferSucceeded() override;
    void OnTransferFailed(int code) override;
    void OnTransferRequest(ICallControl* control, const char* target, const char* name, const char* extra) override;
    void OnReplaced(long flag, const char* party, const char* user, const char* uri) override;
    void OnFaxOffered(IFaxControl* fax) override;
    void OnFaxPortResolved(long result) override;
    void OnFaxStarted() override;
    void OnFaxPage() override;
    void OnFaxError(int code) override;
    void OnFaxFinished() override;

private:
    void SetState(CallState state);
    // Places the engine call through the account (voice or fax).
    void PlaceCall();
    void EndOfCall(int cause);
    void SetFaxStatus(const wxString& status, int level);
    bool Succeeded(long result) const { return result == 0; }

    CFlags m_flags;
    int m_cause = 0;
    int m_codec = kNoCodec;
    wxDateTime m_start;
    wxString m_party;
    wxString m_number;
    wxString m_uri;
    wxString m_calledUser;
    wxString m_dtmfQueue;
    wxString m_faxFile;
    wxString m_faxStatus;
    int m_faxPages = 0;
    wxString m_transferTarget;
    wxDialog* m_dialog = nullptr;
    // Set by the destructor while RunDialog waits on the stack.
    bool* m_deletedWhileRunning = nullptr;
    CAccount* m_account = nullptr;
    CPerson* m_contact = nullptr;
    TControlPtr<ICallControl> m_control;
    uint64_t m_serial;
};

// The file a received fax is written to: the fax option destination_folder
// (the home folder when empty), "incoming_fax_" and the local time
// "%Y-%m-%d-%H_%M_%S", ".tiff"; "-1", "-2"... before ".tiff" while that file exists.
wxString MakeIncomingFaxFileName(const wxString& folder, const wxDateTime& when);

// The fax option custom_command for a received file, split into words
// without a shell: every "%1" replaced inside its word, or the path appended
// as one more word when there is none.
wxArrayString MakeFaxCommand(const wxString& command, const wxString& path);
