// The main window's call actions: dialing, answering, holding, switching, ending and transferring calls.
#include <wx/app.h>

#include <memory>

#include "app/call.h"
#include "app/page_active.h"
#include "app/page_dial_pad.h"
#include "app/phone.h"
#include "app/phone_win.h"
#include "dialogs/accept_reject_dlg.h"
#include "dialogs/answer_dlg.h"
#include "dialogs/message_box.h"
#include "foundation/account.h"
#include "foundation/history.h"
#include "foundation/localisation.h"
#include "foundation/tag_map.h"
#include "skin/file_dialogs.h"
#include "skin/skin.h"
#include "skin/window.h"
#include "skin/window_utils.h"

namespace {

// The command a page gives way with when a call needs the main window.
constexpr int kCommandSignUpGivesWay = 1098;
// The dial and video buttons run this command instead of placing a call while the sign-up page is
// shown.
constexpr int kCommandSignIn = 1002;
// The transfer-request styles of the general options.
constexpr long kTransferAccept = 0;
// Any other stored style asks the user through the accept/reject dialog in OnTransferRequest.
constexpr long kTransferRefuse = 1;

}  // namespace

// Builds the record from the call's state at the moment it ends, so it must run while the call
// object still exists; OnCallEnded calls it before removing and deleting the call. The record is
// allocated here and passes to the caller.
CHistory* MakeCallHistory(const CCall& call, const wxDateTime& now)
{
    auto* record = new CHistory;
    record->start = call.GetStartTime();
    long state = call.GetState();
    // Early media and a running transfer count as answered, like an established call. The flag
    // also decides the end time below.
    bool answered = state == kCallEarlyMedia || state == kCallEstablished || state == kCallTransferring;
    if (answered)
        record->event = kHistoryAnswered;
    else if (state == kCallDialing || state == kCallRinging)
        record->event = kHistoryNotAnswered;
    else if (state == kCallRejected)
        record->event = kHistoryRejected;
    else
        record->event = kHistoryAnswered;
    // The kind sits in a masked part of the call's flags. Anything that is neither fax nor video
    // is recorded as voice.
    record->direction = call.IsOutgoing() ? kHistoryOutgoing : kHistoryIncoming;
    uint64_t kind = call.GetFlags().Get() & kCallKindMask;
    record->kind = kind == kCallFax ? kHistoryFax : kind == kCallVideo ? kHistoryVideo : kHistoryVoice;
    // A call may have no account; the record then carries an empty account name.
    record->account = call.GetAccount() ? call.GetAccount()->GetName() : wxString();
    record->name = call.GetName();
    record->number = call.GetNumber();
    // An unanswered call ends at its own start, so its length comes out as zero: one started at
    // 10:00 and given up at 10:02 is stored as 10:00 to 10:00. An answered one gets 10:02.
    record->end = answered ? now : call.GetStartTime();
    record->spare = 0;
    record->reason = call.GetCauseText();
    return record;
}

CPageActive* CPhoneWin::GetActivePage() const
{
    // The cast is not checked at run time, so m_pageActive must hold a CPageActive or null.
    return static_cast<CPageActive*>(m_pageActive);
}

void CPhoneWin::RefreshActivePage()
{
    if (CPageActive* page = GetActivePage())
        page->Refresh(*m_model);
}

// Tells whether a call survived a modal dialog. The pointer is only compared and never followed,
// so it may already be dangling. The serial guards against a newer call that was created at the
// same address.
bool CPhoneWin::IsLiveCall(const CCall* call, uint64_t serial) const
{
    return call && m_model->FindCallBySerial(serial) == call;
}

void CPhoneWin::ShowStartPage()
{
    ShowPageByName(GetSkin()->GetExtra());
    if (m_pageDialPad)
        m_rightDock.ShowPanel(m_pageDialPad);
}

// Places an outgoing call: strips the number, lets the model create the call and selects it, which
// also holds the call that was current. A call that got no account cannot be used and ends in the
// error box. An empty number does nothing.
void CPhoneWin::Dial(CPerson* contact, const wxString& number, const wxString& faxFile, bool /*video*/)
{
    if (number.empty())
        return;
    if (m_pageSignUp)
        PostCommandInt(kCommandSignUpGivesWay, 0);
    m_dialFilter.ShowHint();
    wxString stripped = m_model->StripDialChars(number);
    CCall* call = m_model->CreateCall(contact, stripped, faxFile);
    // The model can return no call or a call without an account. Both fail, but only the second
    // leaves an object to dispose of.
    if (call && call->GetAccount()) {
        if (m_model->GetOptions().general.automaticPopupOnIncomingCall.Get())
            BringToFront();
        SelectCall(call);
        return;
    }
    if (call) {
        // The model must let go of the call before it is deleted, or it would keep a dangling
        // pointer.
        m_model->RemoveCall(call);
        delete call;
    }
    // The tag is filled first because ShowError looks up its own text by key.
    SetTag("{error_text}", GetMessageText("error_call_without_account", false));
    ShowError("error_create_call", false);
}

