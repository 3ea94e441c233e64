// The main window's timers: the one-second tick, auto-away, the level meters, and its small audio controls.
#include <wx/utils.h>

#include "app/call.h"
#include "app/page_active.h"
#include "app/page_contact.h"
#include "app/phone.h"
#include "app/phone_win.h"
#include "bindings/wrapper_imp.h"
#include "foundation/debug_log.h"
#include "foundation/localisation.h"
#include "skin/element_functions.h"
#include "skin/slider.h"
#include "skin/volume.h"
#include "skin/window.h"

// Does the main window's periodic work and applies its volume and mute controls. Each main tick
// drives the model, refreshes the call information and the visible pages, then uses pointer
// movement to decide about auto-away. Tick, NoteActivity and EndAutoAway share m_lastActivity and
// m_autoAway, and the status display is redrawn only when the away flag changes. The level timer
// runs separately and copies the model's input and output levels to the meters. Volume handlers
// store the slider's value in the options before setting it on the audio side.
void CPhoneWin::OnTimer(wxTimerEvent& event)
{
    // Both timers belong to the window; the level meters' comes first.
    if (&event.GetTimer() == &m_levelMeterTimer)
        OnLevelTimer(event);
    else if (&event.GetTimer() == &m_mainTimer)
        Tick(wxGetMousePosition(), wxDateTime::Now());
    else
        event.Skip();
}

void CPhoneWin::Tick(const wxPoint& pointer, const wxDateTime& now)
{
    m_model->OnTick();
    UpdateCallInfo(false);
    if (m_pageActive) {
        // While calls are active but their page is hidden, the element is toggled once per tick,
        // which makes it blink.
        if (m_pageActive->IsShown())
            m_pageActive->Refresh(false);
        else if (m_model->GetActiveCount() != 0)
            ToggleNamedElement(this, GetSkin(), "Show.Active", "Click.Main", "Blink.Main");
    }
    if (m_pageContact && m_pageContact->IsShown())
        m_pageContact->Refresh(false);
    // Only a changed position counts as activity here; a pointer resting over the window lets the
    // idle time grow.
    if (pointer != m_lastPointer) {
        m_lastPointer = pointer;
        m_lastActivity = now;
        EndAutoAway();
    }
    // The count before the increment is tested, so an interval of 10 would check at counts 0, 10
    // and 20. The activity test above still runs on every tick, so coming back is noticed without
    // waiting for the next check.
    int count = m_ticks++;
    if (count % kAutoAwayCheckTicks != 0)
        return;
    long idle = static_cast<long>((now - m_lastActivity).GetSeconds().ToLong());
    // The limit must be exceeded: with a limit of 300, an idle time of 300 seconds changes nothing
    // and 301 sets the flag. Testing m_autoAway first keeps later checks from redrawing the status
    // again.
    if (!m_autoAway && idle > m_model->GetOptions().general.autoAway.Get()) {
        m_autoAway = true;
        RefreshStatus(true);
    }
}

// Restarts the idle period for activity that need not move the pointer; m_lastPointer stays as it
// was.
void CPhoneWin::NoteActivity()
{
    m_lastActivity = wxDateTime::Now();
    EndAutoAway();
}

void CPhoneWin::EndAutoAway()
{
    // Makes the call cheap enough for every pointer move: without auto-away there is nothing to
    // end or redraw.
    if (!m_autoAway)
        return;
    m_autoAway = false;
    RefreshStatus(true);
}

// Without a call, the fields keep the last call's values unless `clear` is set. Tick passes false,
// so it hides the group but does not wipe the texts.
void CPhoneWin::UpdateCallInfo(bool clear)
{
    CWindow* root = GetSkin();
    CCall* call = m_model->GetCurrentCall();
    CElementRef(root, "Call.Info").Show(call != nullptr, this);
    if (call) {
        CElementRef(root, "Call.Info.Phone.Value").SetText(call->GetNumber(), this);
        CElementRef(root, "Call.Info.Codec.Value").SetText(call->GetCodecName(), this);
        CElementRef(root, "Call.Info.State.Value").SetText(call->GetStateText(), this);
        CElementRef(root, "Call.Info.Length.Value").SetText(call->GetDuration(), this);
    } else if (clear) {
        CElementRef(root, "Call.Info.Phone.Value").SetText(wxString(), this);
        CElementRef(root, "Call.Info.Codec.Value").SetText(wxString(), this);
        CElementRef(root, "Call.Info.Length.Value").SetText(wxString(), this);
        CElementRef(root, "Call.Info.State.Value").SetText(GetText("Call.State.Disconnected"), this);
    }
}

