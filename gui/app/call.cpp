// The GUI's model of one call.
#include "app/call.h"

#include <unistd.h>

#include <wx/cmdline.h>
#include <wx/dialog.h>
#include <wx/utils.h>

#include <vector>

#include "app/phone.h"
#include "app/phone_window.h"
#include "foundation/account.h"
#include "foundation/codec.h"
#include "foundation/desktop.h"
#include "foundation/localisation.h"
#include "foundation/tag_map.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"

namespace {

// Carries one call from creation to deletion: commands go down to the engine control, and the
// engine answers through events that update the state bits, the audio lists and the window. An
// outgoing call gets its control from PlaceCall, at once or after the port event; an incoming one
// is handed its control. When a call ends, the window disposes of the object, so no member may be
// used after that. An early transfer, a hold or a waiting key is kept in a member and finished by
// a later event. Phone and window are looked up at each use and may be absent.
uint64_t g_nextSerial = 1;

// Null without a phone or without its window, so callers test the result and the call's own data
// is updated either way.
IPhoneWindow* Window()
{
    CPhone* phone = GetPhone();
    return phone ? phone->GetWindow() : nullptr;
}

CAudioOptions* Audio()
{
    CPhone* phone = GetPhone();
    return phone ? &phone->GetOptions().audio : nullptr;
}

// F_OK asks only whether the name is taken, not whether the file can be read or written.
bool Exists(const wxString& path)
{
    return ::access(ToUtf8(path).c_str(), F_OK) == 0;
}

}  // namespace

wxString MakeIncomingFaxFileName(const wxString& folder, const wxDateTime& when)
{
    wxString base = (folder.empty() ? wxGetHomeDir() : folder) + "/incoming_fax_" + when.Format("%Y-%m-%d-%H_%M_%S");
    wxString path = base + ".tiff";
    // Two faxes within one second must not share a file.
    for (int n = 1; Exists(path); ++n)
        path = base + wxString::Format("-%d", n) + ".tiff";
    return path;
}

// Splitting comes before replacing, so a path with spaces stays one argument: "lp %1 -s" with
// "/tmp/a b.tiff" gives "lp", "/tmp/a b.tiff" and "-s".
wxArrayString MakeFaxCommand(const wxString& command, const wxString& path)
{
    wxArrayString words = wxCmdLineParser::ConvertStringToArgs(command, wxCMD_LINE_SPLIT_UNIX);
    bool placed = false;
    for (wxString& word : words)
        if (word.Replace("%1", path) > 0)
            placed = true;
    // An empty command stays empty; adding the path to it would make OnFaxFinished run the
    // received file itself as a program.
    if (!placed && !words.empty())
        words.Add(path);
    return words;
}

// The flag word starts as 0x8402: incoming 0x8000, arrived 0x400 and the ringing state 2.
CCall::CCall(CAccount* account, CPerson* contact, ICallControl* control, const wxString& number,
             const wxString& party, const wxString& uri, const wxString& calledUser)
    : m_flags(kCallIncoming | kCallArrived | kCallRinging),
      m_start(wxDateTime::Now()),
      m_party(party),
      m_number(number),
      m_uri(uri),
      m_calledUser(calledUser),
      m_account(account),
      m_contact(contact),
      m_control(control),
      m_serial(g_nextSerial++)
{
    // Events can arrive once the handler is set, so this follows the initialisation of the
    // members.
    if (m_control)
        m_control->SetHandler(this);
}

CCall::CCall(CAccount* account, CPerson* contact, const wxString& number, const wxString& faxFile)
    : m_flags(kCallOutgoing | kCallDialing),
      m_start(wxDateTime::Now()),
      m_number(number),
      m_faxFile(faxFile),
      m_account(account),
      m_contact(contact),
      m_serial(g_nextSerial++)
{
    IUserControl* user = account ? account->GetUserControl() : nullptr;
    if (!user) {
        m_account = nullptr;
        return;
    }
    // On 0 the call has no control yet but keeps its account, which PlaceCall needs when
    // OnFaxPortResolved runs it later. Any other result places the call at once.
    if (account->IsStunReady() && user->AddStunPort(this) == 0)
        return;  // placed once the media port is mapped
    PlaceCall();
    if (!m_control)
        m_account = nullptr;
}