void CPhoneWin::DialNumber(const wxString& number, const wxString& faxFile, bool video)
{
    if (number.empty())
        return;
    // The lookup uses the number as typed; Dial strips it afterwards.
    Dial(m_model->FindContactByNumber(number, false), number, faxFile, video);
}

void CPhoneWin::SendFax(const wxString& number)
{
    if (number.empty()) {
        ShowErrorBox(this, "fax_send_no_fax_number");
        return;
    }
    // An empty result means that no document was chosen, and then nothing is dialed.
    wxString document = SelectFaxFile(this);
    if (!document.empty())
        DialNumber(number, document, false);
}

// Makes a call the current one, whatever list it is in: a held call is resumed, a waiting one is
// answered, and the previous current call goes on hold. With null there is no current call
// afterwards, and nothing is put on hold.
void CPhoneWin::SelectCall(CCall* call)
{
    if (call) {
        if (m_model->IsHeldCall(call)) {
            call->Unhold();
            m_model->RemoveHeldCall(call);
        }
        if (m_model->IsWaitingCall(call)) {
            call->Accept();
            m_model->RemoveWaitingCall(call);
        }
        m_lines.SelectCallLine(*m_model, call);
        // The previous call must be held before the new one becomes current, as it is found
        // through the current-call member. With A current and B waiting, selecting B answers B,
        // holds A through HoldForSwitch, which clears the current call, and then makes B current
        // below.
        CCall* other = m_model->GetCurrentCallMember();
        if (other && other != call && !m_model->IsHeldCall(other))
            HoldForSwitch(other);
    }
    // The model and the audio options each keep the current call, so the two are set together here
    // and cleared together in HoldForSwitch and OnFaxCall.
    m_model->SetCurrentCall(call);
    m_model->GetOptions().audio.SetCurrentCall(call);
    RefreshStatus(true);
    UpdatePages();
    UpdateCallInfo(call == nullptr);
    // This counts the calls left in the model, so even a null selection shows the active page
    // while other calls exist.
    if (m_model->GetActiveCount() != 0) {
        if (m_pageActive)
            ShowPage(m_pageActive);
        ShowRightArea(true);
    } else {
        ShowStartPage();
    }
    RefreshActivePage();
}

// Puts a call on hold so that another can take its place. It leaves no current call if this one
// was current; SelectCall sets the next one after it returns.
void CPhoneWin::HoldForSwitch(CCall* call)
{
    if (!call)
        return;
    // A waiting call is answered before it is held.
    if (m_model->RemoveWaitingCall(call))
        call->Accept();
    if (m_model->GetCurrentCallMember() == call) {
        m_model->SetCurrentCall(nullptr);
        m_model->GetOptions().audio.SetCurrentCall(nullptr);
    }
    call->Hold();
    // The check keeps the call from being listed twice when it is already held.
    if (!m_model->IsHeldCall(call))
        m_model->AddHeldCall(call);
    if (m_pageActive)
        ShowPage(m_pageActive);
    RefreshActivePage();
    UpdatePages();
    UpdateCallInfo(false);
}

// Ends a call for good: it is written to the history, taken out of the model and deleted. The
// caller's pointer is dangling on return, so callers must not touch the call again.
void CPhoneWin::OnCallEnded(CCall* call)
{
    if (!call)
        return;
    SetSpeakerMode(false);
    // The history record reads the call, so it is made before the deletion below.
    AddHistory(MakeCallHistory(*call, wxDateTime::Now()));
    m_model->RemoveCall(call);
    delete call;
    RefreshStatus(true);
    UpdatePages();
    UpdateCallInfo(true);
    RefreshActivePage();
    // The start page returns only after the last call; while others remain, the active page stays
    // in view.
    if (m_model->GetActiveCount() != 0) {
        if (m_pageActive)
            ShowPage(m_pageActive);
    } else {
        ShowStartPage();
    }
}