namespace {

void ShowLevel(wxWindow* host, CVolume* meter, const CLevelRange& range)
{
    // Either meter may be absent, so ShowLevels can pass both without checking them.
    if (!meter)
        return;
    meter->SetLimit(static_cast<uint64_t>(range.GetRange()));
    meter->SetLevel(static_cast<uint64_t>(range.GetLast()));
    meter->Refresh(host, false);
}

}  // namespace

void CPhoneWin::OnLevelTimer(wxTimerEvent& /*event*/)
{
    ShowLevels();
}

void CPhoneWin::ShowLevels()
{
    ShowLevel(this, m_inputLevel, m_model->GetInputLevel());
    ShowLevel(this, m_outputLevel, m_model->GetOutputLevel());
}

void CPhoneWin::StartLevelMeters()
{
    m_levelMeterTimer.Start(kLevelMeterMilliseconds);
}

// The timer stops first, then the levels are reset. The last ShowLevels is needed because no
// further timer event will draw the reset values.
void CPhoneWin::StopLevelMeters()
{
    m_levelMeterTimer.Stop();
    m_model->ResetLevels();
    ShowLevels();
}

void CPhoneWin::OnToggleLevelMeters(wxCommandEvent& event)
{
    if (event.GetInt() != 0)
        StartLevelMeters();
    else
        StopLevelMeters();
}

void CPhoneWin::OnMicrophoneVolume(wxCommandEvent& /*event*/)
{
    // Without a slider the volume counts as 0, and that value is stored and applied like any
    // other.
    CSlider* slider = m_microphoneVolume.GetSlider();
    ApplyMicrophoneVolume(slider ? static_cast<int>(slider->GetValue()) : 0);
}

void CPhoneWin::OnSpeakerVolume(wxCommandEvent& /*event*/)
{
    CSlider* slider = m_speakerVolume.GetSlider();
    ApplySpeakerVolume(slider ? static_cast<int>(slider->GetValue()) : 0);
}

void CPhoneWin::ApplyMicrophoneVolume(int volume)
{
    LogFormat(kLogDetail, "Setting micrphone volume to %d", volume);
    // Storing the value in the options does not write the configuration; this method leaves saving
    // to others.
    m_model->GetOptions().audio.inputVolume = volume;
    SetMicrophoneVolume(static_cast<unsigned>(volume));
}

void CPhoneWin::ApplySpeakerVolume(int volume)
{
    LogFormat(kLogDetail, "Setting speaker volume to %d", volume);
    m_model->GetOptions().audio.outputVolume = volume;
    SetSpeakerVolume(static_cast<unsigned>(volume));
}

void CPhoneWin::SetSpeakerMode(bool on)
{
    CAudioOptions& audio = m_model->GetOptions().audio;
    // An unchanged mode returns early, so the audio options are not applied again for nothing.
    if (audio.IsSpeakerMode() == on)
        return;
    audio.SetSpeakerMode(on);
    audio.Apply(true);
}

void CPhoneWin::MuteSpeaker(bool mute)
{
    // Muting belongs to the current call. Without one the request is dropped and not remembered
    // for a later call.
    CCall* call = m_model->GetCurrentCall();
    if (!call)
        return;
    if (mute)
        call->MuteSpeaker();
    else
        call->UnmuteSpeaker();
}

void CPhoneWin::MuteMicrophone(bool mute)
{
    CCall* call = m_model->GetCurrentCall();
    if (!call)
        return;
    if (mute)
        call->MuteMicrophone();
    else
        call->UnmuteMicrophone();
}