CCall::~CCall()
{
    // RunDialog is still waiting in the modal loop; this makes ShowModal return.
    if (m_dialog)
        m_dialog->EndModal(-1);
    // Points at a local variable of RunDialog, which can still be read there once this object and
    // its members are gone.
    if (m_deletedWhileRunning)
        *m_deletedWhileRunning = true;
    // The audio options refer to calls by address, so this one must leave both lists and the
    // current-call slot before its memory goes.
    if (CAudioOptions* audio = Audio()) {
        audio->RemoveRingingCall(this);
        audio->RemoveRingbackCall(this);
        if (audio->GetCurrentCall() == this)
            audio->SetCurrentCall(nullptr);
    }
    CPhone* phone = GetPhone();
    // A contact that was never saved lives only as long as its calls. It is deleted when no line
    // call uses it any more and the phone still lists it, and it leaves the phone's list first so
    // that no stale pointer remains there.
    if (phone && m_contact && !phone->IsSavedContact(m_contact) && phone->CountLineCallsOf(m_contact) == 0 &&
        phone->IsContact(m_contact)) {
        phone->RemoveContact(m_contact);
        delete m_contact;
    }
    m_control.Reset();
}

// Shared by the outgoing constructor and the port event. The engine returns the new control
// through the last argument; if it stays null, m_control is empty and the commands that need it
// answer false.
void CCall::PlaceCall()
{
    IUserControl* user = m_account ? m_account->GetUserControl() : nullptr;
    if (!user)
        return;
    ICallControl* control = nullptr;
    if (!m_faxFile.empty()) {
        // Clears the whole kind field 0x700 before setting the fax bit: a dialing call goes from
        // 0x4001 to 0x4101. IsFax compares the entire field, so a leftover kind bit would make it
        // false.
        m_flags.Modify(kCallFax, kCallKindMask);
        user->SendFax(ToUtf8(m_number).c_str(), ToUtf8(m_faxFile).c_str(), 0, this, &control);
        m_faxStatus = "Outgoing fax, negotiating...";
        LogFormat(kLogDetail, "Fax call created. User = %s; To=%s", ToUtf8(m_account->GetName()).c_str(),
                  ToUtf8(m_number).c_str());
    } else {
        user->CreateCall(ToUtf8(m_number).c_str(), this, &control);
        LogFormat(kLogDetail, "Call created. User = %s; To=%s", ToUtf8(m_account->GetName()).c_str(),
                  ToUtf8(m_number).c_str());
    }
    m_control.Reset(control);
}

// Replaces just the low four bits, keeping direction, kind and hold: 0x8402 (ringing) becomes
// 0x8405 (established).
void CCall::SetState(CallState state)
{
    m_flags.Modify(state, kCallStateMask);
}

bool CCall::Accept()
{
    return m_control && Succeeded(m_control->Accept());
}

bool CCall::Reject()
{
    return m_control && Succeeded(m_control->Reject());
}

bool CCall::Ring()
{
    return m_control && Succeeded(m_control->Ring());
}

bool CCall::MuteMicrophone()
{
    return m_control && Succeeded(m_control->MuteMicrophone());
}

bool CCall::UnmuteMicrophone()
{
    return m_control && Succeeded(m_control->UnmuteMicrophone());
}

bool CCall::MuteSpeaker()
{
    return m_control && Succeeded(m_control->MuteSpeaker());
}

bool CCall::UnmuteSpeaker()
{
    return m_control && Succeeded(m_control->UnmuteSpeaker());
}

bool CCall::Hold()
{
    if (!m_control)
        return false;
    // Set before the request so that the wish is on record: OnEstablished reads this bit and asks
    // for the hold again when the call comes up.
    m_flags.Set(kCallLocalHold);
    return Succeeded(m_control->Hold());
}

bool CCall::Unhold()
{
    if (!m_control)
        return false;
    m_flags.Modify(0, kCallLocalHold);
    return Succeeded(m_control->Unhold());
}

// The state changes only after the engine has accepted the request, so a refusal leaves it as it
// was. OnTransferFailed later takes an accepted but failed transfer back to established.
bool CCall::Transfer(const wxString& target)
{
    if (!m_control || !Succeeded(m_control->Transfer(ToUtf8(target).c_str())))
        return false;
    SetState(kCallTransferring);
    return true;
}

bool CCall::TransferTo(ICallControl* other)
{
    if (!m_control || !Succeeded(m_control->TransferTo(other)))
        return false;
    SetState(kCallTransferring);
    return true;
}