// Moves a call to the fax calls. It stops being the current call first, in the model and in the
// audio, and a call the model no longer has is ignored.
void CPhoneWin::OnFaxCall(CCall* call)
{
    if (!call || !m_model->HasCall(call))
        return;
    if (m_model->GetCurrentCallMember() == call) {
        m_model->SetCurrentCall(nullptr);
        m_model->GetOptions().audio.SetCurrentCall(nullptr);
    }
    m_model->AddFaxCall(call);
    RefreshActivePage();
    if (m_pageActive)
        ShowPage(m_pageActive);
}

// A call that is already waiting is not added again, but the right dock still turns to the active
// page.
void CPhoneWin::ListAsWaiting(CCall* call)
{
    if (!m_model->IsWaitingCall(call))
        m_model->AddWaitingCall(call);
    ShowRightArea(true);
    if (m_pageActive)
        m_rightDock.ShowPanel(m_pageActive);
    RefreshActivePage();
}

// Announces an incoming call and either lists it as waiting or asks the user in a modal dialog.
// The call can vanish while a dialog runs, so after each one it is checked again by its serial.
void CPhoneWin::ShowIncomingCall(CCall* call, int /*value*/)
{
    if (!call || !m_model->HasCall(call))
        return;
    // Read now, because the call may be deleted by the time a dialog returns and could not be
    // asked then.
    const uint64_t serial = call->GetSerial();
    CGeneralOptions& general = m_model->GetOptions().general;
    CAudioOptions& audio = m_model->GetOptions().audio;
    if (general.automaticPopupOnIncomingCall.Get())
        BringToFront();
    if (m_pageSignUp)
        PostCommandInt(kCommandSignUpGivesWay, 0);
    RequestAttention(this);
    std::unique_ptr<CWindow> skin(CSkin::CreateWindow("Dialog.Incoming"));
    call->Ring();
    audio.AddRingingCall(call);
    // A window about to go opens no dialog: the call waits on its line.
    if (!general.popupMenuOnIncomingCall.Get() || !skin || IsClosing()) {
        skin.reset();
        m_model->AddWaitingCall(call);
        if (m_pageActive) {
            ShowRightArea(true);
            ShowPage(m_pageActive);
            m_rightDock.ShowPanel(m_pageActive);
            RefreshActivePage();
        }
    } else {
        // The inner block destroys the dialog first and ends the modal scope after it, so a
        // waiting destroy of the window takes place before the answer is handled.
        int result;
        {
            ModalScope scope(*this);
            CAnswerDlg dialog(skin.release(), this, call);
            dialog.CentreOnScreen(wxBOTH);
            dialog.Raise();
            result = call->RunDialog(&dialog);
        }
        // -1, or any other end while the call went: nothing of it may be touched.
        if (result == -1 || !IsLiveCall(call, serial))
            return;
        switch (result) {
        case kCommandIncomingVideo:
        case kCommandIncomingAnswer:
            // The call was not listed as waiting on this path, so SelectCall would not answer it;
            // it is accepted here first.
            call->Accept();
            SelectCall(call);
            audio.RemoveRingingCall(call);
            if (m_pageActive)
                ShowPage(m_pageActive);
            break;
        case kCommandIncomingReject:
            call->Reject();
            // The ringing stops while the call still exists.
            audio.RemoveRingingCall(call);
            OnCallEnded(call);
            return;
        case kCommandIncomingTransfer: {
            // A result of 0 for a call that still rings leads to the question again, through a
            // nested ShowIncomingCall.
            int transfer = RunTransferDialog(call, nullptr);
            if (!IsLiveCall(call, serial))
                return;
            // Back to the question only while the call still rings in.
            if (transfer != -1 && call->GetState() == kCallRinging && !IsClosing())
                ShowIncomingCall(call, 0);
            // The nested question may have rejected and deleted the call, so it is looked up once
            // more before the audio is told.
            if (IsLiveCall(call, serial))
                audio.RemoveRingingCall(call);
            return;
        }
        case kCommandIncomingVoiceMail: {
            CAccount* account = call->GetAccount();
            audio.RemoveRingingCall(call);
            // Without an account or a voicemail extension there is nowhere to send the caller, and
            // the call is rejected and ended instead.
            if (account && !account->GetVoicemailTransferExtension().empty()) {
                call->Transfer(account->GetVoicemailTransferExtension());
            } else {
                call->Reject();
                OnCallEnded(call);
                return;
            }
            break;
        }
        // A dialog closed without one of the known answers leaves the call waiting, where the dial
        // button or its line can still pick it up.
        default:
            audio.RemoveRingingCall(call);
            m_model->AddWaitingCall(call);
            ShowRightArea(true);
            if (m_pageActive)
                m_rightDock.ShowPanel(m_pageActive);
            RefreshActivePage();
            break;
        }
    }
    UpdatePages();
    UpdateCallInfo(false);
}

