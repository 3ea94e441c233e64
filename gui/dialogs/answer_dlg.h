// The incoming-call prompt: who calls, on which account, and the six ways to answer.
#pragma once

#include <wx/timer.h>

#include "skin/skinned_dlg.h"

class CCall;

// The buttons; the dialog ends with the id of the one chosen, or -1 when the
// call went away while it was open (through CCall::RunDialog).
enum AnswerCommand : int {
    kCommandIncomingVideo = 1125,
    kCommandIncomingAnswer = 1126,
    kCommandIncomingReject = 1127,
    kCommandIncomingIgnore = 1128,
    kCommandIncomingTransfer = 1129,
    kCommandIncomingVoiceMail = 1130,
};

// How often the dialog runs the engine's events while its modal loop holds the
// GUI thread: the caller hanging up must close it at once.
inline constexpr int kAnswerPumpMilliseconds = 10;

// GUI thread only. Owns its pump timer, which lives exactly as long as the
// dialog; an engine event run by the pump may delete the offered call, which
// ends the dialog with -1.
class CAnswerDlg : public CSkinnedDlg {
public:
    // Takes `skin` (a copy of "Dialog.Incoming"); sets {name}, {phone} and {account} for later texts.
    CAnswerDlg(CWindow* skin, wxWindow* parent, CCall* call);
    ~CAnswerDlg() override;

    // One run of the engine's events.
    void OnTimer(wxTimerEvent& event);
    const wxTimer& GetPump() const { return m_pump; }

private:
    wxTimer m_pump;
};