bool CCall::AcceptTransfer()
{
    if (!m_control || !Succeeded(m_control->AcceptTransfer()))
        return false;
    SetState(kCallTransferring);
    return true;
}

bool CCall::TransferOrQueue(const wxString& target)
{
    if (!m_account || m_account->GetTech() == kAccountSip)
        return Transfer(target);
    // Stored before Accept, so the target is in place whenever OnEstablished comes. The result
    // then tells whether the answering was accepted, not the transfer.
    m_transferTarget = target;
    return Accept();
}

// Sends one key at a time; the front of the queue is the key the engine is working on. Pressing 5
// then 7 sends 5 and leaves "57" queued; OnDtmfSent(0) drops the "5" and sends 7.
bool CCall::SendDtmf(int key)
{
    if (!m_control)
        return false;
    // This style plays the tone through the audio options and bypasses the queue, so no OnDtmfSent
    // is awaited.
    if (m_account && m_account->GetDtmfStyle() == 2) {
        if (CAudioOptions* audio = Audio())
            audio->QueueDtmfTone(key);
        return true;
    }
    // Must be read before the append, after which the queue is never empty.
    bool waiting = !m_dtmfQueue.empty();
    m_dtmfQueue += wxUniChar(48 + key);
    if (waiting)
        return true;
    return Succeeded(m_control->SendDtmf(key));
}

bool CCall::Terminate()
{
    // The call leaves both tone lists even when it has no control to hang up.
    if (CAudioOptions* audio = Audio()) {
        audio->RemoveRingbackCall(this);
        audio->RemoveRingingCall(this);
    }
    if (m_control)
        m_control->Hangup();
    m_cause = kCauseLocalEnd;
    return true;
}

int CCall::RunDialog(wxDialog* dialog)
{
    m_dialog = dialog;
    // Lives on this stack frame rather than in the call, because it has to be readable after the
    // call is destroyed.
    bool deleted = false;
    m_deletedWhileRunning = &deleted;
    dialog->CentreOnParent();
    int result = dialog->ShowModal();
    // The call may be gone even when a button ended the dialog first (the
    // caller hung up before the modal loop returned): nothing of it may be
    // touched then, and the caller hears -1.
    if (deleted)
        return -1;
    m_dialog = nullptr;
    m_deletedWhileRunning = nullptr;
    return result;
}

wxString CCall::GetName() const
{
    if (m_contact)
        return m_contact->GetDisplayName();
    return FormatNameWithPhone(m_party, m_number);
}

wxString CCall::GetAccountName() const
{
    if (m_account)
        return m_account->GetName();
    return m_contact ? m_contact->GetDisplayName() : wxString();
}

// Counts from creation until OnEstablished restarts the clock, then gives the talking time.
// Without a day field the hours don't wrap: 25 hours show as 25:00:00.
wxString CCall::GetDuration() const
{
    return (wxDateTime::Now() - m_start).Format("%H:%M:%S");
}

wxString CCall::GetCodecName() const
{
    return m_codec == kNoCodec ? wxString() : ::GetCodecName(m_codec);
}

wxString CCall::GetCauseText() const
{
    // Cause 0 means that no end has been recorded. Normal clearing (16) does get a text here,
    // although EndOfCall shows no error for it.
    if (m_cause == 0 || m_cause == kCauseLocalEnd)
        return wxString();
    return ::GetCauseText(m_cause, false);
}

wxString CCall::GetStateText() const
{
    const char* key = nullptr;
    // A hold hides the state beneath it, and the local hold wins when both sides hold.
    if (m_flags.TestAll(kCallLocalHold))
        key = "Call.State.Local.Hold";
    else if (m_flags.TestAll(kCallRemoteHold))
        key = "Call.State.Remote.Hold";
    else
        switch (GetState()) {
        case kCallDisconnected:
            key = "Call.State.Disconnected";
            break;
        case kCallDialing:
            key = "Call.State.Dialing";
            break;
        case kCallRinging:
            key = "Call.State.Ringing";
            break;
        case kCallEarlyMedia:
            key = "Call.State.Early.Media";
            break;
        case kCallRejected:
            key = "Call.State.Rejected";
            break;
        case kCallEstablished:
            key = IsFax() ? (IsIncoming() ? "Call.State.Receiving.Fax" : "Call.State.Sending.Fax")
                          : "Call.State.Established";
            break;
        case kCallTransferring:
            key = "Call.State.Transferring";
            break;
        default:
            return wxString();
        }
    return GetText(key);
}

