// The active-calls page.
#include "app/page_active.h"

#include <wx/event.h>

#include "app/call.h"
#include "app/phone.h"
#include "app/phone_win.h"
#include "skin/element_functions.h"
#include "skin/element_ref.h"
#include "skin/slider.h"
#include "skin/window.h"

namespace {

// The element that raised the command, while it is still in the page's tree.
CWindow* Source(wxCommandEvent& event)
{
    return TElement<CWindow>(event).Get();
}

}  // namespace

CPageActive::CPageActive(CWindow* skin, wxWindow* parent, CPhone* model)
    : CPagePhone(skin, parent), m_model(model), m_list(skin, "Active.List", "Active.Drag")
{
    // The handlers bound here do not skip their events, so a command answered by the page goes no
    // further. Commands left unbound, such as kCommandActiveChat and kCommandActiveEdit, propagate
    // to the parent window.
    BindListPageEvents(&m_list);
    Bind(wxEVT_BUTTON, &CPageActive::OnToggleSpeaker, this, kCommandToggleSpeakerMute);
    Bind(wxEVT_BUTTON, &CPageActive::OnToggleMicrophone, this, kCommandToggleMicrophoneMute);
    Bind(wxEVT_BUTTON, &CPageActive::OnSpeakerVolume, this, kCommandSpeakerVolume);
    Bind(wxEVT_BUTTON, &CPageActive::OnMicrophoneVolume, this, kCommandMicrophoneVolume);
    Bind(wxEVT_BUTTON, &CPageActive::OnRowMenu, this, kCommandActiveMenu);
    Bind(wxEVT_BUTTON, &CPageActive::OnCall, this, kCommandActiveCall);
    Bind(wxEVT_BUTTON, &CPageActive::OnFax, this, kCommandActiveFax);
    Bind(wxEVT_BUTTON, &CPageActive::OnHang, this, kCommandActiveHang);
    Bind(wxEVT_BUTTON, &CPageActive::OnHold, this, kCommandActiveHold);
    Bind(wxEVT_BUTTON, &CPageActive::OnTransfer, this, kCommandActiveTransfer);
    Bind(wxEVT_BUTTON, &CPageActive::OnVideo, this, kCommandActiveVideo);
    Bind(wxEVT_BUTTON, &CPageActive::OnSpeakerMode, this, kCommandActiveSpeaker);
    if (m_model)
        Refresh(*m_model);
}

void CPageActive::Refresh(CPhone& model)
{
    m_list.Fill(model, this);
    m_list.Refresh(this, false);
}

CCall* CPageActive::GetSelectedCall() const
{
    // The row's data is cast without a runtime check, so the list must hold nothing but calls as
    // row data. The null test comes first, so a row without a call never reaches HasCall.
    auto* call = static_cast<CCall*>(m_list.GetSelectedData(false));
    // The rows are refilled after every change of the calls; a row is trusted
    // only while the model still holds its call.
    return call && m_model && m_model->HasCall(call) ? call : nullptr;
}

void CPageActive::OnToggleSpeaker(wxCommandEvent& event)
{
    CWindow* toggle = Source(event);
    if (!toggle)
        return;
    // The button is switched first and its state read back afterwards, so the window is told what
    // the button now shows: an unchecked one becomes checked and the speaker is muted.
    SetElementChecked(this, toggle, !toggle->IsChecked());
    if (CPhoneWin* window = GetPhoneWin())
        window->MuteSpeaker(toggle->IsChecked());
}

void CPageActive::OnToggleMicrophone(wxCommandEvent& event)
{
    CWindow* toggle = Source(event);
    if (!toggle)
        return;
    // Same order as for the speaker: switch, then pass on the state read back.
    SetElementChecked(this, toggle, !toggle->IsChecked());
    if (CPhoneWin* window = GetPhoneWin())
        window->MuteMicrophone(toggle->IsChecked());
}

void CPageActive::OnSpeakerVolume(wxCommandEvent& event)
{
    // dynamic_cast accepts null, so an element that has left the tree and one that is no slider
    // both end up as null, and no volume is applied.
    auto* slider = dynamic_cast<CSlider*>(Source(event));
    CPhoneWin* window = GetPhoneWin();
    if (slider && window)
        window->ApplySpeakerVolume(static_cast<int>(slider->GetValue()));
}

void CPageActive::OnMicrophoneVolume(wxCommandEvent& event)
{
    auto* slider = dynamic_cast<CSlider*>(Source(event));
    CPhoneWin* window = GetPhoneWin();
    if (slider && window)
        window->ApplyMicrophoneVolume(static_cast<int>(slider->GetValue()));
}

void CPageActive::OnRowMenu(wxCommandEvent& event)
{
    CWindow* button = Source(event);
    if (!button)
        return;
    // The mark is set from the options each time, before the menu opens, so it follows speaker
    // mode changed elsewhere. Without a model it counts as off.
    bool speaker = m_model && m_model->GetOptions().audio.IsSpeakerMode();
    if (CWindow* check = button->FindChild("Active.Call.Speaker"))
        check->Check(speaker);
    PopupMenuBelow(button);
}

// Like the fax, hang, hold and transfer handlers, this acts on the selected row and not on the
// element that raised the event, so it also works for a menu choice that carries no element. When
// no row is selected, or the model no longer holds the row's call, nothing happens.
void CPageActive::OnCall(wxCommandEvent& /*event*/)
{
    CCall* call = GetSelectedCall();
    if (CPhoneWin* window = GetPhoneWin(); call && window)
        window->SelectCall(call);
}

void CPageActive::OnFax(wxCommandEvent& /*event*/)
{
    CCall* call = GetSelectedCall();
    if (CPhoneWin* window = GetPhoneWin(); call && window)
        window->SendFax(call->GetNumber());
}

void CPageActive::OnHang(wxCommandEvent& /*event*/)
{
    CCall* call = GetSelectedCall();
    // The window is told, not the model, and the call is not used here after it has been handed
    // over.
    if (CPhoneWin* window = GetPhoneWin(); call && window)
        window->OnCallEnded(call);
}

void CPageActive::OnHold(wxCommandEvent& /*event*/)
{
    CCall* call = GetSelectedCall();
    // The same entry the line buttons use when a line is left, but here no other call is selected
    // afterwards.
    if (CPhoneWin* window = GetPhoneWin(); call && window)
        window->HoldForSwitch(call);
}

void CPageActive::OnTransfer(wxCommandEvent& /*event*/)
{
    CCall* call = GetSelectedCall();
    if (CPhoneWin* window = GetPhoneWin(); call && window)
        window->ShowTransferDialog(call, nullptr);
}

void CPageActive::OnVideo(wxCommandEvent& /*event*/)
{
    // The row's video button has no action of its own; it stops here.
}

void CPageActive::OnSpeakerMode(wxCommandEvent& /*event*/)
{
    // The new mode is the opposite of the one in the options, not of the menu's check mark: with
    // speaker mode on, false is passed. The mark itself is brought up to date by OnRowMenu at the
    // next opening.
    if (CPhoneWin* window = GetPhoneWin(); window && m_model)
        window->SetSpeakerMode(!m_model->GetOptions().audio.IsSpeakerMode());
}