// Decides a transfer request by the stored style or by asking. An accepted transfer becomes the
// selected call; a refused or failed one is ended and deleted by OnCallEnded.
void CPhoneWin::OnTransferRequest(CCall* call)
{
    if (!call)
        return;
    long style = m_model->GetOptions().general.onTransferRequestStyle.Get();
    // The styles 0 and 1 settle the matter without a dialog. Another style asks, but if the window
    // is closing or the skin has no such dialog, accept stays false and the request is refused.
    bool accept = style == kTransferAccept;
    if (style != kTransferAccept && style != kTransferRefuse && !IsClosing()) {
        if (CWindow* skin = CSkin::CreateWindow("Dialog.AcceptReject")) {
            int result;
            {
                ModalScope scope(*this);
                CAcceptRejectDlg dialog(skin, this, "Transfer request", call->GetName());
                result = call->RunDialog(&dialog);
            }
            // The call went away while the dialog was open, so it is neither accepted nor ended
            // here.
            if (result == -1)
                return;
            accept = result == kCommandAccept;
        }
    }
    if (accept) {
        if (call->AcceptTransfer())
            SelectCall(call);
        else
            OnCallEnded(call);
        return;
    }
    if (ICallControl* control = call->GetControl())
        control->RejectTransfer(0);
    OnCallEnded(call);
}

int CPhoneWin::RunTransferDialog(CCall* /*call*/, wxWindow* /*parent*/)
{
    // The transfer dialog is not part of this program yet: the command acts
    // as it does for a skin without "Dialog.Contact.Select".
    return 0;
}

bool CPhoneWin::ShowTransferDialog(CCall* call, wxWindow* parent)
{
    RunTransferDialog(call, parent);
    RefreshActivePage();
    return false;
}

void CPhoneWin::OnFaxButton(wxCommandEvent& /*event*/)
{
    SendFax(m_dialFilter.GetValue());
}

// One button with three jobs: it signs in while the sign-up page is shown, answers the current
// call if that is still waiting, and otherwise dials the number in the field.
void CPhoneWin::OnDialButton(wxCommandEvent& /*event*/)
{
    if (m_pageSignUp && m_pageSignUp->IsShown()) {
        RunCommandNow(kCommandSignIn);
        return;
    }
    CCall* call = m_model->GetCurrentCall();
    if (call && m_model->IsWaitingCall(call))
        SelectCall(call);
    else
        DialNumber(m_dialFilter.GetValue(), wxString(), false);
    RefreshActivePage();
}

// Unlike the dial button, this one does not answer a waiting call but always dials the field.
void CPhoneWin::OnVideoButton(wxCommandEvent& /*event*/)
{
    if (m_pageSignUp && m_pageSignUp->IsShown()) {
        RunCommandNow(kCommandSignIn);
        return;
    }
    DialNumber(m_dialFilter.GetValue(), wxString(), true);
    RefreshActivePage();
}

// Works as a toggle: it ends the current call if there is one and otherwise dials, provided the
// field holds a number.
void CPhoneWin::OnAutoButton(wxCommandEvent& /*event*/)
{
    if (CCall* call = m_model->GetCurrentCall())
        OnCallEnded(call);
    else if (!m_dialFilter.IsEmpty())
        DialNumber(m_dialFilter.GetValue(), wxString(), false);
}

void CPhoneWin::OnHangButton(wxCommandEvent& /*event*/)
{
    if (CCall* call = m_model->GetCurrentCall())
        OnCallEnded(call);
}

// Works as a toggle: a held call is resumed by SelectCall, which also holds whichever other call
// is current.
void CPhoneWin::OnHoldButton(wxCommandEvent& /*event*/)
{
    CCall* call = m_model->GetCurrentCall();
    if (!call)
        return;
    if (m_model->IsHeldCall(call))
        SelectCall(call);
    else
        HoldForSwitch(call);
}

void CPhoneWin::OnTransferButton(wxCommandEvent& /*event*/)
{
    if (CCall* call = m_model->GetCurrentCall())
        ShowTransferDialog(call, this);
}

void CPhoneWin::OnAutoAnswerSettings(wxCommandEvent& /*event*/)
{
    // The auto-answer dialog is not part of this program yet: the command acts
    // as it does for a skin without "Dialog.Answer".
}

void CPhoneWin::OnSelectLine(wxCommandEvent& event)
{
    // The clicked line is known by the skin element that sent the event; without one the click is
    // ignored.
    TElement<CWindow> button(event);
    if (button)
        m_lines.OnLineClicked(*m_model, *this, button);
}