void CCall::OnRemoteHold()
{
    m_flags.Set(kCallRemoteHold);
}

void CCall::OnRemoteResume()
{
    m_flags.Modify(0, kCallRemoteHold);
}

void CCall::OnRinging()
{
    SetState(kCallRinging);
    if (CAudioOptions* audio = Audio())
        audio->AddRingbackCall(this);
}

void CCall::OnEarlyMedia(int codec)
{
    // Early media brings sound from the far end, so the call also leaves the ringback list that
    // OnRinging put it on.
    m_codec = codec;
    SetState(kCallEarlyMedia);
    if (CAudioOptions* audio = Audio())
        audio->RemoveRingbackCall(this);
}

void CCall::OnCodecChanged(int codec)
{
    m_codec = codec;
}

void CCall::OnEstablished(int /*flag*/)
{
    // Restarts the clock, so that GetDuration leaves out dialing and ringing.
    m_start = wxDateTime::Now();
    SetState(kCallEstablished);
    if (CAudioOptions* audio = Audio()) {
        audio->RemoveRingbackCall(this);
        audio->RemoveRingingCall(this);
    }
    IPhoneWindow* window = Window();
    // The order decides: a fax never reaches the transfer or hold branches, and a queued transfer
    // goes before a hold. Only a plain voice call is selected in the window.
    if (IsFax()) {
        if (window)
            window->OnFaxCall(this);
    } else if (!m_transferTarget.empty()) {
        // The exchange empties the member before the transfer starts, so another established event
        // can't repeat it.
        Transfer(std::exchange(m_transferTarget, wxString()));
    } else if (IsLocalHold()) {
        // Asks the control directly, as the local hold bit is already set.
        if (m_control)
            m_control->Hold();
    } else if (window) {
        window->SelectCall(this);
    }
}

void CCall::EndOfCall(int cause)
{
    m_cause = cause;
    SetTagInt("{error_code}", cause);
    SetTag("{error_text}", ::GetCauseText(cause, false));
    // Worked out up front into a local, since it is needed again after the window has disposed of
    // the call.
    bool normal = cause == kCauseNormalClearing || cause == kCauseLocalEnd;
    if (normal)
        Log("Normal call terminate", kLogAlways);
    else
        Log("Call failure: " + GetCauseText(), kLogAlways);
    if (CAudioOptions* audio = Audio()) {
        audio->RemoveRingingCall(this);
        audio->RemoveRingbackCall(this);
    }
    IPhoneWindow* window = Window();
    // The window deletes this call: nothing of it may be used below.
    if (window)
        window->OnCallEnded(this);
    if (!normal && window)
        window->ShowError("error_create_call");
}

void CCall::OnTerminated(int cause)
{
    EndOfCall(cause);
}

void CCall::OnRejected(int code)
{
    // Must come before EndOfCall, after which the object may be gone.
    SetState(kCallRejected);
    EndOfCall(code);
}

void CCall::OnFailed(int code)
{
    SetState(kCallRejected);
    EndOfCall(code);
}

// A nonzero result drops the keys still waiting. On 0 the finished key leaves the front and the
// next follows, turned back from its character: '7' is 55, and 55 - 48 = 7.
void CCall::OnDtmfSent(long result)
{
    if (result != 0)
        m_dtmfQueue.clear();
    else if (!m_dtmfQueue.empty())
        m_dtmfQueue.Remove(0, 1);
    if (!m_dtmfQueue.empty() && m_control)
        m_control->SendDtmf(static_cast<int>(m_dtmfQueue[0].GetValue()) - 48);
}

void CCall::OnUrlReceived(const char* url)
{
    if (IPhoneWindow* window = Window())
        window->OnUrlReceived(FromUtf8(url ? url : ""));
}

void CCall::OnTransferSucceeded()
{
    if (IPhoneWindow* window = Window())
        window->OnCallEnded(this);
}

void CCall::OnTransferFailed(int code)
{
    // The call itself goes on, so it returns to established and is not reported as ended.
    SetState(kCallEstablished);
    LogFormat(kLogDetail, "Call transfer failed = %d", code);
    SetTagInt("{error_code}", code);
    SetTag("{error_text}", ::GetCauseText(code, false));
    if (IPhoneWindow* window = Window())
        window->ShowError("error_transfer_call");
}

void CCall::OnTransferRequest(ICallControl* control, const char* target, const char* name, const char* extra)
{
    CPhone* phone = GetPhone();
    if (!phone) {
        // No call object will take the control over, so its reference is released here.
        if (control)
            control->Release();
        return;
    }
    wxString number = FromUtf8(target ? target : "");
    CPerson* contact = phone->FindContactByNumber(number, false);
    auto* call = new CCall(m_account, contact, control, number, FromUtf8(name ? name : ""),
                           FromUtf8(extra ? extra : ""), wxString());
    if (IPhoneWindow* window = phone->GetWindow()) {
        window->OnTransferRequest(call);
    } else {
        // Nobody can be asked, so the transfer is refused while the new call still holds the
        // control; deleting the call then lets go of it.
        call->m_control->RejectTransfer(0);
        delete call;
    }
}

void CCall::OnReplaced(long flag, const char* party, const char* user, const char* uri)
{
    if (flag != 0)
        return;
    // The first text becomes the number and the second the party name; a null text empties the
    // field.
    m_number = FromUtf8(party ? party : "");
    m_party = FromUtf8(user ? user : "");
    m_uri = FromUtf8(uri ? uri : "");
}

void CCall::OnFaxOffered(IFaxControl* fax)
{
    CPhone* phone = GetPhone();
    if (!fax)
        return;
    if (!phone || !phone->GetOptions().fax.faxEnabled) {
        fax->Reject();
        return;
    }
    // The arrived bit lies in the same field and is cleared with it: 0x8405 becomes 0x8105.
    m_flags.Modify(kCallFax, kCallKindMask);
    // Chosen before Accept, which needs the path, and kept for OnFaxFinished.
    m_faxFile = MakeIncomingFaxFileName(phone->GetOptions().fax.destinationFolder, wxDateTime::Now());
    m_faxStatus = "Incoming fax";
    LogFormat(kLogDetail, "Receive fax to %s", ToUtf8(m_faxFile).c_str());
    fax->Accept(ToUtf8(m_faxFile).c_str(), 0);
    if (IPhoneWindow* window = phone->GetWindow())
        window->OnFaxCall(this);
}

void CCall::OnFaxPortResolved(long result)
{
    LogFormat(kLogDetail, "Port resolve result = %ld", result);
    // Runs whatever the result is; the result is only logged.
    PlaceCall();
}

void CCall::SetFaxStatus(const wxString& status, int level)
{
    m_faxStatus = status;
    Log(status, level);
}

void CCall::OnFaxStarted()
{
    m_faxPages = 0;
    SetFaxStatus(IsOutgoing() ? "Sending fax" : "Incoming fax, negotiating...", kLogAlways);
}

void CCall::OnFaxPage()
{
    // Counted first, so the first page event after OnFaxStarted reads "page 1".
    ++m_faxPages;
    SetFaxStatus(wxString::Format(IsOutgoing() ? "Sending fax, page %d" : "Receiving fax, page %d", m_faxPages),
                 kLogAlways);
}

void CCall::OnFaxError(int code)
{
    SetFaxStatus(wxString::Format("Fax error (code %d)", code), kLogAlways);
}

void CCall::OnFaxFinished()
{
    m_faxStatus = IsOutgoing() ? "Fax sent" : "Fax received";
    CPhone* phone = GetPhone();
    // Display and custom command apply to received faxes only; a sent fax just gets its final
    // status.
    if (!m_faxFile.empty() && IsIncoming() && phone) {
        const CFaxOptions& fax = phone->GetOptions().fax;
        if (fax.automaticDisplay)
            LaunchFile(m_faxFile);
        wxArrayString words = MakeFaxCommand(fax.customCommand, m_faxFile);
        if (!words.empty()) {
            // All the strings are stored before any pointer is taken: a growing vector moves its
            // strings, and pointers into short ones would then dangle. They must also outlive the
            // wxExecute call.
            std::vector<std::string> bytes;
            for (const wxString& word : words)
                bytes.push_back(ToUtf8(word));
            std::vector<const char*> argv;
            for (const std::string& word : bytes)
                argv.push_back(word.c_str());
            // wxExecute finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            if (wxExecute(argv.data(), wxEXEC_ASYNC) <= 0)
                Log("Fax command could not be started: " + fax.customCommand, kLogAlways);
        }
    }
    Log(m_faxStatus, kLogAlways);
    // Cleared last, as the steps above use the path; a repeated finish event then finds no file to
    // open.
    m_faxFile.clear();
}
